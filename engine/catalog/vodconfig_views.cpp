/*
 * Keeps a named query with its flags, compiles it on demand, streams it and writes its CREATE,
 * DROP and ALTER texts. Dependency registration and renaming both compile first, because the lists
 * of IDs they search describe the compiled query. Dropping the compiled form clears those lists
 * too, so the next compile starts from empty ones. Setters mark the view modified when a value
 * really changes, while loading and assigning fill the fields directly. Transient views skip the
 * compile and dependency steps. The list classes at the end create the views and handle name
 * clashes.
 */
#include "engine/catalog/vodconfig_views.h"

#include <algorithm>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_routines.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"

namespace {

std::string Line(const std::string& text) {
    return "\r\n" + text;
}

// The text without its trailing characters of codes 0 to 32.
std::string TrimTrailingControls(const std::string& text) {
    size_t end = text.size();
    // The cast keeps bytes from 128 up, as in UTF-8 letters, out of the trimmed range: where char
    // is signed, byte 195 would read as -61 and be cut off. "SELECT 1 \r\n" becomes "SELECT 1",
    // and a text of nothing but blanks becomes empty.
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(0, end);
}

}  // namespace

void TVODView::SetDefinitionText(const std::string& text) {
    // Setting the same text again returns here, so it does not mark the view as modified.
    if (definition_.Text() == text)
        return;
    definition_.SetText(text);
    SetModified(true);
}

void TVODView::SetWithCheck(bool value) {
    if (withCheck_ == value)
        return;
    withCheck_ = value;
    SetModified(true);
}

void TVODView::SetUpdateable(bool value) {
    if (updateable_ == value)
        return;
    updateable_ = value;
    SetModified(true);
}

void TVODView::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODVirtualTable::Assign(source, copyCompiled);
    // A source that is not a view hands over just the part the base class copies; the query and
    // both flags then stay as they were.
    if (const auto* view = dynamic_cast<const TVODView*>(&source)) {
        definition_.Assign(view->definition_);
        withCheck_ = view->withCheck_;
        updateable_ = view->updateable_;
    }
}

bool TVODView::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* view = dynamic_cast<const TVODView*>(&other);
    return view && TVODVirtualTable::IsEqual(other, compareIDs) && withCheck_ == view->withCheck_ &&
           updateable_ == view->updateable_ && definition_.Equal(view->definition_);
}

void TVODView::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    // The base part comes first and the order below is the stream format, so LoadFromStream must
    // read the same fields in the same order. The brief flag matters to the base part alone: the
    // query and flags are written either way.
    TVODVirtualTable::SaveToStream(stream, brief);
    stream.WriteString(definition_.Text(), 0, false);
    stream.WriteBoolean(withCheck_);
    stream.WriteBoolean(updateable_);
}

void TVODView::LoadFromStream(TVODMemoryStream& stream) {
    TVODVirtualTable::LoadFromStream(stream);
    std::string text;
    stream.ReadString(text, false);
    definition_.SetText(text);
    withCheck_ = stream.ReadBoolean();
    updateable_ = stream.ReadBoolean();
    // A catalog loaded again over this view (another session changed it)
    // may have changed the tables the query reads while its text stayed:
    // the query compiles again when next used, laying out the columns.
    if (!IsTransient()) {
        definition_.Uncompile();
        // The Add methods append and never remove, so IDs from the former query would otherwise
        // outlive it and keep counting as references.
        ClearReferenceLists();
    }
}

void TVODView::Compile() {
    TVODVirtualTable::Compile();
    // Returning when the query is already compiled lets callers ask for a compile whenever they
    // need the reference lists.
    if (IsTransient() || definition_.IsCompiled())
        return;
    definition_.Compile(*this);
}

void TVODView::AddReferencedTable(int32_t id) {
    // A query may name one table several times; each ID is kept once, in order of first use, so 7,
    // 9, 7 leaves 7, 9.
    for (int32_t known : referencedTables_)
        if (known == id)
            return;
    referencedTables_.push_back(id);
}

