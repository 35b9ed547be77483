/*
 * Binds the names in a parsed SQL expression to catalog objects and compiles the SQL text stored
 * with columns, constraints, views, routines and triggers. The free functions look names up in one
 * catalog and write object ID, type and collation into the token. TVODCatalogExpr chooses the
 * catalog for a token, gives errors the token's position and runs the configuration's shared
 * validater. Within one validation, ResolveName remembers the tables it found and TableHasColumn
 * the last column, which saves later look-ups; RunValidater empties both at its start and end. USE
 * blocks move the current catalog, so parsing, validating and releasing first return to the home
 * catalog.
 */
#include "engine/sql/vodexpr_catalog.h"

#include <utility>

#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/foundation/vodcast.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodsqltext.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_catalog_view.h"
#include "engine/sql/vodexpr_parser.h"
#include "engine/sql/vodexpr_routine.h"
#include "engine/sql/vodexpr_trigger.h"
#include "engine/sql/vodexpr_valid.h"

namespace {

// The session's one validater can be asked to validate while it validates:
// a statement reading a view whose query is not compiled (a change to a
// table it reads dropped it) compiles that query on the way. The inner
// validation takes the validater over; this puts the outer one's state
// back afterwards, also when the inner one fails, so that the outer goes
// on with (and releases) its own tree rather than the inner one's.
class TValidaterStateKeeper {
public:
    // The state is saved at construction, so the keeper has to exist before BeginValidate points
    // the validater at another expression.
    explicit TValidaterStateKeeper(TVODExprValidater& validater)
        : validater_(validater),
          expression_(validater.Expression),
          expectedType_(validater.ExpectedType),
          expectedSubType_(validater.ExpectedSubType),
          nextParamNumber_(validater.NextParamNumber),
          paramDirection_(validater.ParamDirection),
          conditionContext_(validater.ConditionContext) {}
    ~TValidaterStateKeeper() {
        validater_.Expression = expression_;
        validater_.ExpectedType = expectedType_;
        validater_.ExpectedSubType = expectedSubType_;
        validater_.NextParamNumber = nextParamNumber_;
        validater_.ParamDirection = paramDirection_;
        validater_.ConditionContext = conditionContext_;
    }
    // A copy would write the same saved state back a second time, at a later moment, over whatever
    // the validater was doing by then.
    TValidaterStateKeeper(const TValidaterStateKeeper&) = delete;
    TValidaterStateKeeper& operator=(const TValidaterStateKeeper&) = delete;

private:
    // Held by reference: the validater must outlive the keeper, whose destructor writes to it.
    TVODExprValidater& validater_;
    // Borrowed, not owned: the expression being validated has to live until the keeper goes.
    TVODCompiledExpr* expression_;
    int32_t expectedType_;
    int32_t expectedSubType_;
    int32_t nextParamNumber_;
    uint8_t paramDirection_;
    bool conditionContext_;
};

constexpr char kNotSupportedYet[] = "User routine calls are not supported yet";

// Clears the bit as well as setting it, so the result does not depend on what the ID held there.
// With bit 2, ID 1 becomes 5 when on is true, and 5 becomes 1 when it is false.
void SetCollationBit(uint32_t& collation, int32_t bit, bool on) {
    if (on)
        collation |= 1u << bit;
    else
        collation &= ~(1u << bit);
}

// True when the type setters of a token, given these attributes one by one
// in the order CopyColumnType gives them, end with exactly these values
// whatever the token held before: a sub-type the type allows, no length
// where the type has none, a scale only on a Decimal and within its range.
// A column's own setters leave its attributes so (they adjust by the same
// rules); a catalog read from a file holds what they left.
bool SettledTypeAttributes(int32_t dataType, int32_t subType, int32_t length, int32_t scale) {
    switch (dataType) {
        case kDataTypeChar:
        case kDataTypeByte:
            // The length is left out of the test because these types may carry one; the caller
            // takes it over unchanged.
            return scale == 0 && (subType == kSubTypeVariable || subType == kSubTypeFixed ||
                                  subType == kSubTypeGUID);
        case kDataTypeBlob:
            return scale == 0 && (subType == kSubTypeBLOB || subType == kSubTypeCLOB);
        case kDataTypeIntervalYearMonth:
            return length == 0 && scale == 0 && IsValidYearMonthSubType(subType);
        case kDataTypeIntervalDayTime:
            return length == 0 && scale == 0 && IsValidDayTimeSubType(subType);
        case kDataTypeDecimal:
            // A scale of 0 up to and including kMaxDecimalScale passes. One more, or a negative
            // one, fails the test and goes through the token's setters instead.
            return subType == 0 && length == 0 && scale >= 0 && scale <= kMaxDecimalScale;
        default:
            // The range test relies on the numeric order of the type constants. A type outside it
            // gives false, which is no error: CopyColumnType then uses the setters.
            return dataType >= kDataTypeBoolean && dataType <= kDataTypeTimestamp && subType == 0 &&
                   length == 0 && scale == 0;
    }
}

void CopyColumnType(TVODExprToken& token, const TVODColumn& column) {
    // A catalog column is a TVODColumn itself (no class derives from it):
    // its attributes are read without a dispatch through the column
    // definition interface.
    const int32_t dataType = column.TVODColumn::GetDataType();
    const int32_t subType = column.TVODColumn::GetSubType();
    const int32_t length = column.TVODColumn::GetLength();
    const int32_t scale = column.TVODColumn::GetScale();
    // Both branches must end with the same four values; the direct one merely saves the setter
    // calls. A new rule in a setter therefore needs its counterpart in SettledTypeAttributes.
    if (SettledTypeAttributes(dataType, subType, length, scale)) {
        // What the setters would make: taken over as it is.
        token.DataType = dataType;
        token.SubType = subType;
        token.Length = length;
        token.Scale = scale;
    } else {
        // The type goes first, as the setters after it adjust their values to the type the token
        // has by then.
        token.SetDataType(dataType);
        token.SetSubType(subType);
        token.SetLength(length);
        token.SetScale(scale);
    }
    // Collation is not among the attributes tested above, so it is copied the same way after
    // either branch.
    token.Collation = column.TVODColumn::GetCollation();
}

// With mustExist false a missing name gives null, which the callers test; with true they use the
// result without a test. The cast relies on a table's column list holding TVODColumn objects.
TVODColumn* FindColumn(TVODVirtualTable& table, const std::string& name, bool mustExist) {
    return static_cast<TVODColumn*>(table.Columns().FindByName(name, mustExist));
}

}  // namespace

