// The shapes of queries over catalog tables: which table a query reads,
// whether it can run as a live cursor on that table and through which
// index, and the layout of its result table.

#include <algorithm>

#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/foundation/vodcast.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodsqltext.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_catalog_view.h"
#include "engine/sql/vodexpr_resultlayout.h"

namespace {

// Counts entries of the select list, not index columns: hidden entries among the first 128 use up
// the limit although FillIndexFromList adds no column for them.
constexpr int32_t kMaxDistinctColumns = 128;
// Shared by "__GroupBy" and "__OrderBy".
constexpr int32_t kMaxOrderColumns = 256;
// The code of a query node that stands as a plain (uncorrelated) sub-query.
constexpr uint8_t kSubqueryCode = 142;

// A query without a marker gives 0, which the callers take as "no set operation".
uint8_t SetOperationCode(const TVODExprToken& query) {
    const TVODExprToken* marker = query.Item(eqiSetOperation);
    return marker ? marker->Code : 0;
}

// Leaves out the ALL variants that IsIndexedSetOperation accepts: QueryNeedsDistinct asks this
// one, while the layout of the result table asks the other.
bool IsDistinctSetOperation(uint8_t code) {
    return code == eclExcept || code == eclIntersect || code == eclUnion;
}

// The set operations whose result holds each row once (ALL variants of
// EXCEPT and INTERSECT included: they still pair rows by value).
bool IsIndexedSetOperation(uint8_t code) {
    return code == eclExcept || code == eclExceptAll || code == eclIntersect ||
           code == eclIntersectAll || code == eclUnion;
}

const TVODExprToken* SelectList(const TVODExprToken& query) {
    return query.Item(eqiSelectList);
}

const TVODExprToken* FirstFromElement(const TVODExprToken& query) {
    const TVODExprToken* from = query.Item(eqiFrom);
    return from && from->ItemCount() > 0 ? from->Item(0) : nullptr;
}

// The select item an ordering or grouping entry's select-item reference
// points to.
const TVODExprToken* ReferencedSelectItem(const TVODExprToken& query, const TVODExprToken& ref) {
    // A bound reference wins. Otherwise ObjectID is taken as the zero-based place in the select
    // list, and a place outside the list gives null instead of a wrong item.
    if (ref.Reference && ref.Reference->Kind == etkSelectItem)
        return ref.Reference;
    const TVODExprToken* list = SelectList(query);
    if (list && ref.ObjectID >= 0 && ref.ObjectID < list->ItemCount())
        return list->Item(ref.ObjectID);
    return nullptr;
}

// The column an entry of a select, ordering or grouping list names; null
// for any other expression.
const TVODExprToken* EntryColumn(const TVODExprToken& query, const TVODExprToken& entry) {
    const TVODExprToken* expr = entry.Item(0);
    if (!expr)
        return nullptr;
    // An ordering item nested in an ordering item is a reference to the select list, not an
    // expression. It is replaced by the expression of the select item it points to, so that the
    // column test below sees the real column.
    if (entry.Kind == etkOrderItem && expr->Kind == etkOrderItem) {
        const TVODExprToken* item = ReferencedSelectItem(query, *expr);
        expr = item ? item->Item(0) : nullptr;
    }
    return expr && expr->Kind == etkColumnRef ? expr : nullptr;
}

// The second child of an entry counts only when it is a COLLATE node. Callers read the Collation
// field of the returned token, so the node itself serves when it has no child; null means that the
// entry names no collation.
const TVODExprToken* CollateOf(const TVODExprToken& entry) {
    const TVODExprToken* collate = entry.ItemCount() > 1 ? entry.Item(1) : nullptr;
    if (!collate || collate->Code != eclCollate)
        return nullptr;
    return collate->Item(0) ? collate->Item(0) : collate;
}

// The third child holds the direction; an entry without one is ascending.
bool IsDescendingEntry(const TVODExprToken& entry) {
    const TVODExprToken* direction = entry.ItemCount() > 2 ? entry.Item(2) : nullptr;
    return direction && direction->Code == eclDesc;
}

// The returned index belongs to no list yet. The caller must hand it to AddResultIndex or delete
// it, as the "__Distinct" case does when no column was found.
TVODIndex* NewResultIndex(TVODVirtualTable& table, const char* name) {
    std::unique_ptr<TVODConfigObject> made = table.Indexes().NewItem();
    auto* index = static_cast<TVODIndex*>(made.release());
    index->SetName(name);
    index->SetIndexType(kIndexTypeIndex);
    index->SetInternal(true);
    return index;
}

// Owns the index from the start, so that an exception while fitting the page size or adding frees
// it; the release comes only after the table's list has taken it. Fill in the index columns before
// the call, since the index is fitted here.
void AddResultIndex(TVODVirtualTable& table, TVODIndex* index) {
    std::unique_ptr<TVODIndex> owned(index);
    if (auto* base = ExactOrDynamicCast<TVODBaseTable>(&table))
        base->FitIndexPageSize(*index);
    table.Indexes().Add(index);
    owned.release();
}

// Column 0 is "__RowID", so the column of select item i has number i + 1. A number outside the
// table gives null.
TVODColumn* ResultColumn(TVODVirtualTable& table, int32_t number) {
    if (number < 0 || number >= table.Columns().Count())
        return nullptr;
    return static_cast<TVODColumn*>(table.Columns().GetItem(number));
}

// Index columns from the first entries of list, at most maximum.
void FillIndexFromList(const TVODExprToken& query, const TVODExprToken& list,
                       TVODVirtualTable& table, TVODIndex& index, int32_t maximum) {
    // The limit applies to list positions before hidden or unbound entries are skipped, so the
    // index may end up with fewer columns than count, or with none.
    const int32_t count = std::min(list.ItemCount(), maximum);
    for (int32_t i = 0; i < count; ++i) {
        const TVODExprToken* entry = list.Item(i);
        if (!entry || entry->Hidden)
            continue;
        TVODColumn* column = nullptr;
        if (entry->Kind == etkSelectItem) {
            // In a select list the position itself gives the column: item 0 is column 1, after
            // "__RowID".
            column = ResultColumn(table, i + 1);
        } else if (const TVODExprToken* expr = entry->Item(0); expr && expr->Kind == etkOrderItem) {
            // Ordering and grouping entries go through the select item they refer to. Its ObjectID
            // must be its zero-based place in the list: an ObjectID of 2 means column 3.
            const TVODExprToken* item = ReferencedSelectItem(query, *expr);
            column = item ? ResultColumn(table, item->ObjectID + 1) : nullptr;
        }
        // An entry bound to no result column cannot order the result table.
        if (!column)
            continue;
        // Key columns follow the order of the list. A COLLATE on the entry replaces the collation
        // the index column was given when it was added.
        TVODIndexColumn* indexColumn =
            index.Columns().AddColumn(*column, IsDescendingEntry(*entry));
        if (const TVODExprToken* collate = CollateOf(*entry))
            indexColumn->SetCollation(collate->Collation);
    }
}

}  // namespace

