// The layout of a table made from the records of an update file.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/catalog/vodconfig_tables.h"

// Fills in the caller's table object and leaves the catalog itself unchanged: the row ID column
// and its primary key come first, then six descriptive columns.
void TVODCatalog::DefinePublishedUpdatesTable(TVODBaseTable& table) const {
    using K = TVODSystemColumn::Kind;
    table.AddRowIDColumn();
    table.AddRowIDPrimaryKey(false);
    // Only the two Name columns give a nonzero size, 40 and 15; the timestamp and Clob columns
    // pass 0.
    DefineSystemColumns(table, {{"TableName", K::Name, 40, true, true},
                                {"UpdateType", K::Name, 15, true, true},
                                {"UpdateTimeStamp", K::Timestamp, 0, false, true},
                                {"Manifest", K::Clob, 0, true, false},
                                {"KeyData", K::Clob, 0, true, false},
                                {"RowData", K::Clob, 0, true, false}});
}
