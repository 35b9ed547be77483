#pragma once
// A view: a named query of a schema that reads like a table. The same class
// serves the transient views the query machinery makes for derived tables
// (sub-queries in FROM), which live in the schema's temporary-view list
// and never reach the catalog file.

#include <string>

#include "engine/catalog/vodconfig_schemaobj.h"

class TVODView : public TVODVirtualTable {
public:
    using TVODVirtualTable::TVODVirtualTable;

    std::string GetTypeName() const override {
        return IsTransient() ? "derived table" : "view";
    }

    // The query text, as written after AS.
    const std::string& DefinitionText() const { return definitionText_; }
    void SetDefinitionText(const std::string& text) { definitionText_ = text; }

    bool WithCheck() const { return withCheck_; }
    void SetWithCheck(bool value);
    bool Updateable() const { return updateable_; }
    void SetUpdateable(bool value);

private:
    std::string definitionText_;
    bool withCheck_ = false;
    bool updateable_ = false;
};