// Calls itself for another database and, with followViews, for each updatable view, until a table
// or a view that cannot be followed is reached. Only the first FROM element of each query is
// looked at.
TVODVirtualTable* FindQuerySourceTable(TVODCatalog& catalog, const TVODExprToken& query,
                                       bool followViews) {
    const TVODExprToken* element = FirstFromElement(query);
    if (!element)
        return nullptr;
    if (!element->DatabaseName.empty()) {
        TVODConfig* config = catalog.GetConfig();
        auto* database = static_cast<TVODDatabaseContainer*>(
            config->Databases().FindByName(element->DatabaseName, true));
        auto* other = dynamic_cast<TVODCatalog*>(database->Catalog());
        if (!other || !other->IsCatalogLoaded())
            database->RaiseCatalogReadError();
        // The second call gets the other catalog, finds the same database name again and stops
        // recursing here, because both catalogs are then the same.
        if (other != &catalog)
            return FindQuerySourceTable(*other, query, followViews);
    }
    TVODSchema* schema = catalog.ResolveSchema(element->SchemaName, true);
    // The search includes the transient views of derived tables: MakeDerivedTableView has put the
    // view's unique name into the token, so a derived table is found by name like any other.
    TVODVirtualTable* table = catalog.FindTableOrView(*schema, element->Name, nullptr, true, true);
    // An updatable view stands for its source.
    if (auto* view = DynamicCastUnlessExactly<TVODView, TVODBaseTable>(table);
        view && followViews) {
        // A view without a compiled query, or one that is not updatable, is itself the answer. A
        // followed view's query is resolved in the catalog that holds the view.
        TVODExprToken* definition = CompiledViewQuery(*view);
        if (definition && view->Updateable())
            return FindQuerySourceTable(catalog, *definition, true);
    }
    return table;
}

