// TDataSet: what a data provider asks of a dataset, answered for a dataset
// that knows no SQL, table, key or transaction of its own.

#include "platform/db/dataset.h"
#include "platform/db/dbconsts.h"
#include "platform/db/params.h"

// Wraps any exception as an EUpdateError that also carries the previous error's code. An
// EUpdateError keeps its message, context and code; others get an empty context and code 0. A
// plain exception after an error with code 5 thus gives code 0, previous 5.
EUpdateError TDataSet::PSGetUpdateException(const std::exception& E, const EUpdateError* Prev) {
    const int32_t previous = Prev != nullptr ? Prev->ErrorCode() : 0;
    if (const auto* update = dynamic_cast<const EUpdateError*>(&E)) {
        return EUpdateError(update->Message(), update->Context(), update->ErrorCode(), previous);
    }
    return EUpdateError(E.what(), std::string(), 0, previous);
}

void TDataSet::PSReset() {
    // Other states are left alone, so a pending edit or insert is not disturbed.
    if (State() == dsBrowse) {
        UpdateCursorPos();
        Resync({});
    }
}

int32_t TDataSet::PSExecuteStatement(const std::string& SQL, TParams* Params,
                                     std::unique_ptr<TDataSet>* ResultSet) {
    DatabaseError(dbmsg::ProviderSQLNotSupported, this);
}

std::unique_ptr<TIndexDefs> TDataSet::PSGetIndexDefs(TIndexOptions IndexTypes) {
    // Callers get an empty list rather than null, whatever IndexTypes asks for.
    auto none = std::make_unique<TIndexDefs>(this);
    none->SetUpdated(true);
    return none;
}

std::unique_ptr<TIndexDefs> TDataSet::GetIndexDefs(TIndexDefs& IndexDefs,
                                                   TIndexOptions IndexTypes) {
    IndexDefs.Update();
    auto selected = std::make_unique<TIndexDefs>(this);
    for (int32_t i = 0; i < IndexDefs.Count(); ++i) {
        const TIndexDef& def = *IndexDefs.Items(i);
        // An empty IndexTypes selects every index; otherwise one shared option is enough. The
        // definitions are copied into a list the caller owns.
        if (IndexTypes.Empty() || !(IndexTypes * def.Options).Empty()) {
            *selected->AddIndexDef() = def;
        }
    }
    selected->SetUpdated(true);
    return selected;
}

std::string TDataSet::PSGetKeyFields() {
    std::string keys;
    for (TField* field : Fields()->Items()) {
        if (field->ProviderFlags.Contains(pfInKey)) {
            // The separator goes before every name but the first, giving "A;B"; without key fields
            // the result is empty.
            if (!keys.empty()) {
                keys += ';';
            }
            keys += field->FieldName();
        }
    }
    return keys;
}

void TDataSet::PSSetParams(const TParams* Params) {
    // A null or empty list is accepted, so callers without parameters need no special case.
    if (Params != nullptr && Params->Count() > 0) {
        DatabaseError(dbmsg::ProviderParamsNotSupported, this);
    }
}

void TDataSet::PSExecute() {
    DatabaseError(dbmsg::ProviderExecuteNotSupported, this);
}
