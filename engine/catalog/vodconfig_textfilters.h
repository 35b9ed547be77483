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
// Stream forms: the module-backed form (vodconfig_modulebacked.h); a text
// filter puts its FilterType (text: a 4-byte length and the characters)
// before the module name, a word generator has no further fields.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_collection.h"
#include "engine/catalog/vodconfig_modulebacked.h"

class TVODTextFilter : public TVODModuleBackedObject {
public:
    explicit TVODTextFilter(TVODConfigRoot* root);

    std::string GetTypeName() const override { return "text filter"; }
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    int64_t GetMemorySize() const override;
    // The module name comes from GetModule, so a missing module raises 401.
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    // Marks the object modified when the type differs without regard to case.
    void SetFilterType(const std::string& text);
    // The text converted by the module.
    void Filter(const std::string& filterType, const std::string& text, std::string& result);

    const std::string& FilterType() const { return filterType_; }

protected:
    void SaveFieldsBeforeModule(TVODMemoryStream& stream) const override;
    void LoadFieldsBeforeModule(TVODMemoryStream& stream) override;

private:
    std::string filterType_;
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

class TVODWordGenerator : public TVODModuleBackedObject {
public:
    explicit TVODWordGenerator(TVODConfigRoot* root);

    std::string GetTypeName() const override { return "word generator"; }
    // The databases whose text indexes name the generator.
    void FindDependents() override;
    void NotifyRename(const std::string& newName) override;
    void NotifyDrop() override;
    // Empty for the built-in generator (no module); else the module name
    // comes from GetModule, so a missing module raises 401.
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    // The next word of text from position (1-based, advanced by the
    // module); an empty word at the end.
    void GenerateWord(int32_t collation, const std::string& text, bool allowWildcards,
                      std::string& word, int32_t& position);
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