// ---- name resolution --------------------------------------------------------

namespace {

// A view whose query is not compiled (a change to a table it reads dropped
// it) lays out its columns again as the query compiles, freeing the old
// ones: its columns are read only once that is done.
TVODVirtualTable* LaidOut(TVODVirtualTable* table) {
    // The table pointer stays the same, but the columns inside may be replaced. Any TVODColumn
    // pointer taken from a view before this call may dangle after it, so call this first and look
    // columns up afterwards.
    if (auto* view = DynamicCastUnlessExactly<TVODView, TVODBaseTable>(table);
        view && !view->CompiledDefinition())
        CompiledViewQuery(*view);
    return table;
}

}  // namespace

// Finds the table a column token belongs to, trying in turn: the trigger's table for trigger
// columns, the FROM item the token refers to, the context table for an unqualified name, and last
// a table found by name. The searches by name ask for an existing table, so a missing one raises
// an error.
TVODVirtualTable* ResolveColumnTable(TVODCatalog& catalog, const TVODExprToken& token,
                                     const TVODUser* user, bool includeTemporary,
                                     const std::string& defaultTableName,
                                     const std::string& defaultSchemaName,
                                     TVODVirtualTable* contextTable) {
    if (token.Kind == etkTriggerColumn) {
        // A row of a trigger: the table of the trigger statement being
        // compiled, else the trigger's own table.
        for (const TVODExprToken* node = token.Parent; node; node = node->Parent)
            if (node->Kind == etkStatement && node->SubCode == eokTrigger && node->Item(2)) {
                // Item 2 of a trigger statement names its table. The nearest such statement up the
                // parent chain decides, so a trigger column inside a nested query still finds it.
                const TVODExprToken& table = *node->Item(2);
                TVODSchema* schema = catalog.ResolveSchema(table.SchemaName, true);
                return catalog.FindTableOrView(*schema, table.Name, user, true, includeTemporary);
            }
        // Without a trigger statement above it and without a context table, a trigger column goes
        // on to the look-up by default names at the end.
        if (contextTable)
            return contextTable;
    }
    if (token.Kind == etkColumnRef && token.Reference) {
        // A column bound to a FROM item takes its table from the names of that item; the context
        // table and the default names are not looked at.
        const TVODExprToken& table = *token.Reference;
        TVODSchema* schema = catalog.ResolveSchema(table.SchemaName, true);
        return LaidOut(catalog.FindTableOrView(*schema, table.Name, user, true, includeTemporary));
    }
    if (token.SchemaName.empty() && contextTable)
        return LaidOut(contextTable);
    TVODSchema* schema =
        defaultSchemaName.empty()
            ? &catalog.DefaultSchema()
            : static_cast<TVODSchema*>(catalog.Schemas().FindByName(defaultSchemaName, true));
    // A column token keeps its qualifier in SchemaName, so here that is the table name: T.A
    // searches for table T. An empty qualifier, OldRow or NewRow gives the default table instead.
    std::string name = token.SchemaName;
    if (name.empty() || TextEqualCI(name, "OldRow") || TextEqualCI(name, "NewRow"))
        name = defaultTableName;
    return LaidOut(catalog.FindTableOrView(*schema, name, user, true, includeTemporary));
}

// Binds a column token to a column of the table. The caller may pass a column it has already found
// to save the search by name; it must belong to this table and still exist after LaidOut, which
// can free the columns of a view.
void ResolveCatalogColumn(TVODCatalog& catalog, TVODExprToken& token, TVODVirtualTable& table,
                          TVODColumn* column) {
    // Comes before the search, since the compile of a view's query may replace the columns that
    // FindColumn would return.
    LaidOut(&table);
    if (!column)
        column = FindColumn(table, token.Name, true);
    // A column is addressed where the cursor on its table or view keeps it.
    auto* view = DynamicCastUnlessExactly<TVODView, TVODBaseTable>(&table);
    token.ObjectID = view ? ViewColumnRowPosition(catalog, *view, *column) : column->Position();
    CopyColumnType(token, *column);
}

// Leaves the table's ID in the token and also returns the table, so that ResolveName can remember
// it for the columns that follow.
TVODVirtualTable* ResolveCatalogTable(TVODCatalog& catalog, TVODExprToken& token,
                                      const TVODUser* user) {
    TVODSchema* schema = catalog.ResolveSchema(token.SchemaName, true);
    TVODVirtualTable* table = catalog.FindTableOrView(*schema, token.Name, user, true, true);
    token.ObjectID = table->ID();
    return table;
}

