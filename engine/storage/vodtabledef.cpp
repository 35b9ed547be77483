/*
 * Raises the metadata error under the table's type name and name, with either the caller's detail
 * or the fixed text that asks for a repair.
 */
#include "engine/storage/vodtabledef.h"

#include "engine/foundation/voderror.h"

void TVODTableServices::RaiseMetadataError(const std::string& detail) {
    TVODTableDef& table = GetTable();
    RaiseVODError(voderr::Metadata, voderr::MetadataMsg,
                  {table.GetTypeName(), table.GetName(), detail});
}

void TVODTableServices::RaiseRepairRequired() {
    TVODTableDef& table = GetTable();
    RaiseVODError(voderr::Metadata, voderr::MetadataMsg,
                  {table.GetTypeName(), table.GetName(), voderr::RepairRequiredDetail});
}
