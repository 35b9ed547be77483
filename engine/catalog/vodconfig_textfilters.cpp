/*
 * Supplies the behaviour of text filters and word generators: copying, comparing, streaming, SQL
 * text and the calls into their modules. The work calls, Filter and GenerateWord, open the module
 * first and then pass it the object's own instance. A filter adds its type to what the
 * module-backed base already compares, copies and stores. A word generator adds no state; instead
 * it passes dependency, rename and drop events to the host's databases.
 */
#include "engine/catalog/vodconfig_textfilters.h"

#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"

// ---- text filters -------------------------------------------------------

TVODTextFilter::TVODTextFilter(TVODConfigRoot* root)
    : TVODModuleBackedObject(root, vodmodule::TextFilter) {}

// A source of another class still goes through the base copy, and filterType_ then keeps its
// present value.
void TVODTextFilter::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODModuleBackedObject::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODTextFilter*>(&source))
        filterType_ = other->filterType_;
}

bool TVODTextFilter::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    if (!TVODModuleBackedObject::IsEqual(other, compareIDs))
        return false;
    // When the other object is not a text filter there is no type to compare, so the base's answer
    // stands.
    const auto* filter = dynamic_cast<const TVODTextFilter*>(&other);
    return !filter || filterType_ == filter->filterType_;
}

// The hook pair must read and write the same fields in the same order, since the module name
// follows straight after.
void TVODTextFilter::SaveFieldsBeforeModule(TVODMemoryStream& stream) const {
    stream.WriteString(filterType_);
}

void TVODTextFilter::LoadFieldsBeforeModule(TVODMemoryStream& stream) {
    stream.ReadString(filterType_, false);
}

int64_t TVODTextFilter::GetMemorySize() const {
    return TVODModuleBackedObject::GetMemorySize() + TextMemorySize(filterType_);
}

std::string TVODTextFilter::GetCreateSQL(bool includeReferences, bool referencesOnly) const {
    return "CREATE TEXT FILTER " + ConfigSQLName(Name()) + "\r\nTYPE " +
           ConfigSQLLiteral(filterType_) + ModuleClause() + ConfigDescriptionLine(Description());
}

std::string TVODTextFilter::GetDropSQL(bool includeReferences, bool referencesOnly) const {
    return "DROP TEXT FILTER " + ConfigSQLName(Name());
}

void TVODTextFilter::SetFilterType(const std::string& text) {
    // The comparison has to come before the assignment. Changing "html" to "HTML" stores the new
    // spelling but does not mark the object modified.
    bool differs = !TextEqualCI(filterType_, text);
    filterType_ = text;
    if (differs)
        SetModified(true);
}

void TVODTextFilter::Filter(const std::string& filterType, const std::string& text,
                            std::string& result) {
    // OpenModule comes first because the instance passed on the next line is the one it opens. The
    // converted text stays with the module until OutputText fetches it, so result is written only
    // after the conversion has returned.
    TVODModule& module = OpenModule();
    module.FilterText(Instance(), filterType, text);
    result = module.OutputText();
}

bool TVODTextFilters::IsDuplicate(const TVODConfigObject& item,
                                  const TVODConfigObject& other) const {
    const auto* a = dynamic_cast<const TVODTextFilter*>(&item);
    const auto* b = dynamic_cast<const TVODTextFilter*>(&other);
    // The filter rule needs two text filters; for anything else the base rule decides. "Doc" for
    // type "HTML" and "doc" for type "PDF" can stand side by side.
    if (!a || !b)
        return TVODConfigObjects::IsDuplicate(item, other);
    return TextEqualCI(a->Name(), b->Name()) && TextEqualCI(a->FilterType(), b->FilterType());
}

void TVODTextFilters::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"Type", Kind::Name, 15, true, false},
                                {"ModuleName", Kind::Name, 255, true, false},
                                {"CreateSQL", Kind::Clob, 0, true, false},
                                {"DropSQL", Kind::Clob, 0, true, false}});
}

TVODTextFilter* TVODTextFilters::FindByFilterType(const std::string& type) const {
    // Filters with different names may share a type, and then the one at the lowest index is
    // found.
    for (int32_t i = 0; i < Count(); ++i) {
        if (TextEqualCI(GetItem(i)->FilterType(), type))
            return GetItem(i);
    }
    return nullptr;
}

// The filters stay in the collection; Filter calls OpenModule on every use, so a closed one can be
// used again.
void TVODTextFilters::CloseAll() {
    for (int32_t i = 0; i < Count(); ++i)
        GetItem(i)->Close();
}

// ---- word generators ----------------------------------------------------

TVODWordGenerator::TVODWordGenerator(TVODConfigRoot* root)
    : TVODModuleBackedObject(root, vodmodule::WordGenerator) {}

void TVODWordGenerator::FindDependents() {
    // Either the host or its database list may be absent, and then there is nobody to ask and the
    // call does nothing. The rename and drop notices below follow the same pattern.
    TVODModuleHost* host = ModuleHostOf(*this);
    if (TVODConfigObjects* databases = host ? host->GetDatabases() : nullptr)
        databases->RegisterIfReferencing(*this);
}

void TVODWordGenerator::NotifyRename(const std::string& newName) {
    TVODModuleHost* host = ModuleHostOf(*this);
    if (TVODConfigObjects* databases = host ? host->GetDatabases() : nullptr)
        databases->UpdateReferenceName(*this, newName);
}

void TVODWordGenerator::NotifyDrop() {
    TVODModuleHost* host = ModuleHostOf(*this);
    if (TVODConfigObjects* databases = host ? host->GetDatabases() : nullptr)
        databases->RemoveReference(*this);
}

std::string TVODWordGenerator::GetCreateSQL(bool includeReferences, bool referencesOnly) const {
    // Tested before ModuleClause is reached, so the built-in generator never gets to the module
    // lookup that raises an error.
    if (ModuleName().empty())
        return {};
    return "CREATE WORD GENERATOR " + ConfigSQLName(Name()) + ModuleClause() +
           ConfigDescriptionLine(Description());
}

std::string TVODWordGenerator::GetDropSQL(bool includeReferences, bool referencesOnly) const {
    return "DROP WORD GENERATOR " + ConfigSQLName(Name());
}

// Both word and position are outputs, and position is also an input: the caller hands the same
// variable back to continue through the text.
void TVODWordGenerator::GenerateWord(int32_t collation, const std::string& text,
                                     bool allowWildcards, std::string& word, int32_t& position) {
    TVODModule& module = OpenModule();
    module.GenerateWord(Instance(), collation, text, allowWildcards, word, position);
}

void TVODWordGenerators::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"ModuleName", Kind::Name, 255, true, false},
                                {"CreateSQL", Kind::Clob, 0, true, false},
                                {"DropSQL", Kind::Clob, 0, true, false}});
}

void TVODWordGenerators::CloseAll() {
    for (int32_t i = 0; i < Count(); ++i)
        GetItem(i)->Close();
}