// Compares by position, so the list may be shorter than the index but not longer. With an index on
// (A, B DESC), the lists "A" and "A, B DESC" match, while "B", "A, B" and any list of three
// entries do not. An empty list matches every index, so callers that need the full key compare the
// counts themselves.
bool IndexMatchesList(const TVODExprToken& query, TVODColumns& tableColumns,
                      const TVODExprToken& list, const TVODIndex& index) {
    bool result = true;
    const TVODIndexColumns& columns = index.Columns();
    for (int32_t i = 0; i < list.ItemCount(); ++i) {
        const TVODExprToken* entry = list.Item(i);
        const TVODExprToken* named = entry ? EntryColumn(query, *entry) : nullptr;
        if (!named || i >= columns.Count())
            return false;
        const TVODIndexColumn* indexColumn = columns.GetIndexColumn(i);
        TVODColumn* column = indexColumn->GetColumn();
        if (!column || !TextEqualCI(column->Name(), named->Name))
            return false;
        const TVODExprToken* collate = CollateOf(*entry);
        if (collate && indexColumn->Collation() != collate->Collation)
            return false;
        if (IsDescendingEntry(*entry) != indexColumn->Descending())
            return false;
        // Without COLLATE the entry sorts by the collation of the table's own column, so the index
        // must use that one. A mismatch is only remembered; later entries cannot turn the result
        // back to true.
        if (!collate) {
            auto* source = static_cast<TVODColumn*>(tableColumns.FindByName(named->Name, true));
            if (source->GetCollation() != indexColumn->Collation())
                result = false;
        }
    }
    return result;
}

