#pragma once
// What the IMPORT TABLE and EXPORT TABLE handlers ask of the session and of
// the database the table lives in; the session manager and the database
// manager implement it.

#include <string>

class TVODEvalDatabase;
struct TVODTextFileOptions;

class TVODTransferStatementSession {
public:
    virtual ~TVODTransferStatementSession() = default;
    // Opens a database of the session (shared) for one statement; the
    // statement closes it through TVODEvalDatabase::Close.
    virtual TVODEvalDatabase& OpenStatementDatabase(const std::string& name) = 0;
};

class TVODTransferStatementDatabase {
public:
    virtual ~TVODTransferStatementDatabase() = default;
    // Rows of the table from (to) the file of the store, as options say;
    // False when stopped through progress.
    virtual bool ImportTable(const std::string& schema, const std::string& tableName,
                             const std::string& fileName, const std::string& storeName,
                             const TVODTextFileOptions& options) = 0;
    virtual bool ExportTable(const std::string& schema, const std::string& tableName,
                             const std::string& fileName, const std::string& storeName,
                             const TVODTextFileOptions& options) = 0;
};
