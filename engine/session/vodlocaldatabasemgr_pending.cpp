// The table and index definitions and table cursors of the database manager
// wait for the table manager: until it exists they raise error 900.

#include "engine/foundation/voderror.h"
#include "engine/session/vodlocaldatabasemgr.h"

namespace {

// Answers the table and index operations of the database manager without touching a table. Those
// that would open, create, alter, drop or empty something raise a statement error through one
// helper, which is given the name of the SQL statement to put in the message. The cancel
// operations and the clean-up of temporary tables return quietly instead, so code that tidies up
// after such an error does not raise a second one. The helper does not return, which is why the
// functions with a result need no return statement.
[[noreturn]] void RaiseNotAvailable(const char* what) {
    RaiseVODError(voderr::Statement, voderr::StatementMsg,
                  {"0", "0", std::string(what) + " is not available yet"});
}

}  // namespace

TVODCursor* TVODLocalDatabaseManager::OpenTable(const std::string&, const std::string&, bool,
                                                bool) {
    RaiseNotAvailable("OPEN TABLE");
}
TVODSchemaObjectManager& TVODLocalDatabaseManager::OpenSchemaObjectManager(const std::string&,
                                                                           const std::string&,
                                                                           bool) {
    RaiseNotAvailable("OPEN TABLE");
}
TVODBaseTable* TVODLocalDatabaseManager::BeginCreateTable(const std::string&) {
    RaiseNotAvailable("CREATE TABLE");
}
void TVODLocalDatabaseManager::EndCreateTable(TVODBaseTable*) {
    RaiseNotAvailable("CREATE TABLE");
}
// Nothing can be pending here, because BeginCreateTable raises before it hands out a table. An
// empty body lets an error path call this and still pass on the first error.
void TVODLocalDatabaseManager::CancelCreateTable(TVODBaseTable*) {}
TVODBaseTable* TVODLocalDatabaseManager::BeginCreateTemporaryTable(const std::string&, bool) {
    RaiseNotAvailable("CREATE TEMPORARY TABLE");
}
void TVODLocalDatabaseManager::EndCreateTemporaryTable(TVODBaseTable*) {
    RaiseNotAvailable("CREATE TEMPORARY TABLE");
}
void TVODLocalDatabaseManager::CancelCreateTemporaryTable(TVODBaseTable*) {}
// The caller's pointer is cleared through the reference, so a second discard or a later test sees
// null. The object itself is not deleted here.
void TVODLocalDatabaseManager::DiscardTemporaryTable(TVODBaseTable*& table) {
    table = nullptr;
}
// Does nothing and raises nothing: BeginCreateTemporaryTable hands out no table, so there is none
// to drop.
void TVODLocalDatabaseManager::DropTemporaryTables() {}
void TVODLocalDatabaseManager::DropTable(const std::string&) {
    RaiseNotAvailable("DROP TABLE");
}
void TVODLocalDatabaseManager::EmptyTable(const std::string&, bool) {
    RaiseNotAvailable("EMPTY TABLE");
}
TVODIndex* TVODLocalDatabaseManager::BeginCreateIndex(const std::string&, TVODBaseTable*&,
                                                      const std::string&) {
    RaiseNotAvailable("CREATE INDEX");
}
void TVODLocalDatabaseManager::EndCreateIndex(TVODBaseTable*, TVODIndex*) {
    RaiseNotAvailable("CREATE INDEX");
}
void TVODLocalDatabaseManager::CancelCreateIndex(TVODBaseTable*, TVODIndex*) {}
TVODIndex* TVODLocalDatabaseManager::BeginAlterIndex(const std::string&, TVODBaseTable*&,
                                                     const std::string&) {
    RaiseNotAvailable("ALTER INDEX");
}
void TVODLocalDatabaseManager::EndAlterIndex(TVODBaseTable*, TVODIndex*) {
    RaiseNotAvailable("ALTER INDEX");
}
void TVODLocalDatabaseManager::CancelAlterIndex(TVODBaseTable*, TVODIndex*) {}
void TVODLocalDatabaseManager::DropIndex(const std::string&, const std::string&) {
    RaiseNotAvailable("DROP INDEX");
}