void TVODView::AddReferencedFunction(int32_t id) {
    if (std::find(referencedFunctions_.begin(), referencedFunctions_.end(), id) ==
        referencedFunctions_.end())
        referencedFunctions_.push_back(id);
}

void TVODView::RegisterIfReferencing(TVODConfigObject& object) {
    TVODVirtualTable::RegisterIfReferencing(object);
    const bool table = dynamic_cast<TVODVirtualTable*>(&object) != nullptr;
    // The lists hold bare ID numbers, so an object of another root or catalog has to be turned
    // away before the search, or an equal number there would count as a reference. The view is
    // also kept from becoming its own dependent.
    if (IsTransient() || &object == this || (!table && !dynamic_cast<TVODFunction*>(&object)) ||
        object.Root() != Root() || CatalogOf(object) != CatalogOf(*this))
        return;
    Compile();
    const std::vector<int32_t>& referenced = table ? referencedTables_ : referencedFunctions_;
    if (std::find(referenced.begin(), referenced.end(), object.ID()) != referenced.end())
        object.GetDependents().Add(this);
}

void TVODView::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    TVODVirtualTable::UpdateReferenceName(object, newName);
    if (IsTransient() || &object == this || !dynamic_cast<TVODVirtualTable*>(&object) ||
        object.Root() != Root() || CatalogOf(object) != CatalogOf(*this))
        return;
    // The columns name where their values come from ("Table.Column", with
    // the schema first outside the default schema); a query compiled again
    // keeps a layout that still matches, so the paths follow the rename.
    TVODSchema* schema = OwningSchema(object);
    TVODCatalog* catalog = CatalogOf(object);
    const std::string schemaPrefix =
        schema && catalog && schema != &catalog->DefaultSchema() ? schema->Name() + "." : "";
    // GetName must still return the old name here, so this runs before the object takes the new
    // one. The closing dot stops "Orders" from matching "OrdersOld.Total". With Orders renamed to
    // Sales, "Orders.Total" becomes "Sales.Total", and outside the default schema
    // "Shop.Orders.Total" becomes "Shop.Sales.Total".
    const std::string oldPrefix = schemaPrefix + object.GetName() + ".";
    for (int32_t i = 0; i < Columns().Count(); ++i) {
        auto* column = static_cast<TVODColumn*>(Columns().GetItem(i));
        const std::string& path = column->SourcePath();
        if (path.size() > oldPrefix.size() &&
            TextEqualCI(std::string_view(path).substr(0, oldPrefix.size()), oldPrefix))
            column->SetSourcePath(schemaPrefix + newName + "." + path.substr(oldPrefix.size()));
    }
    try {
        // Fills the table list searched below. If it throws, the column paths changed above keep
        // their new names.
        Compile();
    } catch (const EVODException&) {
        // A query that no longer compiles is left as written: the view
        // reports its error when it is next used, and the rename of what
        // it may have read goes on.
        return;
    }
    if (std::find(referencedTables_.begin(), referencedTables_.end(), object.ID()) ==
        referencedTables_.end())
        return;
    auto* compiled = const_cast<TVODCompiledSQL*>(definition_.Compiled());
    // Without a compiled form the text is empty, and an empty text leaves the stored query as it
    // is.
    const std::string text =
        compiled ? compiled->TextWithRenamedTables(object.GetName(), newName) : std::string();
    if (!text.empty())
        SetDefinitionText(text);
}

void TVODView::Uncompile() {
    TVODVirtualTable::Uncompile();
    if (!IsTransient()) {
        definition_.Uncompile();
        ClearReferenceLists();
    }
}