// Dispatches on the kind passed in, not on the token's own Kind: ExpandWildcardColumns uses this
// to resolve a token of another kind as a column. Kinds not listed leave the token as it was.
void ResolveCatalogName(TVODCatalog& catalog, TVODExprToken& token, uint8_t kind,
                        const std::string& defaultTableName, const std::string& defaultSchemaName,
                        TVODVirtualTable* contextTable, const TVODUser* user) {
    switch (kind) {
        case etkCollationName: {
            std::string base;
            bool ci = false, ai = false, ki = false, wi = false;
            // The name is split into a base name, which the configuration knows, and four flags,
            // which become bits of the ID. If only ci comes out true, the result is the base
            // collation's ID with the case bit set and the accent, kana and width bits cleared.
            SplitCollationName(token.Name, base, ci, ai, ki, wi);
            TVODConfig* config = catalog.GetConfig();
            if (!config)
                catalog.RaiseMetadataError("The catalog has no configuration");
            TVODConfigObject* collation = config->Collations().FindByName(base, true);
            uint32_t id = static_cast<uint32_t>(collation->ID());
            SetCollationBit(id, kCollationCaseInsensitiveBit, ci);
            SetCollationBit(id, kCollationAccentInsensitiveBit, ai);
            SetCollationBit(id, kCollationKanaInsensitiveBit, ki);
            SetCollationBit(id, kCollationWidthInsensitiveBit, wi);
            token.Collation = id;
            break;
        }
        case etkColumnRef:
        case etkTriggerColumn:
            ResolveCatalogColumn(catalog, token,
                                 *ResolveColumnTable(catalog, token, user, true, defaultTableName,
                                                     defaultSchemaName, contextTable));
            break;
        case etkTableRef:
            // A derived table has no catalog entry to look up, so a view is made for it and stands
            // in for the table.
            if (token.Code == eclDerivedTable)
                MakeDerivedTableView(catalog, token, user);
            else
                ResolveCatalogTable(catalog, token, user);
            break;
        case etkFunction:
        case etkProcedureCall:
            ResolveCatalogRoutine(catalog, token, kind);
            break;
        default:
            break;
    }
}

// Answers false for an unknown schema, table or column instead of raising, so a caller can try one
// FROM item after another. Just the column's name is compared; its qualifier is not looked at
// here.
bool CatalogTableHasColumn(TVODCatalog& catalog, const TVODExprToken& tableToken,
                           const TVODExprToken& columnToken, const TVODUser* user) {
    if (columnToken.Kind != etkColumnRef)
        return false;
    TVODSchema* schema = catalog.ResolveSchema(tableToken.SchemaName, false);
    if (!schema)
        return false;
    TVODVirtualTable* table =
        LaidOut(catalog.FindTableOrView(*schema, tableToken.Name, user, false, true));
    return table && FindColumn(*table, columnToken.Name, false);
}

bool CatalogHasTextIndex(TVODCatalog& catalog, const TVODExprToken& token, const TVODUser* user,
                         const std::string& defaultTableName, const std::string& defaultSchemaName,
                         TVODVirtualTable* contextTable) {
    TVODVirtualTable* table = ResolveColumnTable(catalog, token, user, true, defaultTableName,
                                                 defaultSchemaName, contextTable);
    // An unknown column gives false, whereas an unknown table has already raised an error in
    // ResolveColumnTable.
    TVODColumn* column = table ? FindColumn(*table, token.Name, false) : nullptr;
    if (!column)
        return false;
    // The index is sought by column name together with the token's collation, so the collation
    // must be in the token before the call. FindTextIndex gives a position, and a negative one
    // means there is none.
    return table->Indexes().FindTextIndex({{token.Name, token.Collation}}, false) >= 0;
}

namespace {

// ExpandCatalogColumnsWildcard; with ownWildcard holding wildcardItem, the
// table's last column takes the wildcard's own item and column reference
// instead of copies of them: the wildcard leaves the list anyway, and would
// only be freed beside its copies.
void ExpandWildcardColumns(TVODCatalog& catalog, TVODVirtualTable& table, int32_t& position,
                           TVODExprToken& wildcardItem, TVODExprToken& tableReference,
                           PVODExprToken* ownWildcard) {
    // The list is reached through the wildcard's Parent, which must be set even when the wildcard
    // itself has already been taken out of the list.
    TVODExprToken* list = wildcardItem.Parent;
    // An alias hides the table's name, so the new column references are qualified by the alias
    // where there is one.
    const std::string qualifier =
        tableReference.Alias.empty() ? tableReference.Name : tableReference.Alias;
    // Must precede the count and the loop below, which rely on the final set of columns.
    LaidOut(&table);
    auto* view = DynamicCastUnlessExactly<TVODView, TVODBaseTable>(&table);
    const int32_t count = table.Columns().Count();
    // Index of the last column that is not internal; it stays -1 when the wildcard's nodes are not
    // to be reused or the table has no such column. For columns A, B and an internal C it is 1, so
    // A gets copies and B the wildcard's own nodes.
    int32_t lastColumn = -1;
    if (ownWildcard && ownWildcard->get() == &wildcardItem)
        for (int32_t i = count - 1; i >= 0 && lastColumn < 0; --i)
            if (!static_cast<TVODColumn*>(table.Columns().GetItem(i))->IsInternal())
                lastColumn = i;
    for (int32_t i = 0; i < table.Columns().Count(); ++i) {
        auto* column = static_cast<TVODColumn*>(table.Columns().GetItem(i));
        if (column->IsInternal())
            continue;
        PVODExprToken item;
        TVODExprToken* reference = nullptr;
        // The count is compared again because the index was worked out before the loop; if the
        // list has changed since, a copy is made instead. Once the nodes are moved, wildcardItem
        // is an item of the list with a new name, which does no harm as the columns left are
        // internal and are skipped.
        if (i == lastColumn && table.Columns().Count() == count) {
            item = std::move(*ownWildcard);
            reference = item->Item(0);
        } else {
            // Copies of the fields alone, with empty item slots: assignment
            // with children would take them from the wildcard. The names
            // renamed below are not copied: the item keeps its own names
            // but its alias, the column reference its alias alone.
            item = TVODExprToken::CopyUnnamed(wildcardItem);
            if (!wildcardItem.Name.empty())
                item->Name = wildcardItem.Name;
            if (!wildcardItem.SchemaName.empty())
                item->SchemaName = wildcardItem.SchemaName;
            if (TVODExprToken* first = wildcardItem.Item(0)) {
                PVODExprToken copy = TVODExprToken::CopyUnnamed(*first);
                if (!first->Alias.empty())
                    copy->Alias = first->Alias;
                // The raw pointer stays good through the moves below: ownership passes to the item
                // and then to the list, but the node itself stays where it is.
                reference = copy.get();
                item->SetItem(0, std::move(copy));
            }
        }
        // The item's ObjectID is its place in the select list. With position 1 and two visible
        // columns, the items get 1 and 2, and position ends at 3, where the caller's next table
        // goes on.
        item->ObjectID = position;
        // Each item is named after its column, not after the wildcard.
        item->Alias.clear();
        if (reference) {
            reference->Name = column->Name();
            // For a column reference this field holds the table qualifier, the same use that
            // ResolveColumnTable makes of it.
            reference->SchemaName = qualifier;
            reference->Reference = &tableReference;
        }
        list->InsertItem(position, std::move(item));
        ++position;
        if (!reference)
            continue;
        // A first item of another kind has not been shown to name this column, so it takes the
        // full resolution by name.
        if (reference->Kind != etkColumnRef) {
            ResolveCatalogName(catalog, *reference, etkColumnRef, {}, {}, &table, nullptr);
            continue;
        }
        // A column reference of the wildcard's table names this very column
        // of it: resolving the names again would find the same two.
        reference->ObjectID =
            view ? ViewColumnRowPosition(catalog, *view, *column) : column->Position();
        CopyColumnType(*reference, *column);
    }
}

}  // namespace

