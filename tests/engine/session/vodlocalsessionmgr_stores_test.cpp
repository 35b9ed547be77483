// Stores and their files through SQL on real folders: defining, altering,
// dropping and renaming stores, the Stores, StorePrivileges and Files
// tables, COPY, RENAME and DELETE FILE with their checks, and what the
// listing makes of backup and update headers.

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/catalog/vodconfig_stores.h"
#include "engine/foundation/vodstream.h"
#include "engine/session/vodlocalstoremgr.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;
using TRow = TSystemTableRow;

// The tests run statements through Sql, which turns the outcome into text, and then look at the
// result twice: through the system tables and directly on the disk. Every store lives in a
// subfolder of the scratch folder, apart from the configuration files. Store S on the folder st
// exists at the start of each test.
class StoreTest : public EngineFixture {
protected:
    void SetUp() override {
        session = &DiskSession();
        // Set before the first store is created, so the list also holds the messages of the setup;
        // tests look at the last entry or search for one.
        session->OnStatusMessage = [this](const std::string& text) { messages.push_back(text); };
        CreateStore("S", "st");
    }

    std::string StoreDir(const std::string& name) const { return folder.Path() + "/" + name; }
    // Runs the statement without catching anything, so a failure ends the test instead of being
    // compared.
    void CreateStore(const std::string& name, const std::string& dir) {
        RunConfigSQL(*session, "CREATE STORE " + name + " AS LOCAL PATH '" + StoreDir(dir) + "'");
    }
    // Makes the parent folders first, as opening an output stream does not create them. An
    // existing file is replaced.
    static void WriteFile(const std::string& path, const std::string& content) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    // A missing file reads as an empty string, so a match with text that is not empty also proves
    // that the file exists.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<TRow> Rows(TVODLocalSessionManager& s, const std::string& table) {
        return SystemTableRows(*s.ConfigurationDatabaseManager(), "", table);
    }
    static std::vector<std::string> Names(const std::vector<TRow>& rows) {
        std::vector<std::string> names;
        for (const TRow& row : rows)
            names.push_back(row.at("Name"));
        return names;
    }
    // Returns the error text, or "no error" on success. Runs in the test's own session unless
    // another one is passed.
    std::string Sql(const std::string& sql, TVODLocalSessionManager* in = nullptr) {
        return ErrorOf([&] { RunConfigSQL(in ? *in : *session, sql); });
    }
    // Sorted because the iteration order of a folder is unspecified. Temporary files would be
    // listed too, so an exact comparison also shows that a statement left none behind. A missing
    // folder throws.
    std::vector<std::string> DirNames(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(dir))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TVODLocalSessionManager* session = nullptr;
    std::vector<std::string> messages;
};

TEST_F(StoreTest, StoresAreListedTheirFolderIsMadeAndDroppingHonoursKeepContents) {
    std::vector<TRow> stores = Rows(*session, "Stores");
    ASSERT_EQ(Names(stores), std::vector<std::string>{"S"});
    EXPECT_EQ(stores[0].at("Type"), "Local");
    EXPECT_EQ(stores[0].at("Path"), StoreDir("st"));
    // Defining a store only records the path.
    EXPECT_FALSE(fs::exists(StoreDir("st")));

    // The folder is made on first open; Files lists every file.
    EXPECT_EQ(Sql("SET FILES STORE TO S"), "no error");
    EXPECT_TRUE(Rows(*session, "Files").empty());
    EXPECT_TRUE(fs::is_directory(StoreDir("st")));
    WriteFile(StoreDir("st") + "/a.txt", "hello");
    WriteFile(StoreDir("st") + "/README", "read me");
    std::vector<TRow> files = Rows(*session, "Files");
    // README sorts before a.txt because upper case letters come first in byte order.
    ASSERT_EQ(Names(files), (std::vector<std::string>{"README", "a.txt"}));
    EXPECT_EQ(files[1].at("Size"), "5");

    // RENAME keeps the folder; KEEP CONTENTS keeps the files.
    EXPECT_EQ(Sql("RENAME STORE S TO T"), "no error");
    EXPECT_EQ(Names(Rows(*session, "Stores")), std::vector<std::string>{"T"});
    // Only the store's name changes; the path still ends in st.
    EXPECT_EQ(Rows(*session, "Stores")[0].at("Path"), StoreDir("st"));
    EXPECT_EQ(Sql("DROP STORE T KEEP CONTENTS"), "no error");
    EXPECT_TRUE(Rows(*session, "Stores").empty());
    EXPECT_EQ(DirNames(StoreDir("st")), (std::vector<std::string>{"README", "a.txt"}));

    // Without it the files and the folder go; a link is removed, never
    // followed.
    WriteFile(StoreDir("outside") + "/kept.txt", "kept");
    fs::create_symlink(StoreDir("outside") + "/kept.txt", StoreDir("st") + "/link.txt");
    // A new store over the folder that KEEP CONTENTS left behind: it holds README, a.txt and the
    // link, none of them written through U.
    CreateStore("U", "st");
    EXPECT_EQ(Sql("DROP STORE U"), "no error");
    EXPECT_FALSE(fs::exists(StoreDir("st")));
    // The link pointed at this file outside the store, so deleting through the link would have
    // lost it.
    EXPECT_EQ(ReadFile(StoreDir("outside") + "/kept.txt"), "kept");
}