std::string TVODView::BuildDefinition(bool includeExtras) const {
    std::string text =
        "VIEW " + ConfigSQLName(Name()) + " AS\r\n" + TrimTrailingControls(definition_.Text());
    if (!includeExtras)
        return text;
    if (withCheck_)
        text += Line("WITH CHECK OPTION");
    text += ConfigDescriptionLine(Description());
    text += Line("VERSION " + DecimalToText(2, ObjectVersion()));
    if (!Attributes().empty())
        text += Line("ATTRIBUTES " + ConfigSQLLiteral(TrimTrailingBlanks(Attributes())));
    return text;
}

std::string TVODView::GetCreateSQL(bool, bool) const {
    return "CREATE " + BuildDefinition(true);
}

std::string TVODView::GetDropSQL(bool, bool) const {
    return "DROP VIEW " + ConfigSQLName(Name());
}

void TVODView::PrepareSQL(int32_t kind, TVODConfigObject* other, char) {
    // Cleared first, so that an ALTER with nothing to change leaves an empty text and not the
    // statement of an earlier call.
    preparedSQL_.clear();
    if (kind == vodsql::Create) {
        preparedSQL_ = GetCreateSQL(true, false);
        return;
    }
    if (kind == vodsql::Drop) {
        preparedSQL_ = GetDropSQL(true, false);
        return;
    }
    const auto* target = dynamic_cast<const TVODView*>(other);
    // The statement turns this view into target, so name, query and clause values all come from
    // target. IDs are left out of the comparison.
    if (!target || IsEqual(*target, false))
        return;
    preparedSQL_ = "ALTER " + target->BuildDefinition(false);
    // ALTER lists a clause just where the two views differ, so an option that was switched off has
    // to be spelled out as WITHOUT.
    if (withCheck_ != target->withCheck_)
        preparedSQL_ += Line(target->withCheck_ ? "WITH CHECK OPTION" : "WITHOUT CHECK OPTION");
    if (Description() != target->Description())
        preparedSQL_ +=
            Line("DESCRIPTION " + ConfigSQLLiteral(TrimTrailingControls(target->Description())));
    if (ObjectVersion() != target->ObjectVersion())
        preparedSQL_ += Line("VERSION " + DecimalToText(2, target->ObjectVersion()));
    // Attributes that became empty still get a clause here, whereas BuildDefinition leaves empty
    // ones out.
    if (Attributes() != target->Attributes())
        preparedSQL_ +=
            Line("ATTRIBUTES " + ConfigSQLLiteral(TrimTrailingControls(target->Attributes())));
}

// ---- the view lists of a schema ---------------------------------------------------------

std::unique_ptr<TVODConfigObject> TVODViews::CreateItem() {
    return std::make_unique<TVODView>(Root(), Catalog());
}

std::unique_ptr<TVODConfigObject> TVODViews::CreateOwnedItem(TVODUser* owner) {
    return std::make_unique<TVODView>(Root(), Catalog(), owner);
}

void TVODViews::CheckDuplicate(const TVODConfigObject& item) const {
    // Inside a schema the schema itself decides whether the name is free, and it is told which
    // list is asking; without one, the base class check applies.
    if (auto* schema = dynamic_cast<TVODSchema*>(Parent()))
        schema->CheckTableName(*this, item);
    else
        TVODPrivilegedCatalogObjects::CheckDuplicate(item);
}

std::unique_ptr<TVODConfigObject> TVODTemporaryViews::CreateItem() {
    // The same class as in the ordinary view list, with the same arguments; the methods above tell
    // the two uses apart through IsTransient.
    return std::make_unique<TVODView>(Root(), Catalog());
}

std::unique_ptr<TVODConfigObject> TVODTemporaryViews::CreateOwnedItem(TVODUser* owner) {
    return std::make_unique<TVODView>(Root(), Catalog(), owner);
}

void TVODTemporaryViews::RaiseAlreadyExists(const TVODConfigObject& item) const {
    // The type name in the message follows the item: "derived table" for a transient view,
    // otherwise "view".
    RaiseVODError(voderr::AlreadyExists, voderr::AlreadyExistsMsg,
                  {item.GetTypeName(), item.StoredName()});
}