// Read indexNo only after a true result: the DISTINCT step may set it before a later test fails.
// Tests that fail early mostly clear result instead of returning, and the ORDER BY search starts
// once they have all passed.
bool CanQueryTableDirectly(TVODCatalog& catalog, const TVODExprToken& query, int32_t& indexNo) {
    indexNo = -1;
    // A live cursor needs a table of rows: a view read live stands for its
    // base table; any other view (also a derived table's) is read through
    // its query's result.
    TVODVirtualTable* table = FindQuerySourceTable(catalog, query, false);
    // Each round replaces a view that is read live by the source of its query, so views over views
    // are unwound. The first view that is not read live sets table to null, which ends the loop
    // and makes the answer false.
    while (auto* view = DynamicCastUnlessExactly<TVODView, TVODBaseTable>(table)) {
        const TVODExprToken* definition = ViewReadsLive(*view) ? CompiledViewQuery(*view) : nullptr;
        table = definition ? FindQuerySourceTable(catalog, *definition, false) : nullptr;
    }
    if (!table || !ExactOrDynamicCast<TVODBaseTable>(table))
        return false;
    const TVODExprToken* from = query.Item(eqiFrom);
    const TVODExprToken* list = SelectList(query);
    bool result = SetOperationCode(query) == 0 && from && from->ItemCount() == 1 &&
                  !query.Item(eqiGroupBy) && !query.Item(eqiSetOperand);
    // A sub-query that is the operand of IN or NOT IN must also have a plain column as its first
    // select item; a literal or a computed value rules out the live cursor.
    if ((query.Code == eclCorrelatedQuery || query.Code == kSubqueryCode) && query.Parent &&
        (query.Parent->Code == exoIn || query.Parent->Code == exoNotIn)) {
        const TVODExprToken* first = list && list->ItemCount() > 0 ? list->Item(0) : nullptr;
        if (!first || !first->Item(0) || first->Item(0)->Kind != etkColumnRef)
            result = false;
    }
    TVODIndexes& indexes = table->Indexes();
    // DISTINCT needs no result table only when the select list is exactly the primary key, whose
    // rows are already unique. With a key on (A, B), "DISTINCT A, B" passes; "DISTINCT A" fails
    // since A may repeat, and "DISTINCT B, A" fails because the match goes by position.
    if (list && list->Code == eclDistinct) {
        int32_t found = -1;
        for (int32_t i = 0; i < indexes.Count() && found < 0; ++i) {
            TVODIndex* index = indexes.GetIndex(i);
            if (index->IndexType() == kIndexTypePrimaryKey &&
                index->Columns().Count() == list->ItemCount() &&
                IndexMatchesList(query, table->Columns(), *list, *index))
                found = i;
        }
        indexNo = found;
        if (found < 0)
            result = false;
    }
    // An aggregate has no single row to stand on, and a reference to an outer query's column
    // depends on that query's current row; either one in the select list rules out the live
    // cursor.
    for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
        const TVODExprToken* expr = list->Item(i) ? list->Item(i)->Item(0) : nullptr;
        if (expr && (expr->ContainsAggregate() || expr->ContainsOuterColumnReference()))
            result = false;
    }
    const TVODExprToken* where = query.Item(eqiWhere);
    if (where && where->Item(0) && where->Item(0)->ContainsCorrelatedSubquery())
        result = false;
    if (!result)
        return false;
    // The order asked for replaces the index found for DISTINCT, which only had to prove that the
    // rows are unique. Text indexes are skipped, and if no other index gives this order the query
    // needs a sorted result table.
    if (const TVODExprToken* orderBy = query.Item(eqiOrderBy)) {
        indexNo = -1;
        for (int32_t i = 0; i < indexes.Count(); ++i) {
            TVODIndex* index = indexes.GetIndex(i);
            if (index->IndexType() != kIndexTypeText &&
                IndexMatchesList(query, table->Columns(), *orderBy, *index)) {
                indexNo = i;
                return true;
            }
        }
        return false;
    }
    // Here indexNo can only be the primary key that DISTINCT matched.
    if (indexNo >= 0)
        return true;
    int32_t primary = indexes.FindIndexByType(kIndexTypePrimaryKey);
    indexNo = primary >= 0 ? primary : 0;
    return true;
}