void ExpandCatalogColumnsWildcard(TVODCatalog& catalog, TVODVirtualTable& table, int32_t& position,
                                  TVODExprToken& wildcardItem, TVODExprToken& tableReference) {
    // No wildcard is handed over, so the columns get copies and the caller's wildcard item stays
    // whole and in its hands.
    ExpandWildcardColumns(catalog, table, position, wildcardItem, tableReference, nullptr);
}

// Appends one resolved column reference to the list for each column that is not internal. Unlike a
// wildcard's expansion, it adds bare column references with no item around them.
void AddCatalogTableColumns(TVODCatalog& catalog, TVODVirtualTable& table,
                            TVODExprToken& tableReference, TVODExprToken& list) {
    LaidOut(&table);
    for (int32_t i = 0; i < table.Columns().Count(); ++i) {
        auto* column = static_cast<TVODColumn*>(table.Columns().GetItem(i));
        if (column->IsInternal())
            continue;
        auto token = std::make_unique<TVODExprToken>(etkColumnRef, 0);
        token->Name = column->Name();
        // Set before the resolution below: with a Reference, ResolveColumnTable finds the table
        // through the names of that item, not through the context table passed along.
        token->Reference = &tableReference;
        token->SetItemCount(2);
        TVODExprToken* added = list.AddItem(std::move(token));
        ResolveCatalogName(catalog, *added, etkColumnRef, {}, {}, &table, nullptr);
    }
}

// ---- TVODCatalogExpr ------------------------------------------------------------

TVODCatalogExpr::~TVODCatalogExpr() {
    // Done here because the members and overrides of this class are gone by the time the base
    // class destructor runs.
    FreeTree();
}

// Starts from the home catalog, not the current one, so a USE block does not change which parser,
// validater and builder serve the expression. The owner is the second choice, for an expression
// without a home catalog or whose catalog has no configuration.
TVODConfig& TVODCatalogExpr::Config() const {
    TVODConfig* config = homeCatalog_ ? homeCatalog_->GetConfig() : nullptr;
    if (!config && owner_)
        config = ConfigOf(*owner_);
    if (!config)
        throw EVODException(voderr::Compile, "The expression belongs to no configuration");
    return *config;
}

// Runs fn and raises its engine errors again at the token's line and column, or at 0, 0 without a
// token. So a failed look-up, which knows nothing of the text, still points at the name that
// caused it. Exceptions of other types pass through unchanged.
template <class Fn>
void TVODCatalogExpr::AtToken(const TVODExprToken* token, Fn fn) {
    try {
        fn();
    } catch (const EVODException& e) {
        // A failure already placed in this text keeps its position.
        if (e.ErrorCode() == voderr::Compile && e.Line() != 0)
            throw;
        RaiseError(e.ErrorMsg(), token ? token->Line : 0, token ? token->Column : 0);
    }
}

TVODDatabaseContainer& TVODCatalogExpr::FindDatabase(const std::string& name) {
    return *static_cast<TVODDatabaseContainer*>(Config().Databases().FindByName(name, true));
}

TVODCatalog& TVODCatalogExpr::CatalogOfDatabase(TVODDatabaseContainer& database) {
    auto* catalog = ExactOrDynamicCast<TVODCatalog>(database.Catalog());
    // RaiseCatalogReadError must not return, since the pointer is dereferenced right after.
    // Callers get a loaded catalog or an exception.
    if (!catalog || !catalog->IsCatalogLoaded())
        database.RaiseCatalogReadError();
    return *catalog;
}

// Picks the catalog for a token: the database it names itself, else the one its FROM item names,
// else the default. A column without a database whose item names database D is looked up in D. A
// token with a Reference does not ask for the default; if no name turns up, the current catalog
// serves.
TVODCatalog& TVODCatalogExpr::ResolveCatalog(const TVODExprToken& token) {
    std::string database = token.DatabaseName;
    if (database.empty() && token.Reference && token.Kind != etkTableRef)
        database = token.Reference->DatabaseName;
    else if (database.empty() && !token.Reference)
        GetDefaultDatabaseName(token, database);
    if (!database.empty())
        return CatalogOfDatabase(FindDatabase(database));
    if (!catalog_)
        throw EVODException(voderr::Compile, "The expression belongs to no catalog");
    return *catalog_;
}