// The store points at the scratch folder itself, where the configuration lives; dropping it with
// its contents would delete the catalog in use.
TEST_F(StoreTest, DroppingAStoreOnTheConfigurationFolderIsRefused) {
    RunConfigSQL(*session, "CREATE STORE C AS LOCAL PATH '" + folder.Path() + "'");
    EXPECT_EQ(Sql("DROP STORE C").substr(0, 28), "1306 Error with the store C ");
    // The refused store is still listed. The order is that of creation, as C would otherwise come
    // before S.
    EXPECT_EQ(Names(Rows(*session, "Stores")), (std::vector<std::string>{"S", "C"}));
}

// The statement gives only address, port, user, password and store, so the compression, timeout
// and ping values checked below are defaults.
TEST_F(StoreTest, ARemoteStoreTakesTheDefaultsShowsNoSecretAndCannotBeUsed) {
    EXPECT_EQ(
        Sql("CREATE STORE R AS REMOTE ADDRESS '1.2.3.4' PORT 12010 USER u PASSWORD 'p' STORE r"),
        "no error");
    std::vector<TRow> stores = Rows(*session, "Stores");
    ASSERT_EQ(stores.size(), 2u);
    const TRow& remote = stores[1];
    EXPECT_EQ(remote.at("Type"), "Remote");
    EXPECT_EQ(remote.at("Address"), "1.2.3.4");
    EXPECT_EQ(remote.at("Compression"), "6");
    EXPECT_EQ(remote.at("Timeout"), "180");
    EXPECT_EQ(remote.at("PingInterval"), "60");
    EXPECT_EQ(remote.at("Ping"), "FALSE");
    // Neither password appears as a column value, and Path is absent because it belongs to local
    // stores.
    EXPECT_EQ(remote.count("Password"), 0u);
    EXPECT_EQ(remote.count("EncryptionPassword"), 0u);
    EXPECT_EQ(remote.count("Path"), 0u);

    // The cut at 33 characters keeps the first letters of the reason, which differ by side: one
    // text for a remote source, another for a remote target.
    EXPECT_EQ(Sql("COPY FILE \"a.txt\" IN STORE R TO \"b.txt\"").substr(0, 33),
              "1306 Error with the store R (Remo");
    EXPECT_EQ(Sql("COPY FILE \"a.txt\" IN STORE S TO \"b.txt\" IN STORE R").substr(0, 33),
              "1306 Error with the store R (A re");
}

