// What a data provider asks of the engine's datasets: update errors with
// engine codes, transactions and single statements on the held database,
// the table, order, keys and parameters of tables and queries.

#include "engine/components/vodcomps.h"
#include "platform/db/sqlparts.h"

namespace {

// Hold bit of a provider's transaction or statement.
constexpr int32_t kProviderBit = 5;

// Whether every field named in Names (";"-separated) exists in DataSet.
bool FieldsExist(const TDataSet& DataSet, const std::string& Names) {
    std::vector<TField*> fields;
    try {
        DataSet.GetFieldList(fields, Names);
    } catch (const EDatabaseError&) {
        return false;
    }
    return !fields.empty();
}

// Runs Action, then Release whatever happens; after a failed Action a
// failing Release is dropped, so that Action's error is the one reported.
void WithRelease(const std::function<void()>& Action, const std::function<void()>& Release) {
    try {
        Action();
    } catch (...) {
        try {
            Release();
        } catch (...) {
        }
        throw;
    }
    Release();
}

void AppendName(std::string& List, const std::string& Name) {
    if (!List.empty())
        List += ';';
    List += Name;
}

}  // namespace

// ---- any engine dataset ---------------------------------------------------------------

EUpdateError TVODDataSet::PSGetUpdateException(const std::exception& E, const EUpdateError* Prev) {
    const int32_t previous = Prev != nullptr ? Prev->ErrorCode() : 0;
    if (const auto* engine = dynamic_cast<const EVODException*>(&E))
        return EUpdateError(engine->Message(), std::string(), engine->ErrorCode(), previous);
    // The same error after a dataset converted it.
    if (const auto* converted = dynamic_cast<const EVODError*>(&E))
        return EUpdateError(converted->Message(), std::string(), converted->ErrorCode(), previous);
    return TDataSet::PSGetUpdateException(E, Prev);
}

void TVODDataSet::PSReset() {
    // The cursor is refreshed before the base re-reads the records, so that
    // they show the table as it is now.
    if (cursor_ != nullptr) {
        if (State() == dsBrowse)
            UpdateCursorPos();
        VODGuard([&] { cursor_->Refresh(); }, TVODAbortRule::Swallow);
    }
    TDataSet::PSReset();
}

bool TVODDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
    if (!OnUpdateRecord)
        return false;
    TUpdateAction action = uaFail;
    OnUpdateRecord(this, UpdateKind, action);
    return action == uaApplied;
}

// ---- datasets bound to a database --------------------------------------------------------

bool TVODDBDataSet::PSInTransaction() {
    TVODSession* session = TVODEngine::Instance().SessionByName(SessionName());
    TVODDatabase* database = session->FindDatabase(DatabaseName());
    return database != nullptr && database->InTransaction();
}

void TVODDBDataSet::PSStartTransaction() {
    SetDatabaseFlag(kProviderBit, true);
    try {
        Database()->StartTransaction(std::vector<std::string>(), -1);
    } catch (...) {
        try {
            SetDatabaseFlag(kProviderBit, false);
        } catch (...) {
            // The failure to start is the error to report.
        }
        throw;
    }
}

void TVODDBDataSet::PSEndTransaction(bool Commit) {
    WithRelease(
        [&] {
            TVODDatabase* database = Database();
            if (database == nullptr)
                DatabaseError("Cannot perform this operation on a closed database", this);
            if (Commit)
                database->Commit(true);
            else
                database->Rollback();
        },
        [&] { SetDatabaseFlag(kProviderBit, false); });
}

int32_t TVODDBDataSet::PSExecuteStatement(const std::string& SQL, TParams* Params,
                                          std::unique_ptr<TDataSet>* ResultSet) {
    const bool held = SetDatabaseFlag(kProviderBit, true);
    int32_t rows = 0;
    WithRelease(
        [&] {
            TParams* given = nullptr;
            if (Params != nullptr && Params->Count() > 0) {
                for (int32_t i = 0; i < Params->Count(); ++i)
                    if (Params->Items(i)->ParamType == ptUnknown)
                        Params->Items(i)->ParamType = ptInput;
                given = Params;
            }
            TVODQuery* query = nullptr;
            if (ResultSet != nullptr) {
                auto made = std::make_unique<TVODQuery>(nullptr);
                query = made.get();
                *ResultSet = std::move(made);
            }
            rows = Database()->Execute(SQL, given, query);
        },
        [&] { SetDatabaseFlag(kProviderBit, held); });
    return rows;
}

// ---- tables ------------------------------------------------------------------------------