PVODExprToken TVODCatalogExpr::Parse() {
    // An earlier pass may have ended inside a USE block and left another catalog current.
    RestoreHomeCatalog();
    TVODExprParser* parser = Config().Parser;
    if (!parser)
        throw EVODException(voderr::Compile, "No SQL parser is installed");
    parser->BeginParse(*this);
    return ParseText(*parser);
}

void TVODCatalogExpr::Validate() {
    RunValidater(false);
}

// Runs one full validation. Tree and state belong to the validater only between BeginValidate and
// the return from here; the keeper then gives it back to an outer validation, if there is one.
void TVODCatalogExpr::RunValidater(bool conditionContext) {
    RestoreHomeCatalog();
    TVODExprValidater* validater = Config().Validater;
    if (!validater)
        throw EVODException(voderr::Compile, "No SQL validater is installed");
    // Declared before BeginValidate and outside the try block, so the state is put back after
    // ReleaseReferences has run in the handler.
    TValidaterStateKeeper keeper(*validater);
    validater->BeginValidate(*this);
    GetExpectedType(validater->ExpectedType, validater->ExpectedSubType);
    validater->ConditionContext = conditionContext;
    // These hold bare pointers to tokens, tables and columns, which may be freed or changed
    // between two validations, so nothing is carried over from the last run.
    resolvedTables_.clear();
    foundColumn_ = {};
    derivedViewMade_ = false;
    try {
        validater->Validate();
    } catch (...) {
        resolvedTables_.clear();
        foundColumn_ = {};
        // Closes what the failed validation had opened, while the validater still works on this
        // expression; the error then goes on to the caller.
        validater->ReleaseReferences();
        throw;
    }
    resolvedTables_.clear();
    foundColumn_ = {};
}

// Undoes the openings of a finished validation by walking the tree with the validater again. It
// starts from the home catalog because the close methods compare databases with the current one. A
// missing validater ends it quietly, whereas RunValidater raises an error.
void TVODCatalogExpr::ReleaseReferences() {
    RestoreHomeCatalog();
    TVODExprValidater* validater = Config().Validater;
    if (!validater)
        return;
    // Releasing a query closes what its validation opened, and only a name
    // qualified by a database opens anything: a query that named none has
    // nothing for the walk over its tree to close. Statements and routines
    // walk always, as leaving their USE blocks changes the current catalog.
    if (!namedDatabase_ && Tree() && Tree()->Kind == etkQuery)
        return;
    // Needed here too: this may be called while the validater is at work on another expression.
    TValidaterStateKeeper keeper(*validater);
    validater->BeginValidate(*this);
    validater->ReleaseReferences();
}

// Makes the database named by the token current; null means the home catalog. The token is
// remembered in opened_ if it caused an opening, which LeaveDatabase looks for.
void TVODCatalogExpr::EnterDatabase(TVODExprToken* token) {
    if (!token) {
        RestoreHomeCatalog();
        return;
    }
    AtToken(token, [&] {
        TVODDatabaseContainer& database = FindDatabase(token->Name);
        if (database.Catalog() != catalog_) {
            // The notification goes out before CatalogOfDatabase, which rejects a catalog that is
            // not loaded. The token is recorded after it, so a failed opening leaves no record to
            // close.
            Config().NotifyOpenDatabase(database);
            opened_.insert(token);
        }
        catalog_ = &CatalogOfDatabase(database);
    });
}

void TVODCatalogExpr::LeaveDatabase(TVODExprToken* token) {
    if (!token) {
        RestoreHomeCatalog();
        return;
    }
    AtToken(token, [&] {
        TVODDatabaseContainer& database = FindDatabase(token->Name);
        // The test must precede the assignment below, as it compares with the catalog that is
        // current until then. A token without a record in opened_ sends no close.
        if (opened_.erase(token) && database.Catalog() != catalog_)
            Config().NotifyCloseDatabase(database);
        catalog_ = &CatalogOfDatabase(database);
    });
}

void TVODCatalogExpr::OpenReferencedDatabase(TVODExprToken* token) {
    if (!token || token->DatabaseName.empty())
        return;
    // Set even if the database turns out to be the current one, and before the search that may
    // fail. ReleaseReferences reads it to decide whether a query's tree needs the walk.
    namedDatabase_ = true;
    TVODDatabaseContainer& database = FindDatabase(token->DatabaseName);
    // The current database is already open, so no notification is sent and no record is made for a
    // later close.
    if (database.Catalog() == catalog_)
        return;
    Config().NotifyOpenDatabase(database);
    opened_.insert(token);
}

void TVODCatalogExpr::CloseReferencedDatabase(TVODExprToken* token) {
    if (!token || token->DatabaseName.empty())
        return;
    TVODDatabaseContainer& database = FindDatabase(token->DatabaseName);
    // The erase takes the token's record away, so a second call for the same token sends no second
    // close.
    if (opened_.erase(token) && database.Catalog() != catalog_)
        Config().NotifyCloseDatabase(database);
}

