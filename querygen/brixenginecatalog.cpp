/*
 * Runs one statement at a time through a single reused query component and copies column names and
 * values into plain strings, so that the answer stays usable after the cursor is closed.
 */
#include "querygen/brixenginecatalog.h"

#include "engine/components/vodcomps.h"
#include "platform/db/field.h"

TbrixEngineCatalog::TbrixEngineCatalog() : query_(std::make_unique<TVODQuery>(nullptr)) {
    query_->SetName("brixCatalogQuery");
}

TbrixEngineCatalog::~TbrixEngineCatalog() = default;

void TbrixEngineCatalog::SetConnection(const std::string& SessionName,
                                       const std::string& DatabaseName) {
    query_->Close();
    query_->UnPrepare();
    query_->SetSessionName(SessionName);
    query_->SetDatabaseName(DatabaseName);
}

TbrixQueryResult TbrixEngineCatalog::Execute(const TStrings& sql) {
    TVODQuery& query = *query_;
    query.Close();
    query.SetSQL(sql);
    TbrixQueryResult result;
    query.ExecuteStatement();
    // A statement without a result set leaves the query inactive; the caller recognises this by
    // the empty Columns.
    if (!query.Active())
        return result;
    try {
        const TFields& fields = *query.Fields();
        for (int32_t c = 0; c < fields.Count(); ++c)
            result.Columns.push_back(fields[c]->FieldName());
        for (query.First(); !query.Eof(); query.Next()) {
            std::vector<std::string>& row = result.Rows.emplace_back();
            for (int32_t c = 0; c < fields.Count(); ++c)
                row.push_back(fields[c]->IsNull() ? std::string() : fields[c]->AsString());
        }
    } catch (...) {
        // Closes the cursor before passing the error on; otherwise a failed fetch would leave it
        // open until the next Execute or SetConnection.
        query.Close();
        throw;
    }
    query.Close();
    return result;
}
