#pragma once
// TbrixEngineCatalog: the generator's catalog over the engine. Its own
// query component runs each statement on the session and database the
// definitions name (SessionName, DatabaseName) and answers the result's
// columns and rows as text. The visual generator owns one, connected by
// ApplyDefinitionsConnection; the program gives the lookup forms another
// (CreateBrixLookupData over it).

#include <memory>
#include <string>

#include "querygen/brixcore.h"

class TVODQuery;

class TbrixEngineCatalog : public TbrixCatalog {
public:
    TbrixEngineCatalog();
    ~TbrixEngineCatalog() override;

    // Closes and unprepares the query and gives it the session and
    // database names; nothing is opened until the next statement.
    void SetConnection(const std::string& SessionName, const std::string& DatabaseName);
    // Runs sql; a statement that returns a result answers its rows (every
    // value as the field's text, NULL as empty text), any other answers no
    // columns. The query is closed again before the answer returns. Engine
    // errors reach the caller as EVODError.
    TbrixQueryResult Execute(const TStrings& sql) override;

    TVODQuery& Query() const { return *query_; }

private:
    std::unique_ptr<TVODQuery> query_;
};