// Replaces a wildcard with the columns of one FROM item, or of the whole FROM list when tableToken
// is null. On return, position is just past the last item added, so the caller can go on from
// there.
void TVODCatalogExpr::ExpandColumnsWildcard(TVODExprToken* queryToken, TVODExprToken* tableToken,
                                            TVODExprToken* wildcardItem, int32_t& position) {
    TVODExprToken* list = queryToken->Item(eqiSelectList);
    // The wildcard item leaves its list now and is freed at the end, also on
    // errors; the new items take its place.
    PVODExprToken wildcard = list->DeleteItem(position);
    const TVODExprToken* from = queryToken->Item(eqiFrom);
    // Items are compared by address, so a table listed twice in FROM is expanded for the one
    // occurrence that the wildcard names.
    auto expands = [tableToken](const TVODExprToken* reference) {
        return reference && (!tableToken || reference == tableToken);
    };
    // The last table expanded takes the wildcard's own nodes for its last
    // column.
    int32_t lastTable = -1;
    // Found beforehand because the wildcard's nodes can be given away once. For tables A and B and
    // no tableToken this is 1: A gets copies, since the wildcard is still needed as a pattern for
    // B.
    for (int32_t i = 0; from && i < from->ItemCount(); ++i)
        if (expands(from->Item(i)))
            lastTable = i;
    for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
        TVODExprToken* reference = from->Item(i);
        if (!expands(reference))
            continue;
        // Asked per item, as the tables of one FROM list may come from different databases.
        TVODCatalog& catalog = ResolveCatalog(*reference);
        // The FROM item resolved earlier in this validation names the table.
        TVODVirtualTable* table = ResolvedTableOf(*reference, catalog);
        if (!table)
            AtToken(reference, [&] {
                TVODSchema* schema = catalog.ResolveSchema(reference->SchemaName, true);
                table = catalog.FindTableOrView(*schema, reference->Name, nullptr, true, true);
            });
        // ExpandWildcardColumns finds the list through this pointer, and the item was taken out of
        // the list above. The wildcard is still held here on each pass, because it is given away
        // at the last table at the earliest.
        wildcard->Parent = list;
        AtToken(wildcardItem, [&] {
            ExpandWildcardColumns(catalog, *table, position, *wildcard, *reference,
                                  i == lastTable ? &wildcard : nullptr);
        });
    }
}

void TVODCatalogExpr::AddTableColumns(TVODExprToken* tableToken, TVODExprToken* listToken) {
    TVODCatalog& catalog = ResolveCatalog(*tableToken);
    AtToken(tableToken, [&] {
        TVODSchema* schema = catalog.ResolveSchema(tableToken->SchemaName, true);
        TVODVirtualTable* table =
            catalog.FindTableOrView(*schema, tableToken->Name, nullptr, true, true);
        AddCatalogTableColumns(catalog, *table, *tableToken, *listToken);
    });
}

bool TVODCatalogExpr::TableHasColumn(const TVODExprToken& tableToken,
                                     const TVODExprToken& columnToken) {
    TVODCatalog& catalog = ResolveCatalog(tableToken);
    // A FROM item resolved earlier in this validation answers without a
    // second look-up of its names.
    foundColumn_ = {};
    if (columnToken.Kind == etkColumnRef)
        if (TVODVirtualTable* table = ResolvedTableOf(tableToken, catalog)) {
            TVODColumn* column = FindColumn(*LaidOut(table), columnToken.Name, false);
            // Columns of views are not remembered: a view may lay out its columns again before
            // ResolveName uses them, and the pointer would then dangle.
            if (column && !DynamicCastUnlessExactly<TVODView, TVODBaseTable>(table))
                foundColumn_ = {&columnToken, &tableToken, table, column};
            return column != nullptr;
        }
    return CatalogTableHasColumn(catalog, tableToken, columnToken, User);
}

// Resolves one token and stores the result in it. FROM items have to come before the columns that
// refer to them for the remembered tables to help; in another order the names are searched again
// with the same outcome.
void TVODCatalogExpr::ResolveName(TVODExprToken& token, uint8_t kind) {
    if (kind == etkTableRef && token.Code == eclDerivedTable) {
        derivedTables_ = true;
        // Turns off the remembered tables for the rest of this validation: ResolvedTableOf gives
        // null from here on.
        derivedViewMade_ = true;
    }
    // The column found just before serves this resolution alone.
    const TFoundColumn found = std::exchange(foundColumn_, TFoundColumn{});
    AtToken(&token, [&] {
        // A collation belongs to the configuration and not to a database, so no database name is
        // worked out for it.
        TVODCatalog& catalog = kind == etkCollationName ? *catalog_ : ResolveCatalog(token);
        if (kind == etkTableRef && token.Code != eclDerivedTable) {
            TVODVirtualTable* table = ResolveCatalogTable(catalog, token, User);
            if (resolvedTables_.empty())
                resolvedTables_.reserve(8);
            // User and names are stored beside the table so that ResolvedTableOf can tell whether
            // the entry still fits the item.
            resolvedTables_.push_back(
                {&token, &catalog, User, token.SchemaName, token.Name, table});
            return;
        }
        if (kind == etkColumnRef && token.Kind == etkColumnRef && token.Reference)
            if (TVODVirtualTable* table = ResolvedTableOf(*token.Reference, catalog)) {
                // FoundColumnOf may give null, in which case ResolveCatalogColumn searches the
                // table by name.
                ResolveCatalogColumn(catalog, token, *table, FoundColumnOf(found, token, *table));
                return;
            }
        // Only a column that names no table of its query may fall back on
        // the default table: the names are built for it alone, not for each
        // table, routine and column of a FROM list that names them itself.
        std::string schemaName, tableName;
        if ((kind == etkColumnRef || kind == etkTriggerColumn) &&
            !(token.Kind == etkColumnRef && token.Reference)) {
            GetDefaultSchemaName(token, schemaName);
            GetDefaultTableName(token, tableName);
        }
        ResolveCatalogName(catalog, token, kind, tableName, schemaName, GetContextTable(), User);
    });
}

// Gives the table remembered for a FROM item. Null does not mean that the table is missing, just
// that the caller has to search by name.
TVODVirtualTable* TVODCatalogExpr::ResolvedTableOf(const TVODExprToken& item,
                                                   const TVODCatalog& catalog) const {
    if (derivedViewMade_)
        return nullptr;
    // The last resolution of an item counts: an item may be resolved again.
    for (auto at = resolvedTables_.rbegin(); at != resolvedTables_.rend(); ++at)
        if (at->item == &item)
            return at->catalog == &catalog && at->user == User &&
                           at->schemaName == item.SchemaName && at->name == item.Name
                       ? at->table
                       : nullptr;
    return nullptr;
}

