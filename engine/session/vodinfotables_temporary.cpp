// The TemporaryTables Information table: the tables the session made with
// CREATE TEMPORARY TABLE (and the work copies of tables being altered),
// never the result tables the engine makes for queries.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/session/vodinfotables.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodsystablerows.h"

// Lists the session's own temporary tables, one row for each that the asker may access, and lets
// that list be marked out of date. The fill walks the default schema's temporary tables, passes
// over those that do not belong, and copies each remaining table's properties between Begin and
// Post. The two methods meet only through the Filled flag of the information table.
void FillTemporaryTables(TVODInformationFill& fill) {
    TVODSystemTableRows& rows = fill.Rows;
    TVODTemporaryTables& tables = fill.Database.Catalog().DefaultSchema().TemporaryTables();
    for (int32_t i = 0; i < tables.Count(); ++i) {
        auto& table = *static_cast<TVODBaseTable*>(tables.GetItem(i));
        // Both tests are needed: a table that is temporary but also transient is left out.
        if (!table.IsTemporary() || table.IsTransient())
            continue;
        if (!fill.Administrator && !(fill.Asker && table.CanAccess(*fill.Asker)))
            continue;
        rows.Begin();
        rows["Name"].SetAsString(table.GetName());
        rows.SetText("Description", table.Description());
        rows.SetText("Attributes", table.Attributes());
        rows["Version"].SetAsDecimal(table.GetVersion());
        rows["ReadOnly"].SetAsBoolean(table.IsReadOnly());
        rows["Encrypted"].SetAsBoolean(table.Encrypted());
        rows["RowSize"].SetAsInteger(table.RowSize());
        rows["IndexPageSize"].SetAsInteger(table.GetIndexPageSize());
        rows["BlobBlockSize"].SetAsInteger(table.GetBlobBlockSize());
        rows["MaxRowBufferSize"].SetAsInteger(table.GetMaxRowBufferSize());
        rows["MaxIndexBufferSize"].SetAsInteger(table.GetMaxIndexBufferSize());
        rows["MaxBlobBufferSize"].SetAsInteger(table.GetMaxBlobBufferSize());
        rows.Post();
    }
}

void TVODLocalDatabaseManager::MarkTemporaryTablesUnfilled() {
    // A null result means there is no such table to mark. Only the flag changes here; the rows
    // already written stay until a later fill.
    if (TVODBaseTable* table = MadeInformationTable("TemporaryTables"))
        table->Filled = false;
}
