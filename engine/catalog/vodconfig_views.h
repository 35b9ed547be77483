#pragma once
// A view: a named query of a schema that reads like a table. Its query is
// stored SQL compiled by the SQL language, which also lays out the view's
// columns: an updatable view (a query its one base table can answer
// directly) takes its columns from that table, any other view the columns
// of the query's result. The same class serves the transient views the
// query machinery makes for derived tables (queries in FROM), which live in
// the schema's temporary-view list and never reach the catalog file.
//
// Stream form, after the virtual table's: the query text (4-byte length
// prefix), WithCheck (1 byte), Updateable (1 byte).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_schemaobj.h"

class TVODView : public TVODVirtualTable {
public:
    using TVODVirtualTable::TVODVirtualTable;

    std::string GetTypeName() const override { return IsTransient() ? "derived table" : "view"; }
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    // Compiles the query (which settles the columns and Updateable); a
    // derived table's query belongs to its statement and is not compiled.
    void Compile() override;
    // A table or view whose ID the query reads, or a function it calls, gets
    // this view as dependent.
    void RegisterIfReferencing(TVODConfigObject& object) override;
    // A table or view the query reads that takes newName: the query text
    // names it so.
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    void Uncompile() override;
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;
    // Create: the CREATE text; Drop: the DROP text; Alter: nothing when
    // other equals this view, else "ALTER", other's definition and the
    // clauses in which other differs.
    void PrepareSQL(int32_t kind, TVODConfigObject* other, char separator) override;
    std::string GetAlterSQL() const override { return preparedSQL_; }

    // "VIEW", the quoted name, " AS", CR LF and the query; with extras the
    // CHECK OPTION, DESCRIPTION, VERSION and ATTRIBUTES lines.
    std::string BuildDefinition(bool includeExtras) const;

    // The query text, as written after AS.
    const std::string& DefinitionText() const { return definition_.Text(); }
    void SetDefinitionText(const std::string& text);
    const TVODCompiledSQL* CompiledDefinition() const { return definition_.Compiled(); }

    // The IDs of the tables and views the compiled query reads.
    void AddReferencedTable(int32_t id);
    // The IDs of the user functions the compiled query calls.
    void AddReferencedFunction(int32_t id);
    void ClearReferenceLists() {
        referencedTables_.clear();
        referencedFunctions_.clear();
    }
    const std::vector<int32_t>& ReferencedTables() const { return referencedTables_; }

    bool WithCheck() const { return withCheck_; }
    void SetWithCheck(bool value);
    bool Updateable() const { return updateable_; }
    void SetUpdateable(bool value);

private:
    TVODStoredSQL definition_{TVODStoredSQLKind::ViewQuery};
    std::vector<int32_t> referencedTables_;
    std::vector<int32_t> referencedFunctions_;
    std::string preparedSQL_;
    bool withCheck_ = false;
    bool updateable_ = false;
};