TVODColumn* TVODCatalogExpr::FoundColumnOf(const TFoundColumn& found, const TVODExprToken& token,
                                           const TVODVirtualTable& table) {
    // Token, FROM item and table must be the very objects that TableHasColumn saw, so a find
    // cannot serve another column that happens to have the same name.
    if (found.columnToken != &token || found.item != token.Reference || found.table != &table)
        return nullptr;
    const std::string& name = found.column->Name();
    // The token may have been renamed since the find, so the name is checked again. The exact
    // comparison comes first and spares the one that ignores case.
    return name == token.Name || TextEqualCI(name, token.Name) ? found.column : nullptr;
}

void TVODCatalogExpr::ReleaseToken(TVODExprToken& token) {
    // A nonzero ExecValue marks a derived table whose view is still to be released. It is set to 0
    // at the end, so a second release of the token does nothing.
    if (token.Kind != etkTableRef || token.Code != eclDerivedTable || token.ExecValue == 0)
        return;
    // The view was made in the catalog the statement was in: its home, or
    // the one a USE switched to.
    for (TVODCatalog* catalog : {catalog_, homeCatalog_})
        if (catalog && ReleaseDerivedTableView(*catalog, token))
            break;
    token.ExecValue = 0;
}

void TVODCatalogExpr::SetTree(TVODExprToken* token) {
    TVODCompiledExpr::SetTree(token);
    // A copy keeps the views of the derived tables it was copied from.
    derivedTables_ = Tree() != nullptr;
}

void TVODCatalogExpr::FreeTree() {
    TVODCompiledExpr::FreeTree();
    // Lowered after the base class has freed the tree, so the flag still holds while the tokens
    // go.
    derivedTables_ = false;
}

bool TVODCatalogExpr::HasTextIndex(const TVODExprToken& columnToken) {
    bool found = false;
    AtToken(&columnToken, [&] {
        TVODCatalog& catalog = ResolveCatalog(columnToken);
        std::string schemaName, tableName;
        GetDefaultSchemaName(columnToken, schemaName);
        GetDefaultTableName(columnToken, tableName);
        found = CatalogHasTextIndex(catalog, columnToken, User, tableName, schemaName,
                                    GetContextTable());
    });
    return found;
}

void TVODCatalogExpr::TextChanged() {
    TVODCompiledExpr::TextChanged();
    // New text means that the stored definition of the owner differs, so the owner is marked as
    // modified. An expression without an owner has nothing to mark.
    if (owner_)
        owner_->SetModified(true);
}

// Writes the SQL text of a token, or of the whole tree when token is null. Without a builder in
// the configuration the text comes back empty and no error is raised.
void TVODCatalogExpr::BuildText(const TVODExprToken* token, bool planMode, bool withStatistics,
                                bool substituteParams, std::string& text) {
    TVODExprBuilder* builder = Config().Builder;
    text.clear();
    if (!builder)
        return;
    builder->IndentLevel = -1;
    // The builder is shared through the configuration and may still carry the options of the last
    // caller, so they are set anew on each call.
    builder->PlanMode = planMode;
    builder->WithStatistics = withStatistics;
    builder->SubstituteParams = substituteParams;
    const TVODExprToken* root = token ? token : Tree();
    if (StatementText())
        builder->BuildStatement(root);
    else
        builder->BuildExpression(root);
    builder->GetText(text);
    // Leaves no text behind for the next expression that uses the shared builder.
    builder->Clear();
}

// ---- column rules -------------------------------------------------------------

TVODColumnExpr::TVODColumnExpr(TVODColumn& column) : TVODCatalogExpr(&column), column_(column) {
    // Takes the catalog from the column, so the expression can be compiled without a separate
    // SetCatalog call.
    SetCatalog(CatalogOf(column));
}

void TVODColumnExpr::GetDescription(std::string& text) const {
    text = column_.Name() + " " + KindName();
}

std::string TVODColumnExpr::GetDescription() const {
    std::string text;
    GetDescription(text);
    return text;
}

// RunValidater hands these to the validater, so the expression is checked against the type of the
// column that it fills.
void TVODColumnExpr::GetExpectedType(int32_t& dataType, int32_t& subType) const {
    dataType = column_.GetDataType();
    subType = column_.GetSubType();
}

void TVODColumnExpr::GetDefaultSchemaName(const TVODExprToken& token, std::string& name) {
    TVODSchema* schema = OwningSchema(column_);
    // A column without a schema gives an empty name, which ResolveColumnTable takes as the
    // catalog's default schema.
    name = schema ? schema->Name() : std::string();
}

void TVODColumnExpr::GetDefaultTableName(const TVODExprToken& token, std::string& name) {
    TVODVirtualTable* table = OwningTable(column_);
    name = table ? table->Name() : std::string();
}

TVODVirtualTable* TVODColumnExpr::GetContextTable() {
    // Lets unqualified names in the expression find the columns of the column's own table, ahead
    // of any look-up by default names.
    return OwningTable(column_);
}

std::unique_ptr<TVODColumnExpression> TVODColumnExpr::Copy() const {
    std::unique_ptr<TVODColumnExpr> copy = MakeEmpty();
    copy->Assign(*this, true);
    return copy;
}

const TVODValue* TVODColumnExpr::ResultValue() const {
    // The value stays in the tree's root token, so the pointer is good only as long as the tree
    // is. Null means that there is no tree or that the root holds no value.
    return Tree() ? Tree()->Value.get() : nullptr;
}