void DefineResultTable(TVODCatalog& catalog, const TVODExprToken& query, TVODVirtualTable& table,
                       bool setColumnSources, bool addPrimaryKey, bool validate, bool ordered) {
    // Must come first, on a table without columns: ResultColumn and FillIndexFromList count on
    // "__RowID" being column 0 and on select item i being column i + 1.
    table.AddRowIDColumn();
    const TVODExprToken* list = SelectList(query);
    const TVODExprToken* firstFrom = FirstFromElement(query);
    const auto* baseTable = ExactOrDynamicCast<const TVODBaseTable>(&table);
    const bool keepSourceIdentity = baseTable != nullptr && baseTable->QueryResult;
    // The columns of one source table look it up once.
    TVODSourcePathCache sources;
    for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
        const TVODExprToken* item = list->Item(i);
        std::unique_ptr<TVODConfigObject> made = table.Columns().NewItem();
        auto* column = static_cast<TVODColumn*>(made.get());
        column->SetName(item->Alias);
        column->SetDataType(item->DataType);
        column->SetDataSubType(item->SubType);
        // A zero length leaves the column with the length it was created with.
        if (item->Length != 0)
            column->SetLength(item->Length);
        column->SetScale(item->Scale);
        column->SetCollation(item->Collation);
        column->SetInternal(item->Hidden);
        if (const TVODExprToken* source =
                setColumnSources ? SelectItemSourceTable(query, *item) : nullptr)
            column->SetSourcePath(JoinQualifiedName(source->DatabaseName, source->SchemaName,
                                                    source->Name, item->Item(0)->Name, "Default"));
        // The validater made the select list's names unique (and kept
        // "__RowID" free), and the table's validation, which every caller
        // makes once the table is laid out, compares them all again and
        // checks each column: a column is added without the search for its
        // name and without checks of its own.
        table.Columns().AddUnique(column);
        // The list owns the column once it is added; until then an exception frees it.
        made.release();
        // A query's result table lives only as long as its result: its
        // columns keep their sources' identity for the dataset's field
        // types. A view's columns stay in the catalog and follow their
        // sources afresh each time.
        if (!column->SourcePath().empty())
            column->UpdateSourceKeyFlags(keepSourceIdentity, &sources);
    }

    const uint8_t setCode = SetOperationCode(query);
    const TVODExprToken* next = query.Item(eqiSetOperand);
    // The query's own marker or that of the next query in the chain is enough. UNION ALL does not
    // count here, since its result may hold equal rows.
    const bool indexedSet =
        IsIndexedSetOperation(setCode) || (next && IsIndexedSetOperation(SetOperationCode(*next)));
    // Reads list without a test, so each call below first makes sure that there is one. If no
    // entry gave a column, the index is deleted, not added empty.
    auto addDistinct = [&] {
        TVODIndex* distinct = NewResultIndex(table, "__Distinct");
        FillIndexFromList(query, *list, table, *distinct, kMaxDistinctColumns);
        if (distinct->Columns().Count() == 0)
            delete distinct;
        else
            AddResultIndex(table, distinct);
    };
    const TVODExprToken* groupBy = query.Item(eqiGroupBy);
    const TVODExprToken* orderBy = query.Item(eqiOrderBy);
    // A grouped result gets "__OrderBy" only for a real ORDER BY, whatever ordered says.
    if (groupBy) {
        TVODIndex* grouping = NewResultIndex(table, "__GroupBy");
        FillIndexFromList(query, *groupBy, table, *grouping, kMaxOrderColumns);
        AddResultIndex(table, grouping);
        if (orderBy) {
            TVODIndex* ordering = NewResultIndex(table, "__OrderBy");
            FillIndexFromList(query, *orderBy, table, *ordering, kMaxOrderColumns);
            AddResultIndex(table, ordering);
        }
        if (list && indexedSet)
            addDistinct();
    } else if (ordered || orderBy) {
        if (list && (list->Code == eclDistinct || indexedSet))
            addDistinct();
        TVODIndex* ordering = NewResultIndex(table, "__OrderBy");
        if (orderBy) {
            FillIndexFromList(query, *orderBy, table, *ordering, kMaxOrderColumns);
        } else if (TVODVirtualTable* source = FindQuerySourceTable(catalog, query, true)) {
            // Without ORDER BY the rows follow the source's primary key, or its first index if it
            // has no primary key, as far as the select list shows those columns.
            TVODIndexes& indexes = source->Indexes();
            int32_t key = indexes.FindIndexByType(kIndexTypePrimaryKey);
            if (key < 0 && indexes.Count() > 0)
                key = 0;
            const TVODIndex* index = key >= 0 ? indexes.GetIndex(key) : nullptr;
            // The select list, not the key, sets the order of the ordering columns. For a source
            // key (A, B) and "SELECT B, X, A", the items are columns 1, 2 and 3, and "__OrderBy"
            // becomes column 1, then column 3.
            for (int32_t i = 0; index && list && i < list->ItemCount(); ++i) {
                const TVODExprToken* item = list->Item(i);
                const TVODExprToken* expr = item->Item(0);
                // A column bound to another FROM element is skipped, since it could share a key
                // column's name by chance. An unbound one is taken as the first element's.
                if (item->Hidden || !expr || expr->Kind != etkColumnRef ||
                    (expr->Reference && expr->Reference != firstFrom))
                    continue;
                for (int32_t k = 0; k < index->Columns().Count(); ++k) {
                    const TVODIndexColumn* keyColumn = index->Columns().GetIndexColumn(k);
                    if (keyColumn->GetColumn() &&
                        TextEqualCI(keyColumn->GetColumn()->Name(), expr->Name)) {
                        if (TVODColumn* column = ResultColumn(table, i + 1))
                            ordering->Columns().AddColumn(*column, keyColumn->Descending());
                        break;
                    }
                }
            }
        }
        // When nothing else orders the rows, "__RowID" does, so "__OrderBy" has at least one
        // column.
        if (ordering->Columns().Count() == 0)
            ordering->Columns().AddColumn(*ResultColumn(table, 0));
        AddResultIndex(table, ordering);
    } else if (list && (list->Code == eclDistinct || indexedSet)) {
        // Reached only without GROUP BY, ORDER BY and ordered. Equal rows must still be found, so
        // "__Distinct" is needed even though the reading order does not matter.
        addDistinct();
    }
    if (addPrimaryKey) {
        if (auto* base = ExactOrDynamicCast<TVODBaseTable>(&table))
            base->AddRowIDPrimaryKey(false);
    }
    if (validate)
        table.Validate();
}