TEST_F(StoreTest, CopyFileReportsStopsWithoutATargetAndNeverCopiesOntoItself) {
    const std::string content(300000, 'x');
    WriteFile(StoreDir("st") + "/a.txt", content);
    EXPECT_EQ(Sql("COPY FILE \"a.txt\" IN STORE S TO \"b.txt\""), "no error");
    EXPECT_EQ(ReadFile(StoreDir("st") + "/b.txt"), content);
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), "Copying the file a.txt in the store S..."),
        messages.end());
    EXPECT_EQ(messages.back(), "The file a.txt in the store S was copied successfully");

    // Stopped half way: the old target stays whole, nothing is raised.
    WriteFile(StoreDir("st") + "/c.txt", "old");
    session->Progress->Interval = 0;
    // Lets the copy go on up to 49 percent and stops it at the first report of 50 or more.
    session->OnProgress = [](int32_t percent, bool& carryOn) { carryOn = percent < 50; };
    EXPECT_EQ(Sql("COPY FILE \"a.txt\" IN STORE S TO \"c.txt\""), "no error");
    EXPECT_EQ(messages.back(), "The copy of the file a.txt in the store S did not complete");
    EXPECT_EQ(ReadFile(StoreDir("st") + "/c.txt"), "old");
    // Here no target existed before. The stopped copy must leave neither d.txt nor a temporary
    // file, which the exact listing below confirms.
    EXPECT_EQ(Sql("COPY FILE \"a.txt\" IN STORE S TO \"d.txt\""), "no error");
    EXPECT_EQ(DirNames(StoreDir("st")), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // Without this the handler would stop the later copies as well.
    session->OnProgress = nullptr;

    // Onto itself, in one store or through a second store on the folder.
    RunConfigSQL(*session, "CREATE STORE Same AS LOCAL PATH '" + StoreDir("st") + "/'");
    for (const char* sql : {"COPY FILE \"a.txt\" IN STORE S TO \"a.txt\"",
                            "COPY FILE \"a.txt\" IN STORE S TO \"a.txt\" IN STORE Same"})
        EXPECT_NE(Sql(sql).find("(The file a.txt cannot be copied onto itself)"), std::string::npos)
            << sql;
    // Opening the target for writing before the check would have emptied the source.
    EXPECT_EQ(ReadFile(StoreDir("st") + "/a.txt"), content);

    // Between stores.
    CreateStore("T", "other");
    EXPECT_EQ(Sql("COPY FILE \"a.txt\" IN STORE S TO \"e.txt\" IN STORE T"), "no error");
    EXPECT_EQ(ReadFile(StoreDir("other") + "/e.txt"), content);
    EXPECT_EQ(DirNames(StoreDir("other")), std::vector<std::string>{"e.txt"});
}

