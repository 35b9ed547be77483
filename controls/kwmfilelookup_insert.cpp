// The lookup drop-down's new-record entry: which columns may be entered
// (from the database's column information), the entry controls, and the
// INSERT that adds the record to the table and to the list.

#include <algorithm>

#include "controls/kwmbuttons.h"
#include "controls/kwmeditssource.h"
#include "controls/kwmfilelookup.h"
#include "controls/kwmtickbase.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/grids.h"

namespace {

// Builds the entry panel for a new record and runs the INSERT behind it. Opening the panel asks
// the database which columns accept input, keeps each answer as a store tag, and creates one Entry
// of label and control per accepted column. Confirming turns those entries into a parameterised
// INSERT and then appends the same values, as text, to the list in memory. Cancelling destroys the
// entries, and a successful insert ends by the same route. Entry.store ties a control to its
// column throughout, and one query object serves both jobs, so it is closed and unprepared before
// its SQL changes.
constexpr int32_t kLineHeight = 22;

// Drops one leading underscore for display and for component names: "_Code" shows as "Code". The
// SQL uses the full caption, so the column name still matches the table.
std::string Stripped(const std::string& caption) {
    return !caption.empty() && caption[0] == '_' ? caption.substr(1) : caption;
}

// Component names are identifiers; a caption that is not one names nothing.
bool IsIdentifier(const std::string& s) {
    // Callers prepend "Lbl" or "Ed", so a caption such as "2nd" can still form a valid name, while
    // "Unit Price" fails on its space and the control stays unnamed.
    if (s.empty() || (s[0] >= '0' && s[0] <= '9'))
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

}  // namespace

void TkwmFileLookupForm::AddNewRecordClick(TObject*) {
    addNewRecord_->Hide();
    // Created on the first click and kept, so later clicks and the INSERT use the same query.
    if (!query_)
        query_ = data_->CreateQuery(SessionName, DatabaseName);
    // The tags stay on the stores, so the column information is read once and later clicks go
    // straight to building controls.
    if (!entryFactsRead_) {
        query_->OnProgress = nullptr;
        // AddOK is 1 when the column is not generated, computed or identity and has no default. A
        // Boolean is exempt from the default test: with a default it still gets a tick box,
        // whereas an integer column with a default is left to the database.
        query_->SetSQL({"SELECT Name,",
                        "IF((Generated IS NULL)AND(Computed IS NULL)AND((DefaultExpr IS NULL)OR"
                        "(Type='Boolean'))AND(Identity IS NULL),1,0) AS AddOK",
                        "FROM Information.TableColumns",
                        "WHERE TableName = " + QuotedStr(TableName), "AND", "Name = :ColName"});
        query_->Prepare();
        // The statement is prepared once and only ColName changes per store. Each result is closed
        // before the next parameter is bound.
        for (int32_t store = 0; store < rows_->StoreCount(); ++store) {
            query_->SetParam("ColName", Variant(rows_->Caption(store)));
            query_->Open();
            TDataSet* ds = query_->DataSet();
            int32_t ok = 0;
            // Any count other than one row, or a missing field, leaves 0, so the column is not
            // offered for entry.
            if (ds->RecordCount() == 1)
                if (TField* f = ds->FieldByName("AddOk"))
                    ok = f->AsInteger();
            rows_->SetStoreTag(store, ok);
            query_->Close();
        }
        entryFactsRead_ = true;
    }
    // The entries own their labels and controls, so clearing them removes those of an earlier
    // opening before new ones take the same names.
    entries_.clear();
    int32_t widest = 0;
    int32_t line = 0;
    // The first pass creates labels only, because the controls can be aligned only once the widest
    // label is known.
    for (int32_t store = 0; store < rows_->StoreCount(); ++store) {
        if (rows_->StoreTag(store) == 0)
            continue;
        Entry e;
        e.store = store;
        const std::string text = Stripped(rows_->Caption(store));
        // Created without an owner component: the Entry's smart pointer is what frees it.
        e.label = std::make_unique<TLabel>(nullptr);
        if (IsIdentifier("Lbl" + text))
            e.label->SetName("Lbl" + text);
        e.label->SetParent(inserting_);
        e.label->SetCaption(text);
        // Lines are 22 pixels apart below a margin of 4, so the third label sits at 4 + 2 * 22 =
        // 48.
        e.label->SetBounds(4, 4 + line * kLineHeight, e.label->Width(), e.label->Height());
        widest = std::max(widest, e.label->Width());
        entries_.push_back(std::move(e));
        ++line;
    }
    int32_t tab = 1;
    for (Entry& e : entries_) {
        const std::string text = Stripped(rows_->Caption(e.store));
        const int32_t top = e.label->Top();
        TWinControl* control;
        if (rows_->StoreType(e.store) == ltBoolean) {
            auto* tick = new TkwmTickBox(nullptr);
            tick->SetBounds(widest + 10, top, 17, 17);
            control = tick;
        } else {
            auto* edit = new TkwmEdit(nullptr);
            // The edit is as wide as the column in the list, but at least 20 pixels so that a very
            // narrow column can still be typed into.
            edit->SetBounds(widest + 10, top, std::max(20, selections_->ColWidths(e.store)), 19);
            control = edit;
        }
        // The entry takes ownership here; the raw pointer is used below only while the entry still
        // holds the control.
        e.control.reset(control);
        if (IsIdentifier("Ed" + text))
            control->SetName("Ed" + text);
        control->SetParent(inserting_);
        control->SetText("");
        control->SetTabStop(true);
        control->SetTabOrder(tab++);
    }
    // The buttons go below the last line: three entries give 4 + 3 * 22 = 70 and a panel height of
    // 94.
    const int32_t buttonsTop = 4 + line * kLineHeight;
    inserting_->SetHeight(buttonsTop + 24);
    doInsert_->SetBounds(inserting_->ClientWidth() - 44, buttonsTop, 20, 20);
    cancelInsert_->SetBounds(inserting_->ClientWidth() - 22, buttonsTop, 20, 20);
    inserting_->Show();
    // Leaves the query idle, ready to take the INSERT text.
    query_->Close();
    query_->Unprepare();
    // Focus is set after the panel is shown, since a control on a hidden parent cannot take it.
    if (!entries_.empty())
        if (auto* first = dynamic_cast<TWinControl*>(entries_.front().control.get());
            first && first->CanFocus())
            first->SetFocus();
}

void TkwmFileLookupForm::DoInsertClick(TObject* Sender) {
    query_->Close();
    query_->Unprepare();
    // Only the columns that may be entered are named: the others are
    // generated, computed, identity or defaulted, and the database fills
    // them in.
    std::string names, params;
    // Names and parameters grow in the same loop, so their order matches: "Code,Name" goes with
    // ":Code,:Name".
    for (const Entry& e : entries_) {
        if (!names.empty()) {
            names += ",";
            params += ",";
        }
        names += rows_->Caption(e.store);
        params += ":" + rows_->Caption(e.store);
    }
    query_->SetSQL({"INSERT INTO " + TableName, "(" + names + ")", "VALUES", "(" + params + ")"});
    query_->Prepare();
    // Indexed by store, not by entry, to fit AppendRow; stores without an entry keep an empty
    // string.
    std::vector<std::string> values(rows_->StoreCount());
    for (const Entry& e : entries_) {
        const std::string name = rows_->Caption(e.store);
        // The kind of control decides here, before the store type is looked at, so the switch
        // below sees only edits.
        if (auto* tick = dynamic_cast<TkwmTickBox*>(e.control.get())) {
            query_->SetParam(name, Variant(tick->Checked()));
            values[e.store] = tick->Checked() ? "True" : "False";
            continue;
        }
        const std::string text = e.control->Text();
        values[e.store] = text;
        switch (rows_->StoreType(e.store)) {
            case ltInteger: {
                int64_t i = 0;
                // Binds only when the trimmed text parses: " 42 " binds 42, while blank text binds
                // nothing.
                if (TryStrToInt64(Trim(text), i))
                    query_->SetParam(name, Variant(i));
                break;
            }
            case ltFloat:
            case ltCurrency: {
                double d = 0;
                if (TryStrToFloat(Trim(text), d))
                    query_->SetParam(name, Variant(d));
                break;
            }
            case ltDateTime:
            case ltDate:
            case ltTime: {
                TDateTime v = 0;
                const TkwmLookupType t = rows_->StoreType(e.store);
                const bool ok = t == ltDate   ? TryStrToDate(Trim(text), v)
                                : t == ltTime ? TryStrToTime(Trim(text), v)
                                              : TryStrToDateTime(Trim(text), v);
                if (ok)
                    query_->SetParam(name, Variant::FromDateTime(v));
                break;
            }
            default:
                // Plain text is bound as typed, without trimming.
                query_->SetParam(name, Variant(text));
                break;
        }
    }
    // Runs before the list is touched: if it throws, the rows, the count and the open panel stay
    // as they were.
    query_->ExecSQL();
    rows_->AppendRow(values);
    ++recordCount_;
    // The grid has one heading row on top, so with 5 records it has 6 rows and the new record is
    // row 5.
    selections_->SetRowCount(rows_->RowCount() + 1);
    selections_->SetRow(rows_->RowCount());
    records_->SetCaption("Records: " + std::to_string(recordCount_));
    CancelInsertClick(Sender);
}

void TkwmFileLookupForm::CancelInsertClick(TObject*) {
    entries_.clear();
    inserting_->Hide();
    addNewRecord_->Show();
}