std::string TVODTable::PSGetTableName() {
    return tableName_;
}

void TVODTable::PSSetCommandText(const std::string& CommandText) {
    if (!CommandText.empty())
        SetTableName(CommandText);
}

std::unique_ptr<TIndexDef> TVODTable::PSGetDefaultOrder() {
    UpdateIndexDefs();
    TIndexDefs& defs = *IndexDefs();
    const TIndexDef* chosen = nullptr;
    if (!IndexName().empty()) {
        const int32_t i = defs.IndexOf(IndexName());
        chosen = i >= 0 ? defs.Items(i) : nullptr;
    } else if (!IndexFieldNames().empty()) {
        chosen = defs.GetIndexForFields(IndexFieldNames(), false);
    }
    if (chosen != nullptr && !FieldsExist(*this, chosen->Fields))
        chosen = nullptr;
    for (TIndexOption option : {ixPrimary, ixUnique})
        for (int32_t i = 0; chosen == nullptr && i < defs.Count(); ++i)
            if (defs.Items(i)->Options.Contains(option) &&
                FieldsExist(*this, defs.Items(i)->Fields))
                chosen = defs.Items(i);
    return chosen != nullptr ? std::make_unique<TIndexDef>(*chosen) : nullptr;
}

std::unique_ptr<TIndexDefs> TVODTable::PSGetIndexDefs(TIndexOptions IndexTypes) {
    return GetIndexDefs(*IndexDefs(), IndexTypes);
}

std::string TVODTable::PSGetKeyFields() {
    std::string keys = TVODDBDataSet::PSGetKeyFields();
    if (!keys.empty())
        return keys;
    UpdateIndexDefs();
    // A primary key is unique too, though its definition carries only the
    // primary option.
    for (int32_t i = 0; i < IndexDefs()->Count(); ++i) {
        const TIndexDef& def = *IndexDefs()->Items(i);
        if ((def.Options.Contains(ixUnique) || def.Options.Contains(ixPrimary)) &&
            FieldsExist(*this, def.Fields))
            return def.Fields;
    }
    return std::string();
}

void TVODTable::PSSetParams(const TParams* Params) {
    if (Params != nullptr && Params->Count() > 0) {
        Open();
        // Each bound takes the parameter values: a named parameter goes to
        // its field, an unnamed one to the index field of its position.
        auto assign = [&] {
            for (int32_t i = 0; i < Params->Count(); ++i) {
                const TParam& param = *Params->Items(i);
                TField* field = param.Name.empty() ? GetIndexField(i) : FieldByName(param.Name);
                field->SetValue(param.Value());
            }
        };
        try {
            SetRangeStart();
            assign();
            SetRangeEnd();
            assign();
        } catch (...) {
            // The bounds in force stay as they were.
            if (State() == dsSetKey)
                Cancel();
            throw;
        }
        ApplyRange();
    } else if (Active()) {
        CancelRange();
    }
    PSReset();
}

// ---- queries -----------------------------------------------------------------------------

std::unique_ptr<TIndexDef> TVODQuery::PSGetDefaultOrder() {
    if (std::unique_ptr<TIndexDef> order = TVODDBDataSet::PSGetDefaultOrder())
        return order;
    std::vector<TSQLOrderItem> items;
    if (!GetOrderByFromSQL(sql_->Text(), items))
        return nullptr;
    // Positions name the fields of the open query; names must be fields of
    // it once it has fields.
    auto order = std::make_unique<TIndexDef>();
    for (const TSQLOrderItem& item : items) {
        std::string name = item.Name;
        if (item.Position > 0) {
            if (item.Position > FieldCount())
                return nullptr;
            name = Fields()->Fields(item.Position - 1)->FieldName();
        } else if (FieldCount() > 0) {
            TField* field = FindField(name);
            if (field == nullptr)
                return nullptr;
            name = field->FieldName();
        }
        AppendName(order->Fields, name);
        if (item.Descending)
            AppendName(order->DescFields, name);
    }
    return order;
}

TParams* TVODQuery::PSGetParams() {
    return params_.get();
}

void TVODQuery::PSSetParams(const TParams* Params) {
    if (Params != nullptr && Params->Count() > 0)
        params_->Assign(*Params);
    Close();
}

void TVODQuery::PSExecute() {
    ExecuteStatement();
}

std::string TVODQuery::PSGetTableName() {
    return GetTableNameFromSQL(sql_->Text());
}

void TVODQuery::PSSetCommandText(const std::string& CommandText) {
    if (!CommandText.empty())
        sql_->SetText(CommandText);
}