bool QueryReadsOneRowByKey(TVODCatalog& catalog, const TVODExprToken& query) {
    const TVODExprToken* from = query.Item(eqiFrom);
    if (!from || from->ItemCount() != 1)
        return false;
    const TVODExprToken* element = from->Item(0);
    const TVODExprToken* joins = element ? element->Item(etiJoins) : nullptr;
    const TVODExprToken* conditions = element ? element->Item(etiConditions) : nullptr;
    // Works on the conditions held by the FROM element itself. Without any, no key column can be
    // fixed, and with a join one row of this table may appear several times in the result.
    if (!conditions || conditions->ItemCount() == 0 || (joins && joins->ItemCount() > 0))
        return false;
    // The table itself, not a view over it: a view's rows need not be
    // unique in the key of the table below.
    auto* table = dynamic_cast<TVODBaseTable*>(FindQuerySourceTable(catalog, query, false));
    const int32_t key = table ? table->Indexes().FindIndexByType(kIndexTypePrimaryKey) : -1;
    if (key < 0)
        return false;
    const TVODIndexColumns& keyColumns = table->Indexes().GetIndex(key)->Columns();
    const int32_t count = keyColumns.Count();
    // Each key column takes one bit of a 64-bit mask, so a longer key is answered with false.
    if (count == 0 || count > 64)
        return false;
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. For a key (OrderID,
    // LineNo) whole is 3: "OrderID = 5" sets bit 0 and "LineNo = ?" sets bit 1, which makes pinned
    // 3 and the answer true. "OrderID = 5" alone stops at 1, and repeating it sets the same bit
    // again.
    const uint64_t whole = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    uint64_t pinned = 0;
    // The conditions are ANDed, each maybe an AND tree of its own: walked
    // without recursion, as a long chain of them may be deep.
    std::vector<const TVODExprToken*> pending;
    for (int32_t i = 0; i < conditions->ItemCount(); ++i)
        pending.push_back(conditions->Item(i));
    // Can stop as soon as every key column is fixed: the remaining conditions are ANDed and can
    // only remove rows. For the same reason a term that is not understood is skipped rather than
    // failing the test.
    while (!pending.empty() && pinned != whole) {
        const TVODExprToken* term = pending.back();
        pending.pop_back();
        if (!term || term->Kind != etkBinaryOp)
            continue;
        // Only AND is taken apart. An OR falls through to the equality test and is skipped,
        // because neither of its sides has to hold.
        if (term->Code == eopAnd) {
            pending.push_back(term->Left());
            pending.push_back(term->Right());
            continue;
        }
        // A key column of a whole-number type equal to a value that stays
        // the same for every row read (a literal or a parameter): no
        // collation or conversion can make two keys equal to it.
        const TVODExprToken* column = term->Left();
        const TVODExprToken* value = term->Right();
        // Only the form with the column on the left is recognised; "5 = ID" is skipped, which at
        // worst gives false for a query that does read one row.
        if (term->Code != eopEqual || !column || !value || column->Kind != etkColumnRef ||
            (column->Reference && column->Reference != element) ||
            (value->Kind != etkConstant && value->Kind != etkDynamicParam))
            continue;
        if (column->DataType != kDataTypeSmallInt && column->DataType != kDataTypeInteger &&
            column->DataType != kDataTypeBigInt)
            continue;
        // The name alone is not enough: the key column must also have the very type of the
        // reference, which was limited to whole numbers above.
        for (int32_t i = 0; i < count; ++i) {
            const TVODColumn* keyColumn = keyColumns.GetIndexColumn(i)->GetColumn();
            if (keyColumn && keyColumn->GetDataType() == column->DataType &&
                TextEqualCI(keyColumn->Name(), column->Name))
                pinned |= uint64_t{1} << i;
        }
    }
    return pinned == whole;
}

bool QueryHasNoFrom(const TVODExprToken& query) {
    return query.Item(eqiFrom) == nullptr;
}

bool QueryHasInto(const TVODExprToken& query) {
    return query.Item(eqiInto) != nullptr;
}

bool QueryHasGroupBy(const TVODExprToken& query) {
    return query.Item(eqiGroupBy) != nullptr;
}

bool QueryHasOrderBy(const TVODExprToken& query) {
    return query.Item(eqiOrderBy) != nullptr;
}

// The next query's marker counts as well, as in DefineResultTable, but EXCEPT ALL and INTERSECT
// ALL do not, although they get a "__Distinct" index there.
bool QueryNeedsDistinct(const TVODExprToken& query) {
    const TVODExprToken* list = SelectList(query);
    const TVODExprToken* next = query.Item(eqiSetOperand);
    return (list && list->Code == eclDistinct) || IsDistinctSetOperation(SetOperationCode(query)) ||
           (next && IsDistinctSetOperation(SetOperationCode(*next)));
}

bool QueryHasNextSetQuery(const TVODExprToken& query) {
    return query.Item(eqiSetOperand) != nullptr;
}

// UNION ALL is named separately because it is the one set operation that IsIndexedSetOperation
// leaves out.
bool QueryHasSetOperation(const TVODExprToken& query) {
    uint8_t code = SetOperationCode(query);
    return IsIndexedSetOperation(code) || code == eclUnionAll;
}

// Items without columns do no harm but are not enough by themselves: "COUNT(*), 1" gives true,
// "COUNT(*), Name" false, and "1" alone false because no aggregate was seen.
bool QueryIsAggregateOnly(const TVODExprToken& query) {
    const TVODExprToken* list = SelectList(query);
    bool anyAggregate = false;
    for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
        const TVODExprToken* expr = list->Item(i) ? list->Item(i)->Item(0) : nullptr;
        if (!expr)
            continue;
        if (expr->ContainsAggregate())
            anyAggregate = true;
        else if (expr->ContainsColumnReference())
            return false;
    }
    return anyAggregate;
}