// Turns a resolved token back into a column of the same table. This works because
// ResolveCatalogColumn stores a base table column's position in ObjectID.
TVODColumn* TVODColumnExpr::ReferencedColumn(const TVODExprToken& token) const {
    // A token with a Reference belongs to a FROM item of a query, so its position counts in
    // another table's list.
    if (token.Reference)
        return nullptr;
    TVODColumns* list = column_.OwnerList();
    // In a list of three columns the positions 0 to 2 are valid; -1 or 3 gives null instead of a
    // wrong column.
    if (!list || token.ObjectID < 0 || token.ObjectID >= list->Count())
        return nullptr;
    return static_cast<TVODColumn*>(list->GetItem(token.ObjectID));
}

TVODConfigObject* TVODColumnExpr::ReferencedFunction(const TVODExprToken& token) const {
    if (token.Code != efnUserFunction || !HomeCatalog())
        return nullptr;
    // User functions are sought in the default schema of the home catalog; an unknown name gives
    // null and no error.
    return HomeCatalog()->DefaultSchema().Functions().FindByName(token.Name, false);
}

// What a generated column reads is kept apart from what its default reads: TVODColumnDefaultExpr
// records into separate lists of the same column.
void TVODGeneratedColumnExpr::AddColumnDependency(const TVODExprToken& token) {
    if (TVODColumn* column = ReferencedColumn(token))
        Column().AddReferencedColumn(*column);
}

void TVODGeneratedColumnExpr::AddFunctionDependency(const TVODExprToken& token) {
    Column().AddReferencedFunction(ReferencedFunction(token));
}

void TVODColumnDefaultExpr::AddColumnDependency(const TVODExprToken& token) {
    if (TVODColumn* column = ReferencedColumn(token))
        Column().AddDefaultReferencedColumn(*column);
}

void TVODColumnDefaultExpr::AddFunctionDependency(const TVODExprToken& token) {
    if (TVODConfigObject* function = ReferencedFunction(token))
        Column().AddDefaultReferencedFunction(*function);
}

// ---- check conditions -----------------------------------------------------------

void TVODCheckExpr::GetDescription(std::string& text) const {
    text = constraint_.Name() + " check constraint expression";
}

void TVODCheckExpr::GetDefaultSchemaName(const TVODExprToken& token, std::string& name) {
    TVODBaseTable* table = constraint_.OwnerTable();
    // A constraint may have no table, in which case both the schema name here and the table name
    // below come out empty.
    TVODSchema* schema = table ? OwningSchema(*table) : nullptr;
    name = schema ? schema->Name() : std::string();
}

void TVODCheckExpr::GetDefaultTableName(const TVODExprToken& token, std::string& name) {
    TVODBaseTable* table = constraint_.OwnerTable();
    name = table ? table->Name() : std::string();
}

TVODVirtualTable* TVODCheckExpr::GetContextTable() {
    return constraint_.OwnerTable();
}

void TVODCheckExpr::AddColumnDependency(const TVODExprToken& token) {
    TVODBaseTable* table = constraint_.OwnerTable();
    // The same rules as in TVODColumnExpr::ReferencedColumn, applied to the table of the
    // constraint: tokens bound to a FROM item and positions outside the column list are passed
    // over.
    if (!table || token.Reference || token.ObjectID < 0 ||
        token.ObjectID >= table->Columns().Count())
        return;
    constraint_.AddReferencedColumn(
        *static_cast<TVODColumn*>(table->Columns().GetItem(token.ObjectID)));
}

void TVODCheckExpr::AddFunctionDependency(const TVODExprToken& token) {
    // User functions are not built yet: resolving one already failed.
}

// ---- the compiler the configuration carries ------------------------------------

std::unique_ptr<TVODCompiledSQL> TVODCatalogSQLCompiler::Compile(TVODConfigObject& owner,
                                                                 TVODStoredSQLKind kind,
                                                                 const std::string& text) {
    // The kind and the class of the owner must agree: a cast to a reference throws std::bad_cast
    // when the owner is of another class.
    if (kind == TVODStoredSQLKind::RoutineBody)
        return CompileRoutineBody(dynamic_cast<TVODRoutine&>(owner), text);
    if (kind == TVODStoredSQLKind::TriggerBody || kind == TVODStoredSQLKind::TriggerCondition)
        return CompileTriggerSQL(dynamic_cast<TVODTrigger&>(owner), kind, text);
    // Takes ownership of any of the expression classes, so an exception from Compile frees the
    // expression, and the caller receives it compiled or not at all. The text has to be set before
    // Compile, which works on it.
    auto compile = [&text](auto expression) {
        expression->SetText(text);
        expression->Compile();
        return std::unique_ptr<TVODCompiledSQL>(std::move(expression));
    };
    if (kind == TVODStoredSQLKind::ViewQuery)
        return compile(std::make_unique<TVODViewDefinitionExpr>(dynamic_cast<TVODView&>(owner)));
    if (kind == TVODStoredSQLKind::CheckCondition) {
        auto& constraint = dynamic_cast<TVODConstraint&>(owner);
        auto expression = std::make_unique<TVODCheckExpr>(constraint);
        // Has to come before compile, which resolves names in this catalog. TVODColumnExpr sets
        // its own in the constructor.
        expression->SetCatalog(CatalogOf(constraint));
        return compile(std::move(expression));
    }
    // The kinds left at this point belong to a column.
    auto& column = dynamic_cast<TVODColumn&>(owner);
    switch (kind) {
        case TVODStoredSQLKind::GeneratedColumn:
            return compile(std::make_unique<TVODGeneratedColumnExpr>(column));
        case TVODStoredSQLKind::ComputedColumn:
            return compile(std::make_unique<TVODComputedColumnExpr>(column));
        // Any kind not named above is compiled as a column default, so a new kind of stored SQL
        // needs its own case before this one.
        default:
            return compile(std::make_unique<TVODColumnDefaultExpr>(column));
    }
}
