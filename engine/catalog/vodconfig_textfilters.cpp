#include "engine/catalog/vodconfig_textfilters.h"

#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"

// ---- text filters -------------------------------------------------------

TVODTextFilter::TVODTextFilter(TVODConfigRoot* root)
    : TVODConfigObject(root), link_(*this, vodmodule::TextFilter) {}

TVODTextFilter::~TVODTextFilter() {
    // The filter goes whatever the module answers.
    try {
        Close();
    } catch (...) {
    }
}

void TVODTextFilter::ResetReferences() {
    TVODConfigObject::ResetReferences();
    link_.ResetModule();
}

void TVODTextFilter::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODConfigObject::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODTextFilter*>(&source)) {
        filterType_ = other->filterType_;
        link_.StoreModuleName(other->ModuleName());
    }
}

bool TVODTextFilter::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    if (!TVODConfigObject::IsEqual(other, compareIDs))
        return false;
    const auto* filter = dynamic_cast<const TVODTextFilter*>(&other);
    return !filter ||
           (filterType_ == filter->filterType_ && TextEqualCI(ModuleName(), filter->ModuleName()));
}

void TVODTextFilter::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODConfigObject::SaveToStream(stream, brief);
    stream.WriteString(filterType_);
    stream.WriteString(ModuleName());
}

void TVODTextFilter::LoadFromStream(TVODMemoryStream& stream) {
    TVODConfigObject::LoadFromStream(stream);
    stream.ReadString(filterType_, false);
    std::string moduleName;
    stream.ReadString(moduleName, false);
    link_.StoreModuleName(moduleName);
}

void TVODTextFilter::RegisterIfReferencing(TVODConfigObject& object) {
    if (link_.Names(object))
        object.GetDependents().Add(this);
}

void TVODTextFilter::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    if (!link_.Names(object))
        return;
    link_.StoreModuleName(newName);
    SetModified(true);
}

int64_t TVODTextFilter::GetMemorySize() const {
    return TVODConfigObject::GetMemorySize() + TextMemorySize(filterType_) +
           TextMemorySize(ModuleName());
}

std::string TVODTextFilter::GetCreateSQL(bool includeReferences, bool referencesOnly) const {
    return "CREATE TEXT FILTER " + ConfigSQLName(Name()) + "\r\nTYPE " +
           ConfigSQLLiteral(filterType_) + "\r\nMODULE " + ConfigSQLName(GetModule()->Name()) +
           ConfigDescriptionLine(Description());
}

std::string TVODTextFilter::GetDropSQL(bool includeReferences, bool referencesOnly) const {
    return "DROP TEXT FILTER " + ConfigSQLName(Name());
}

void TVODTextFilter::SetFilterType(const std::string& text) {
    bool differs = !TextEqualCI(filterType_, text);
    filterType_ = text;
    if (differs)
        SetModified(true);
}

void TVODTextFilter::Filter(const std::string& filterType, const std::string& text,
                            std::string& result) {
    TVODModule& module = link_.Open();
    module.FilterText(link_.Instance(), filterType, text);
    result = module.OutputText();
}

bool TVODTextFilters::IsDuplicate(const TVODConfigObject& item,
                                  const TVODConfigObject& other) const {
    const auto* a = dynamic_cast<const TVODTextFilter*>(&item);
    const auto* b = dynamic_cast<const TVODTextFilter*>(&other);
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
    for (int32_t i = 0; i < Count(); ++i) {
        if (TextEqualCI(GetItem(i)->FilterType(), type))
            return GetItem(i);
    }
    return nullptr;
}

void TVODTextFilters::CloseAll() {
    for (int32_t i = 0; i < Count(); ++i)
        GetItem(i)->Close();
}

// ---- word generators ----------------------------------------------------

TVODWordGenerator::TVODWordGenerator(TVODConfigRoot* root)
    : TVODConfigObject(root), link_(*this, vodmodule::WordGenerator) {}

TVODWordGenerator::~TVODWordGenerator() {
    // The generator goes whatever the module answers.
    try {
        Close();
    } catch (...) {
    }
}

void TVODWordGenerator::ResetReferences() {
    TVODConfigObject::ResetReferences();
    link_.ResetModule();
}

void TVODWordGenerator::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODConfigObject::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODWordGenerator*>(&source))
        link_.StoreModuleName(other->ModuleName());
}

bool TVODWordGenerator::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    if (!TVODConfigObject::IsEqual(other, compareIDs))
        return false;
    const auto* generator = dynamic_cast<const TVODWordGenerator*>(&other);
    return !generator || TextEqualCI(ModuleName(), generator->ModuleName());
}

void TVODWordGenerator::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODConfigObject::SaveToStream(stream, brief);
    stream.WriteString(ModuleName());
}

void TVODWordGenerator::LoadFromStream(TVODMemoryStream& stream) {
    TVODConfigObject::LoadFromStream(stream);
    std::string moduleName;
    stream.ReadString(moduleName, false);
    link_.StoreModuleName(moduleName);
}

void TVODWordGenerator::RegisterIfReferencing(TVODConfigObject& object) {
    if (link_.Names(object))
        object.GetDependents().Add(this);
}

void TVODWordGenerator::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    if (!link_.Names(object))
        return;
    link_.StoreModuleName(newName);
    SetModified(true);
}

void TVODWordGenerator::FindDependents() {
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

int64_t TVODWordGenerator::GetMemorySize() const {
    return TVODConfigObject::GetMemorySize() + TextMemorySize(ModuleName());
}

std::string TVODWordGenerator::GetCreateSQL(bool includeReferences, bool referencesOnly) const {
    if (ModuleName().empty())
        return {};
    return "CREATE WORD GENERATOR " + ConfigSQLName(Name()) + "\r\nMODULE " +
           ConfigSQLName(GetModule()->Name()) + ConfigDescriptionLine(Description());
}

std::string TVODWordGenerator::GetDropSQL(bool includeReferences, bool referencesOnly) const {
    return "DROP WORD GENERATOR " + ConfigSQLName(Name());
}

void TVODWordGenerator::GenerateWord(int32_t collation, const std::string& text,
                                     bool allowWildcards, std::string& word, int32_t& position) {
    TVODModule& module = link_.Open();
    module.GenerateWord(link_.Instance(), collation, text, allowWildcards, word, position);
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