TEST_F(StoreTest, FileStatementsCheckNamesAndPrivileges) {
    WriteFile(StoreDir("st") + "/a.txt", "a");
    CreateStore("T", "other");
    // Names that would leave the folder are refused before any file is
    // touched.
    WriteFile(folder.Path() + "/outside.txt", "outside");
    // The folder's parent, the folder itself, a path upwards, and names with a backslash or a
    // colon. The last two are refused even where the file system would take them as plain
    // characters.
    for (const char* name : {"..", ".", "../outside.txt", "x\\y", "c:z"}) {
        // Each name is tried as the target of a copy, the target of a rename and the file to
        // delete, 15 statements in all.
        for (const std::string& sql :
             {"COPY FILE \"a.txt\" IN STORE S TO \"" + std::string(name) + "\"",
              "RENAME FILE \"a.txt\" IN STORE S TO \"" + std::string(name) + "\"",
              "DELETE FILE \"" + std::string(name) + "\" FROM STORE S"}) {
            EXPECT_EQ(Sql(sql),
                      "1306 Error with the store S (Invalid file name " + std::string(name) + ")")
                << sql;
        }
    }
    EXPECT_EQ(ReadFile(folder.Path() + "/outside.txt"), "outside");
    EXPECT_EQ(DirNames(StoreDir("st")), std::vector<std::string>{"a.txt"});

    EXPECT_EQ(Sql("RENAME FILE \"a.txt\" IN STORE S TO \"b.txt\""), "no error");
    EXPECT_EQ(DirNames(StoreDir("st")), std::vector<std::string>{"b.txt"});
    // Deleting a file that is not there counts as success.
    EXPECT_EQ(Sql("DELETE FILE \"missing.txt\" FROM STORE S"), "no error");
    EXPECT_EQ(Sql("DELETE FILE \"b.txt\" FROM STORE S"), "no error");
    EXPECT_TRUE(DirNames(StoreDir("st")).empty());

    // A user who may use both stores, holding one privilege at a time.
    WriteFile(StoreDir("st") + "/a.txt", "a");
    TVODUser& user = AddUser(*session, "Clerk", "pw");
    TVODConfig& config = *session->Config();
    auto store = [&](const char* name) {
        return static_cast<TVODStore*>(config.Stores().FindByName(name, true));
    };
    // Changes to users and privileges are made between BeginUpdate and EndUpdate, here and in the
    // loop below.
    session->ConfigManager()->BeginUpdate();
    user.GrantRole(config.SystemUser(), config.PublicRole());
    store("S")->GrantPrivilege(config.SystemUser(), &user, 0);
    store("T")->GrantPrivilege(config.SystemUser(), &user, 0);
    session->ConfigManager()->EndUpdate();
    TVODLocalSessionManager& clerk = DiskSession("S2", "Clerk", "pw");
    struct TCase {
        const char* Sql;
        const char* Granted;  // store and privilege that make it pass
        int32_t Privilege;
    } cases[] = {
        {"COPY FILE \"a.txt\" IN STORE S TO \"b.txt\" IN STORE T", "T", 4},
        {"COPY FILE \"a.txt\" IN STORE S TO \"c.txt\"", "S", 4},
        {"RENAME FILE \"a.txt\" IN STORE S TO \"d.txt\"", "S", 5},
        {"DELETE FILE \"d.txt\" FROM STORE S", "S", 6},
    };
    for (const TCase& c : cases) {
        // First run with only privilege 0 on both stores, which must be refused; the same text is
        // then run again with the grant and must pass.
        const std::string refused = Sql(c.Sql, &clerk);
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(refused.rfind("503 The current user does not have the proper privileges", 0), 0u)
            << c.Sql << ": " << refused;
        session->ConfigManager()->BeginUpdate();
        // Create on the source store never counts for a copy elsewhere.
        store("S")->GrantPrivilege(config.SystemUser(), &user, 4);
        store(c.Granted)->GrantPrivilege(config.SystemUser(), &user, c.Privilege);
        session->ConfigManager()->EndUpdate();
        // The grant was made in the other session while the clerk was already logged in, so it has
        // to take effect without a new login.
        EXPECT_EQ(Sql(c.Sql, &clerk), "no error") << c.Sql;
        session->ConfigManager()->BeginUpdate();
        // Takes back both grants so that the next case starts from privilege 0 alone. For the copy
        // within S both lines name the same privilege.
        store("S")->RevokePrivilege(user, 4);
        store(c.Granted)->RevokePrivilege(user, c.Privilege);
        session->ConfigManager()->EndUpdate();
    }
    // In S only the copy c.txt is left, as a.txt became d.txt and was deleted; T holds the one
    // file copied across.
    EXPECT_EQ(DirNames(StoreDir("st")), std::vector<std::string>{"c.txt"});
    EXPECT_EQ(DirNames(StoreDir("other")), std::vector<std::string>{"b.txt"});
    // With everything revoked the first kind of copy is refused again. The message names the two
    // files but not their stores.
    EXPECT_EQ(Sql("COPY FILE \"c.txt\" IN STORE S TO \"z.txt\" IN STORE T", &clerk),
              "503 The current user does not have the proper privileges to perform this "
              "operation (COPY FILE c.txt TO z.txt)");
}

TEST_F(StoreTest, AStoreOpenElsewhereCannotBeAlteredOrDropped) {
    TVODLocalSessionManager& other = DiskSession("S2");
    // Holding the store open in a second session is what makes both statements below fail with
    // 300.
    TVODStoreManager* open = other.OpenStore("S");
    for (const char* sql : {"ALTER STORE S AS LOCAL PATH 'elsewhere'", "DROP STORE S"})
        EXPECT_EQ(Sql(sql).substr(0, 4), "300 ") << sql;
    EXPECT_EQ(Rows(*session, "Stores")[0].at("Path"), StoreDir("st"));
    // Once the other session lets go, the same kind of ALTER succeeds.
    other.CloseStore(open);
    EXPECT_EQ(Sql("ALTER STORE S AS LOCAL PATH '" + StoreDir("moved") + "' DESCRIPTION 'd'"),
              "no error");
    std::vector<TRow> stores = Rows(*session, "Stores");
    EXPECT_EQ(stores[0].at("Path"), StoreDir("moved"));
    EXPECT_EQ(stores[0].at("Description"), "d");
    EXPECT_EQ(Names(Rows(other, "Stores")), std::vector<std::string>{"S"});
}

