/*
 * Supplies lookup forms with rows and queries, both held in memory as string tables. The factory
 * from CreateBrixLookupData hands its catalog pointer to every query it creates and owns none of
 * it, so the catalog must outlive them all. A query only collects lines and parameter values until
 * Open or ExecSQL binds them into the text and runs it; Open then copies the answer into a table
 * that DataSet gives out. The rows object keeps its stores equally long and rebuilds the row index
 * after stores or rows are added.
 */
#include "querygen/brixlookupdata.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"
#include "querygen/kwmstrtable.h"

namespace {

// The eight listed kinds come back unchanged through LookupTypeOf; anything else is kept as text,
// which is why ltString has no case of its own.
TkwmStrType StrTypeOf(TkwmLookupType type) {
    switch (type) {
        case ltInteger:
            return sgInteger;
        case ltFloat:
            return sgFloat;
        case ltCurrency:
            return sgCurrency;
        case ltBoolean:
            return sgBoolean;
        case ltDateTime:
            return sgDateTime;
        case ltDate:
            return sgDate;
        case ltTime:
            return sgTime;
        case ltMemo:
            return sgMemo;
        default:
            return sgString;
    }
}

TkwmLookupType LookupTypeOf(TkwmStrType type) {
    switch (type) {
        case sgInteger:
            return ltInteger;
        case sgFloat:
            return ltFloat;
        case sgCurrency:
            return ltCurrency;
        case sgBoolean:
            return ltBoolean;
        case sgDateTime:
            return ltDateTime;
        case sgDate:
            return ltDate;
        case sgTime:
            return ltTime;
        case sgMemo:
            return ltMemo;
        default:
            return ltString;
    }
}

bool IsIdentifierChar(char c) {
    // std::isalnum is undefined for negative arguments, and a char above 127 can be negative,
    // hence the cast.
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '_';
}

// Rows over a string table; the table's Booleans ("Yes"/"No") read
// "True"/"False" as the form expects.
class TBrixLookupRows : public TkwmLookupRows {
public:
    TBrixLookupRows() : table_(std::make_unique<TkwmStrTable>(nullptr)) {
        table_->SetName("LookupRows");
        table_->SetUniqueStoreZero(false);
    }
    int32_t StoreCount() const override { return table_->DataStores().Count(); }
    std::string Caption(int32_t store) const override { return Store(store)->Caption(); }
    TkwmLookupType StoreType(int32_t store) const override {
        return LookupTypeOf(Store(store)->SGType());
    }
    int32_t StoreSize(int32_t store) const override { return Store(store)->Size(); }
    int32_t StoreTag(int32_t store) const override { return Store(store)->Tag(); }
    void SetStoreTag(int32_t store, int32_t tag) override { Store(store)->SetTag(tag); }
    int32_t IndexOfStore(const std::string& caption) const override {
        return table_->IndexOfStore(caption);
    }
    void AddStore(const std::string& caption, TkwmLookupType type, int32_t size,
                  bool first) override {
        // Counted before the new store is added, as the length it has to be filled up to.
        const int32_t rows = table_->GetStoredRowCount();
        std::string actual;
        table_->AddDataStore(caption, StrTypeOf(type), actual, size);
        // The new store is fetched by position, as the last one, and this must happen before
        // SetIndex(0) can move it to the front.
        TkwmStrDataStore* added = Store(StoreCount() - 1);
        // The new store is as long as the others.
        for (int32_t row = added->Data().Count(); row < rows; ++row)
            added->Data().Add("");
        if (first)
            added->SetIndex(0);
        // Comes last, when the new store has been filled up and stands in its final place.
        table_->RebuildRowIndex();
    }
    void CloneFrom(TDataSet* source, const std::function<void(int32_t)>& progress) override {
        table_->CloneFromDataset(source, true);
        table_->RebuildRowIndex();
        if (progress)
            progress(100);
    }
    // Stores beyond the end of values get an empty cell, so that every store grows by one line and
    // the rows stay aligned; surplus values are ignored.
    void AppendRow(const std::vector<std::string>& values) override {
        for (int32_t s = 0; s < StoreCount(); ++s)
            Store(s)->Data().Add(s < static_cast<int32_t>(values.size()) ? ToStored(s, values[s])
                                                                         : std::string());
        table_->RebuildRowIndex();
    }
    int32_t RowCount() const override { return table_->RecordCount(); }
    std::string Cell(int32_t store, int32_t row) const override {
        std::string text;
        table_->GetCell(store, row, text);
        // An empty Boolean cell stays empty and is not reported as "False".
        if (Store(store)->SGType() == sgBoolean && !text.empty())
            return text == "Yes" ? "True" : "False";
        return text;
    }
    void SetCell(int32_t store, int32_t row, const std::string& text) override {
        table_->SetCell(store, row, ToStored(store, text));
    }
    // Empty text switches sorting off, just as it switches filtering off in SetFilter; both
    // refresh the view afterwards.
    void SetSort(const std::string& text) override {
        table_->SetSorted(!text.empty());
        table_->SetSort(text);
        table_->RefreshView(true, true);
    }
    void SetFilter(const std::string& text) override {
        table_->SetFilterText(text);
        table_->SetFiltered(!text.empty());
        table_->RefreshView(true, true);
    }
    // Scans from the first row and returns the first match, ignoring letter case. With partial set
    // the cell only has to begin with the value, so "ab" finds "Abel" and an empty value matches
    // the first row. Booleans are compared as "True" and "False", since the text comes from Cell.
    int32_t Locate(int32_t store, const std::string& value, bool partial) const override {
        for (int32_t row = 0; row < RowCount(); ++row) {
            const std::string cell = Cell(store, row);
            if (partial ? AnsiLowerCase(cell).rfind(AnsiLowerCase(value), 0) == 0
                        : AnsiSameText(cell, value))
                return row;
        }
        return -1;
    }

private:
    TkwmStrDataStore* Store(int32_t store) const { return table_->DataStores().GetItem(store); }
    // The reverse of the Boolean wording in Cell: "True" or "Yes" in any letter case is stored as
    // "Yes", other non-empty text as "No", and empty text stays empty.
    std::string ToStored(int32_t store, const std::string& text) const {
        if (Store(store)->SGType() != sgBoolean || text.empty())
            return text;
        return SameText(text, "True") || SameText(text, "Yes") ? "Yes" : "No";
    }
    std::unique_ptr<TkwmStrTable> table_;
};

// A statement through the catalog; its answer is an open string table.
class TBrixLookupQuery : public TkwmLookupQuery {
public:
    explicit TBrixLookupQuery(TbrixCatalog* catalog) : catalog_(catalog) {}
    void SetSQL(const std::vector<std::string>& lines) override { lines_ = lines; }
    void Prepare() override {}
    void Unprepare() override {}
    void Open() override {
        // Runs before the old table is replaced, so an error or an answer without columns leaves
        // the earlier result in place.
        const TbrixQueryResult result = Run();
        if (result.Columns.empty())
            throw Exception("The lookup query answered no columns");
        // A new table each time keeps the columns of an earlier Open out of this result. The old
        // table is destroyed here, so a pointer obtained from DataSet before a second Open must
        // not be used any more.
        rows_ = std::make_unique<TkwmStrTable>(nullptr);
        rows_->SetName("LookupQuery");
        rows_->SetUniqueStoreZero(false);
        for (const std::string& column : result.Columns) {
            std::string actual;
            rows_->AddDataStore(column, sgString, actual, 255);
        }
        // The cells go in column by column within each row; a row shorter than the column list is
        // filled up with empty text to keep the stores aligned.
        for (size_t row = 0; row < result.Rows.size(); ++row)
            for (size_t c = 0; c < result.Columns.size(); ++c)
                rows_->DataStores()
                    .GetItem(static_cast<int32_t>(c))
                    ->Data()
                    .Add(c < result.Rows[row].size() ? result.Rows[row][c] : std::string());
        rows_->RebuildRowIndex();
        if (OnProgress)
            OnProgress(100);
    }
    // The table object is kept, so DataSet still returns it after closing; before the first
    // successful Open there is nothing to close.
    void Close() override {
        if (rows_ != nullptr)
            rows_->Close();
    }
    // The answer is dropped, so a statement without columns is accepted here, unlike in Open.
    void ExecSQL() override { Run(); }
    void SetParam(const std::string& name, const Variant& value) override {
        params_.emplace_back(name, value.AsString());
    }
    TDataSet* DataSet() override { return rows_.get(); }

private:
    TbrixQueryResult Run() {
        if (catalog_ == nullptr)
            throw Exception("No catalog is connected to run the lookup query");
        TStringList sql;
        for (const std::string& line : lines_) {
            std::string bound = line;
            // Values are bound one after another into the same text. BindQueryParam passes over
            // quoted text, so a ":name" inside a value already put in is not taken for a later
            // parameter.
            for (const auto& [name, value] : params_)
                bound = BindQueryParam(bound, name, value);
            sql.Add(bound);
        }
        return catalog_->Execute(sql);
    }
    TbrixCatalog* catalog_;
    std::vector<std::string> lines_;
    std::vector<std::pair<std::string, std::string>> params_;
    std::unique_ptr<TkwmStrTable> rows_;
};

class TBrixLookupData : public TkwmLookupData {
public:
    explicit TBrixLookupData(TbrixCatalog* catalog) : catalog_(catalog) {}
    std::unique_ptr<TkwmLookupRows> CreateRows() override {
        return std::make_unique<TBrixLookupRows>();
    }
    // Both names are ignored: the statement runs on whatever the catalog is connected to.
    std::unique_ptr<TkwmLookupQuery> CreateQuery(const std::string&, const std::string&) override {
        return std::make_unique<TBrixLookupQuery>(catalog_);
    }

private:
    TbrixCatalog* catalog_;
};

}  // namespace

// Replaces :name outside quotes by the value as a string literal. With name id and value 7, "a =
// :id and b = ':id' and c = :id2" becomes "a = '7' and b = ':id' and c = :id2".
std::string BindQueryParam(const std::string& sql, const std::string& name,
                           const std::string& value) {
    std::string out;
    const std::string token = ":" + name;
    char quote = 0;
    for (size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (quote != 0) {
            out += c;
            // A doubled quote inside a literal closes it and opens it again at once, so the text
            // after it still counts as quoted.
            if (c == quote)
                quote = 0;
            ++i;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            ++i;
            continue;
        }
        // An empty name would reduce the token to a bare ":", so it never matches. The character
        // after the token is checked so that :id does not match the beginning of :id2.
        if (!name.empty() && sql.compare(i, token.size(), token) == 0 &&
            (i + token.size() == sql.size() || !IsIdentifierChar(sql[i + token.size()]))) {
            out += QuotedStr(value);
            // Moves past the token in the source; the inserted value is in out only and is not
            // scanned again in this pass.
            i += token.size();
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::unique_ptr<TkwmLookupData> CreateBrixLookupData(TbrixCatalog* catalog) {
    return std::make_unique<TBrixLookupData>(catalog);
}
