// The inputs of a query's result table layout, kept to tell whether a
// table laid out for one query fits another.

#include "engine/sql/vodexpr_resultlayout.h"

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"

const TVODExprToken* SelectItemSourceTable(const TVODExprToken& query, const TVODExprToken& item) {
    const TVODExprToken* expr = item.Item(0);
    if (!expr || expr->Kind != etkColumnRef)
        return nullptr;
    if (expr->Reference)
        return expr->Reference;
    // A column reference without a resolved table is taken to read the first FROM entry. With no
    // FROM list, or an empty one, the answer is null and Take records the column as having no
    // source.
    const TVODExprToken* from = query.Item(eqiFrom);
    return from && from->ItemCount() > 0 ? from->Item(0) : nullptr;
}

void TVODResultLayout::Take(const TVODExprToken& query) {
    const TVODExprToken* list = query.Item(eqiSelectList);
    const int32_t count = list ? list->ItemCount() : 0;
    // A second Take reuses the entries left by the first, so the loop assigns every field, and
    // clears the four source names where there is no source. A field added to TColumn must be set
    // here and compared in Matches.
    columns_.resize(count);
    for (int32_t i = 0; i < count; ++i) {
        const TVODExprToken& item = *list->Item(i);
        TColumn& column = columns_[i];
        column.Name = item.Alias;
        column.DataType = item.DataType;
        column.SubType = item.SubType;
        column.Length = item.Length;
        column.Scale = item.Scale;
        column.Collation = item.Collation;
        column.Hidden = item.Hidden;
        const TVODExprToken* source = SelectItemSourceTable(query, item);
        column.HasSource = source != nullptr;
        column.SourceDatabase = source ? source->DatabaseName : std::string();
        column.SourceSchema = source ? source->SchemaName : std::string();
        column.SourceTable = source ? source->Name : std::string();
        column.SourceColumn = source ? item.Item(0)->Name : std::string();
    }
    taken_ = true;
}

bool TVODResultLayout::Matches(const TVODExprToken& query) const {
    const TVODExprToken* list = query.Item(eqiSelectList);
    const int32_t count = list ? list->ItemCount() : 0;
    // Without the taken_ test, a layout that was never filled would match a query with no select
    // items, since both counts are 0.
    if (!taken_ || count != static_cast<int32_t>(columns_.size()))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const TVODExprToken& item = *list->Item(i);
        const TColumn& column = columns_[i];
        if (column.DataType != item.DataType || column.SubType != item.SubType ||
            column.Length != item.Length || column.Scale != item.Scale ||
            column.Collation != item.Collation || column.Hidden != item.Hidden ||
            column.Name != item.Alias)
            return false;
        const TVODExprToken* source = SelectItemSourceTable(query, item);
        // Once this test passes, both sides have a source or neither has, so item.Item(0) below is
        // read only where SelectItemSourceTable has found it to be a column reference.
        if (column.HasSource != (source != nullptr))
            return false;
        if (source &&
            (column.SourceColumn != item.Item(0)->Name || column.SourceTable != source->Name ||
             column.SourceSchema != source->SchemaName ||
             column.SourceDatabase != source->DatabaseName))
            return false;
    }
    return true;
}

void RefreshResultColumnSources(TVODVirtualTable& table) {
    const auto* base = dynamic_cast<const TVODBaseTable*>(&table);
    // Only a TVODBaseTable marked QueryResult keeps the identity; the cast gives null for other
    // virtual tables, which pass false.
    const bool keepSourceIdentity = base != nullptr && base->QueryResult;
    // One cache serves all columns of this pass and ends with it, so nothing in it carries over to
    // a later refresh.
    TVODSourcePathCache sources;
    TVODColumns& columns = table.Columns();
    for (int32_t i = 0; i < columns.Count(); ++i) {
        TVODColumn* column = columns.GetColumn(i);
        if (!column->SourcePath().empty())
            column->UpdateSourceKeyFlags(keepSourceIdentity, &sources);
    }
}