// Listing reads the headers of backup and update files; anything that does
// not hold is a plain file with its size.
TEST_F(StoreTest, ListingClassifiesOnlyWholeHeadersWithTheEngineSignature) {
    // Builds the bytes of a header: a four-byte length, then the signature digest, the texts and
    // numbers, and one entry per table. An update header differs by lacking two fields before the
    // table count and one number in each entry.
    auto header = [&](const TVODDigest& digest, int32_t tables, bool update) {
        TVODMemoryStream h;
        digest.WriteToStream(h);
        h.WriteString("desc");
        h.WriteString("Demo");
        h.WriteString("/data/Demo/");
        h.WriteInt64(123456);
        h.WriteString("Administrator");
        h.WriteInteger(6);
        if (!update) {
            h.WriteByte(0);
            h.WriteInteger(0);
        }
        h.WriteInteger(tables);
        // Writes two entries at most while the count above is stored as given, so a count of 4097
        // promises far more tables than the bytes hold.
        for (int32_t i = 0; i < std::min(tables, 2); ++i) {
            h.WriteString("T" + std::to_string(i));
            if (!update)
                h.WriteLongWord(7);
            h.WriteInt64(100);
            // This second number is the one the listing shows after the table name: 40 for T0 and
            // 41 for T1.
            h.WriteInt64(40 + i);
        }
        std::string bytes(4, '\0');
        const int32_t length = static_cast<int32_t>(h.GetSize());
        // The length covers the stream only, not its own four bytes.
        std::memcpy(bytes.data(), &length, 4);
        bytes.append(reinterpret_cast<const char*>(h.Memory()), h.GetSize());
        return bytes;
    };
    TVODDigest foreign;
    foreign.DigestText("another engine");
    const TVODDigest& ours = session->Settings->GetSignatureDigest();
    WriteFile(StoreDir("st") + "/b1.VODBkp", header(ours, 2, false));
    WriteFile(StoreDir("st") + "/u1.vodupd", header(ours, 2, true));
    WriteFile(StoreDir("st") + "/x.vodbkp", header(foreign, 2, false));
    WriteFile(StoreDir("st") + "/many.VODBkp", header(ours, 4097, false));
    const std::string whole = header(ours, 2, false);
    // Three bytes are missing at the end while the length in front still states the full size.
    WriteFile(StoreDir("st") + "/cut.VODBkp", whole.substr(0, whole.size() - 3));

    TVODStoreManager* manager = session->OpenStore("S");
    manager->ListFiles("*.*");
    std::map<std::string, const TVODStoreFile*> byName;
    // The map keeps pointers into the manager's list, so it is valid only until that list changes
    // or the store is closed.
    for (int32_t i = 0; i < manager->Files->Count(); ++i)
        byName[manager->Files->Items(i).Name] = &manager->Files->Items(i);
    // Has to stop the test on a wrong count: looking up a missing name with [] would insert a null
    // pointer, and the lines below dereference it.
    ASSERT_EQ(byName.size(), 5u);
    EXPECT_EQ(byName["b1.VODBkp"]->Kind, TVODStoreFile::KindBackup);
    EXPECT_EQ(byName["b1.VODBkp"]->DatabaseName, "Demo");
    EXPECT_EQ(byName["b1.VODBkp"]->Tables, (std::vector<std::string>{"T0\t40", "T1\t41"}));
    EXPECT_EQ(byName["u1.vodupd"]->Kind, TVODStoreFile::KindUpdate);
    EXPECT_EQ(byName["u1.vodupd"]->CreatedBy, "Administrator");
    for (const char* plain : {"x.vodbkp", "many.VODBkp", "cut.VODBkp"}) {
        EXPECT_EQ(byName[plain]->Kind, TVODStoreFile::KindPlain) << plain;
        // The size is that of the whole file on disk, whatever its header claims.
        EXPECT_EQ(byName[plain]->Size,
                  static_cast<int64_t>(fs::file_size(StoreDir("st") + "/" + plain)))
            << plain;
    }
    // Closed last, as the checks above read through pointers into the manager.
    session->CloseStore(manager);
}

}  // namespace
}  // namespace enginetest
