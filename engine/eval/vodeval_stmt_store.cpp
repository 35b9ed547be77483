// The store and store-file statement handlers.

#include "engine/eval/vodeval_stmt_store.h"

#include <algorithm>

#include "engine/catalog/vodconfig_stores.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/storage/vodenginemgr.h"

namespace vodstmthandler {

namespace {

// The items of CREATE and ALTER STORE.
enum StoreItem : int32_t {
    kName = 0,
    // The presence of this item decides the kind of store. When it is written, items 2 to 13 are
    // not read at all.
    kLocalPath = 1,
    kAddress = 2,
    kHost = 3,
    kPort = 4,
    kService = 5,
    kUser = 6,
    kPassword = 7,
    kRemoteStore = 8,
    kSignature = 9,
    kEncryptionPassword = 10,
    kCompression = 11,
    kTimeout = 12,
    kPing = 13,
    kDescription = 14,
    kAttributes = 15,
};

// A shorter written interval is raised to this value rather than refused.
constexpr int32_t kSmallestPingInterval = 30;

// AS LOCAL PATH sets the path; AS REMOTE restates the whole remote
// definition, with the defaults for the clauses not written.
void ApplyStoreClauses(TVODLocalExprEvaluator& evaluator, TVODStatementStoreSession& session,
                       TVODExprToken& statement, TVODStore& store) {
    // The local branch sets only the type, the reserved flag and the path; address, password and
    // the other remote settings stay as they were on the store.
    if (TVODExprToken* path = statement.Item(kLocalPath)) {
        store.SetStoreType(vodstore::Local);
        store.SetReservedFlag(false);
        store.SetPath(TextOf(evaluator, *path));
    } else {
        store.SetStoreType(vodstore::Remote);
        // Address and host exclude each other: setting one empties the other, and the address wins
        // if both are written. With neither written, both keep their values.
        if (TVODExprToken* address = statement.Item(kAddress)) {
            store.SetAddress(TextOf(evaluator, *address));
            store.SetHost(std::string());
        } else if (TVODExprToken* host = statement.Item(kHost)) {
            store.SetHost(TextOf(evaluator, *host));
            store.SetAddress(std::string());
        }
        // Port and service follow the same pattern. A written port empties the service, a written
        // service sets the port to 0, and with neither written nothing changes.
        if (TVODExprToken* port = statement.Item(kPort)) {
            store.SetPort(IntegerOf(evaluator, *port));
            store.SetService(std::string());
        } else if (TVODExprToken* service = statement.Item(kService)) {
            store.SetService(TextOf(evaluator, *service));
            store.SetPort(0);
        }
        // ItemName answers an empty string for a missing item, so leaving out the user clears it.
        // The password below is different: it is set only when written.
        store.SetUserName(ItemName(statement, kUser));
        if (TVODExprToken* password = statement.Item(kPassword))
            store.SetPassword(TextOf(evaluator, *password));
        store.SetRemoteStore(ItemName(statement, kRemoteStore));
        TVODExprToken* signature = statement.Item(kSignature);
        store.SetSignature(signature ? TextOf(evaluator, *signature)
                                     : session.GetDefaultStoreSignature());
        // The flag and the password change together. Without the clause the store goes back to
        // unencrypted with the default password, so an ALTER that omits it drops a password set
        // earlier.
        if (TVODExprToken* encryption = statement.Item(kEncryptionPassword)) {
            store.SetEncrypted(true);
            store.SetEncryptionPassword(TextOf(evaluator, *encryption));
        } else {
            store.SetEncrypted(false);
            store.SetEncryptionPassword(kVODDefaultEncryptionPassword);
        }
        // The default here is the store's own constant, not kDefaultCompression further down,
        // which belongs to BACKUP.
        TVODExprToken* compression = statement.Item(kCompression);
        store.SetCompression(compression ? IntegerOf(evaluator, *compression)
                                         : vodstore::DefaultCompression);
        TVODExprToken* timeout = statement.Item(kTimeout);
        store.SetTimeout(timeout ? IntegerOf(evaluator, *timeout) : vodstore::DefaultTimeout);
        if (TVODExprToken* ping = statement.Item(kPing)) {
            store.SetPing(true);
            // A written 10 becomes 30, while 45 stays 45.
            store.SetPingInterval(std::max(IntegerOf(evaluator, *ping), kSmallestPingInterval));
        } else {
            store.SetPing(false);
            store.SetPingInterval(vodstore::DefaultPingInterval);
        }
    }
    // Both kinds of store come through here. An unwritten description or attributes clause leaves
    // the present value.
    if (TVODExprToken* description = statement.Item(kDescription))
        store.SetDescription(TextOf(evaluator, *description));
    if (TVODExprToken* attributes = statement.Item(kAttributes))
        store.SetAttributes(TextOf(evaluator, *attributes));
}

// The level BACKUP DATABASE uses when no COMPRESSION is written. CREATE and ALTER STORE do not use
// it.
constexpr int32_t kDefaultCompression = 6;

}  // namespace

// Answers a reference into the statement, valid only while that token lives. The static empty
// string gives a missing item something lasting to refer to, so callers need no null test.
const std::string& ItemName(const TVODExprToken& statement, int32_t item) {
    static const std::string kNone;
    const TVODExprToken* name = statement.Item(item);
    return name ? name->Name : kNone;
}

// The names of a TABLES clause, and the list as the log shows it.
std::vector<std::string> TableNames(const TVODExprToken* list, std::string& shown) {
    std::vector<std::string> names;
    if (list)
        for (int32_t i = 0; i < list->ItemCount(); ++i)
            if (const TVODExprToken* item = list->Item(i))
                names.push_back(item->Name);
    shown.clear();
    // The separator is added only once the text has content, so tables a and b show as "a, b".
    for (const std::string& name : names)
        shown += (shown.empty() ? "" : ", ") + name;
    // Only the log text changes here. The returned vector stays empty, and that is how the session
    // is told that no tables were named.
    if (names.empty())
        shown = "All Tables";
    return names;
}

const char* YesNo(bool value) {
    return value ? "Yes" : "No";
}

// The store interface is looked up on the session itself. A session without it gets none of these
// handlers, which includes those for files, BACKUP and RESTORE. The lambdas hold plain pointers,
// so evaluator and session must outlive them.
void InstallStoreHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    auto* s = dynamic_cast<TVODStatementStoreSession*>(&session);
    if (!s)
        return;
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* logger = &session;
    // A shorthand used only during installation, hence the capture by reference. Statements that
    // are not about a kind of object pass 0 as their object code.
    auto set = [&](uint8_t code, int32_t objectCode, auto handler) {
        evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(code, objectCode),
                                      handler);
    };
    set(estCreate, eokStore, [e, s, logger](TVODExprToken& statement) {
        return Logged(*logger, vodstmtop::CreateStore, [&] {
            std::unique_ptr<TVODStore> store = s->BeginCreateStore(ItemName(statement, kName));
            try {
                ApplyStoreClauses(*e, *s, statement, *store);
                // End takes the unique_ptr by reference, so the variable is still here for the
                // cancel call if End throws.
                s->EndCreateStore(store);
            } catch (...) {
                s->CancelCreateStore(store);
                throw;
            }
        });
    });
    set(estAlter, eokStore, [e, s, logger](TVODExprToken& statement) {
        return Logged(*logger, vodstmtop::AlterStore, [&] {
            // A plain pointer, unlike in CREATE: the store stays the session's. The clauses are
            // written straight into it, so a failure halfway must go through the cancel call
            // before it is thrown on.
            TVODStore* store = s->BeginAlterStore(ItemName(statement, kName));
            try {
                ApplyStoreClauses(*e, *s, statement, *store);
                s->EndAlterStore(*store);
            } catch (...) {
                s->CancelAlterStore(store);
                throw;
            }
        });
    });
    set(estDrop, eokStore, [s, logger](TVODExprToken& statement) {
        // Only the presence of item 1 counts; it becomes the keepFiles argument.
        return Logged(*logger, vodstmtop::DropStore,
                      [&] { s->DropStore(ItemName(statement, 0), statement.Item(1) != nullptr); });
    });
    set(estRename, eokStore, [s, logger](TVODExprToken& statement) {
        return Logged(*logger, vodstmtop::RenameStore,
                      [&] { s->RenameStore(ItemName(statement, 0), ItemName(statement, 1)); });
    });
    set(estSetFilesStore, 0, [s, logger](TVODExprToken& statement) {
        return Logged(*logger, vodstmtop::SetFilesStore,
                      [&] { s->SetFilesStore(ItemName(statement, 0)); });
    });
    // COPY FILE file IN STORE store TO target [IN STORE target store].
    set(estCopyFile, 0, [s, logger](TVODExprToken& statement) {
        return Logged(*logger, vodstmtop::CopyStoreFile, [&] {
            // The statement has the file first and the store second, but the session wants the
            // store first. COPY FILE a IN STORE s TO b becomes the arguments s, a, b and an empty
            // target store.
            s->CopyStoreFile(ItemName(statement, 1), ItemName(statement, 0), ItemName(statement, 2),
                             ItemName(statement, 3));
        });
    });
    // RENAME FILE file IN STORE store TO new name.
    set(estRenameFile, 0, [s, logger](TVODExprToken& statement) {
        return Logged(*logger, vodstmtop::RenameStoreFile, [&] {
            // The first two items are swapped here as well: RENAME FILE a IN STORE s TO b passes
            // s, a, b.
            s->RenameStoreFile(ItemName(statement, 1), ItemName(statement, 0),
                               ItemName(statement, 2));
        });
    });
    // BACKUP DATABASE db AS name TO STORE store [TABLES ...] [DESCRIPTION
    // text] [COMPRESSION n] [INCLUDE CATALOG [ONLY]] [EXCLUDE PUBLISHED
    // UPDATES]; an information event when it succeeds.
    set(estBackup, 0, [e, s, logger](TVODExprToken& statement) {
        return Logged(*logger, vodstmtop::BackupDatabase, [&] {
            std::string shown;
            const std::vector<std::string> tables = TableNames(statement.Item(3), shown);
            TVODExprToken* description = statement.Item(4);
            // Description and compression are evaluated before the backup is called, so an error
            // in either expression stops the statement before any backup work.
            const std::string text = description ? TextOf(*e, *description) : std::string();
            TVODExprToken* level = statement.Item(5);
            const int32_t compression = level ? IntegerOf(*e, *level) : kDefaultCompression;
            // The next three options are read by presence alone. ONLY has an item of its own
            // beside INCLUDE CATALOG, and the two are passed on as separate flags.
            const bool includeCatalog = statement.Item(6) != nullptr;
            const bool catalogOnly = statement.Item(7) != nullptr;
            const bool excludePublished = statement.Item(8) != nullptr;
            // The last argument is the reverse of the clause: writing EXCLUDE PUBLISHED UPDATES
            // passes false for includePublished. The log text below uses the flag as written.
            s->BackupDatabase(ItemName(statement, 0), ItemName(statement, 1),
                              ItemName(statement, 2), tables, text, compression, includeCatalog,
                              catalogOnly, !excludePublished);
            // The eight values fill the eight marks in order, so a new field needs both a mark and
            // a value at the same position.
            s->LogInformation(
                vodstmtop::BackupDatabase,
                ComposeMessage("Database: %s Backup Name: %s Destination: %s Tables: %s "
                               "Description: %s Compression: %s Catalog Included: %s Published "
                               "Updates Excluded: %s",
                               {ItemName(statement, 0), ItemName(statement, 1),
                                ItemName(statement, 2), shown, text, IntToText(compression),
                                YesNo(includeCatalog), YesNo(excludePublished)}));
        });
    });
    // RESTORE DATABASE db FROM name IN STORE store [TABLES ...] [INCLUDE
    // CATALOG [ONLY]] [RESET PUBLISHED TABLES].
    set(estRestore, 0, [s, logger](TVODExprToken& statement) {
        return Logged(*logger, vodstmtop::RestoreDatabase, [&] {
            std::string shown;
            const std::vector<std::string> tables = TableNames(statement.Item(3), shown);
            // RESTORE has no description or compression, so its catalog items are 4 and 5 where
            // BACKUP has 6 and 7. The numbers cannot be shared between the two handlers.
            const bool restoreCatalog = statement.Item(4) != nullptr;
            const bool catalogOnly = statement.Item(5) != nullptr;
            const bool resetPublished = statement.Item(6) != nullptr;
            s->RestoreDatabase(ItemName(statement, 0), ItemName(statement, 1),
                               ItemName(statement, 2), tables, restoreCatalog, catalogOnly,
                               resetPublished);
            s->LogInformation(vodstmtop::RestoreDatabase,
                              ComposeMessage("Database: %s Backup Name: %s Destination: %s "
                                             "Tables: %s Catalog Included: %s Published Tables "
                                             "Reset: %s",
                                             {ItemName(statement, 0), ItemName(statement, 1),
                                              ItemName(statement, 2), shown, YesNo(restoreCatalog),
                                              YesNo(resetPublished)}));
        });
    });
    // DELETE FILE file FROM STORE store.
    set(estDeleteFile, 0, [s, logger](TVODExprToken& statement) {
        // Store before file again: DELETE FILE a FROM STORE s passes s, then a.
        return Logged(*logger, vodstmtop::DeleteStoreFile,
                      [&] { s->DeleteStoreFile(ItemName(statement, 1), ItemName(statement, 0)); });
    });
}

}  // namespace vodstmthandler