// Judges only the single select item and the single FROM element. WHERE and GROUP BY are not
// looked at, so a true result says nothing about them.
bool QueryCanAnswerFromIndex(TVODCatalog& catalog, const TVODExprToken& query) {
    const TVODExprToken* list = SelectList(query);
    const TVODExprToken* from = query.Item(eqiFrom);
    if (!list || list->ItemCount() != 1 || !from || from->ItemCount() != 1)
        return false;
    const TVODExprToken* call = list->Item(0) ? list->Item(0)->Item(0) : nullptr;
    if (!call || call->Kind != etkFunction || call->ItemCount() == 0)
        return false;
    const TVODExprToken* argument = call->Item(0);
    if (!argument || argument->Kind != etkColumnRef)
        return false;
    // Decided before any table is looked up, so COUNT(*) gives true for a view as well; COUNT of a
    // named column gives false.
    if (call->Code == efnCount)
        return argument->Name == "*";
    if (call->Code != efnMax && call->Code != efnMin)
        return false;
    // MAX and MIN need a base table, as views are not followed, and an index found for the column
    // under the collation of the reference, since another collation could put a different value
    // first or last.
    TVODVirtualTable* table = FindQuerySourceTable(catalog, query, false);
    return table && ExactOrDynamicCast<TVODBaseTable>(table) &&
           table->Indexes().FindIndex({{argument->Name, argument->Collation}}, false) >= 0;
}

// Options take up every child from eqiOptions to the end, and some may be null. A new fixed child
// of the query node must therefore come before eqiOptions.
bool QueryHasRangeOption(const TVODExprToken& query) {
    for (int32_t i = eqiOptions; i < query.ItemCount(); ++i) {
        if (query.Item(i) && query.Item(i)->Code == eclRange)
            return true;
    }
    return false;
}
