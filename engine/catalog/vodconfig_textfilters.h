#pragma once
// Text filters and word generators: the configuration objects through
// which modules take part in text indexing. A text filter
// (TVODTextFilter) turns the raw text of a value of its filter type (a
// document format, say) into plain text before words are taken from it; a
// word generator (TVODWordGenerator) takes the words out of a text in
// place of the built-in splitter. Each names its module, opens one
// instance of it on first use and holds it until closed or freed. The
// built-in word generator "Default" has no module and stands for the
// built-in splitter.
//
// Stream forms, after the base form (texts as a 4-byte length and the
// characters; the brief form carries the same fields after the brief base
// form):
//   text filter     FilterType text, ModuleName text
//   word generator  ModuleName text

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_collection.h"
#include "engine/catalog/vodconfig_modules.h"

class TVODTextFilter : public TVODConfigObject {
public:
    explicit TVODTextFilter(TVODConfigRoot* root);
    // Closes the filter first; a failure to close is not raised from here.
    ~TVODTextFilter() override;

    std::string GetTypeName() const override { return "text filter"; }
    void ResetReferences() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    int64_t GetMemorySize() const override;
    // The module name comes from GetModule, so a missing module raises 401.
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    // Marks the object modified when the type differs without regard to case.
    void SetFilterType(const std::string& text);
    TVODModule* GetModule() const { return link_.GetModule(); }
    void SetModule(TVODModule* module) { link_.SetModule(module); }
    // Loads the module for text filters and opens an instance, unless open.
    void Open() { link_.Open(); }
    void Close() { link_.Close(); }
    // The text converted by the module.
    void Filter(const std::string& filterType, const std::string& text, std::string& result);

    const std::string& FilterType() const { return filterType_; }
    const std::string& ModuleName() const { return link_.ModuleName(); }
    bool IsOpen() const { return link_.IsOpen(); }
    TVODModuleHandle Instance() const { return link_.Instance(); }

private:
    std::string filterType_;
    TVODModuleLink link_;
};

class TVODTextFilters : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;

    std::string GetTypeName() const override { return "text filter"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODTextFilter>(Root());
    }
    // A filter duplicates another only with the same name and the same
    // filter type (both without regard to case).
    bool IsDuplicate(const TVODConfigObject& item, const TVODConfigObject& other) const override;
    std::string GetSystemTableName() const override { return "TextFilters"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;

    TVODTextFilter* GetItem(int32_t index) const {
        return static_cast<TVODTextFilter*>(TVODConfigObjects::GetItem(index));
    }
    // The first filter of the type (without regard to case); null when none.
    TVODTextFilter* FindByFilterType(const std::string& type) const;
    void CloseAll();
};

class TVODWordGenerator : public TVODConfigObject {
public:
    explicit TVODWordGenerator(TVODConfigRoot* root);
    // Closes the generator first; a failure to close is not raised from here.
    ~TVODWordGenerator() override;

    std::string GetTypeName() const override { return "word generator"; }
    void ResetReferences() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    // The databases whose text indexes name the generator.
    void FindDependents() override;
    void NotifyRename(const std::string& newName) override;
    void NotifyDrop() override;
    int64_t GetMemorySize() const override;
    // Empty for the built-in generator (no module); else the module name
    // comes from GetModule, so a missing module raises 401.
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    TVODModule* GetModule() const { return link_.GetModule(); }
    void SetModule(TVODModule* module) { link_.SetModule(module); }
    void Open() { link_.Open(); }
    void Close() { link_.Close(); }
    // The next word of text from position (1-based, advanced by the
    // module); an empty word at the end.
    void GenerateWord(int32_t collation, const std::string& text, bool allowWildcards,
                      std::string& word, int32_t& position);

    const std::string& ModuleName() const { return link_.ModuleName(); }
    bool IsOpen() const { return link_.IsOpen(); }
    TVODModuleHandle Instance() const { return link_.Instance(); }

private:
    TVODModuleLink link_;
};

class TVODWordGenerators : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;

    std::string GetTypeName() const override { return "word generator"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODWordGenerator>(Root());
    }
    std::string GetSystemTableName() const override { return "WordGenerators"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;

    TVODWordGenerator* GetItem(int32_t index) const {
        return static_cast<TVODWordGenerator*>(TVODConfigObjects::GetItem(index));
    }
    void CloseAll();
};
