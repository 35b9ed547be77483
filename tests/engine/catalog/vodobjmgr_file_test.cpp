// The configuration file with a real configuration root: writers killed at
// every file call, changes made by another process, content that does not
// load, and what the file holds of passwords.

#include "engine/catalog/vodobjmgr_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config_fakes.h"
#include "engine/catalog/vodobjmgr.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodlockmgr.h"
#include "engine/storage/vodosfilemgr.h"
#include "platform/os/osfile.h"

namespace vodobjmgr_file_test {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes a file so that a reader finds either none or all of it.
void WriteFileAtomically(const std::string& path, const std::string& bytes) {
    WriteFile(path + ".tmp", bytes);
    std::filesystem::rename(path + ".tmp", path);
}

// Deciphers (or enciphers) whole 8-byte blocks with the engine's key.
std::string Cipher(const std::string& bytes, const TVODEngineManagerSettings& settings,
                   bool encrypt) {
    TVODMemoryStream stream;
    stream.WriteData(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetCipherKey(settings.GetEncryptionPasswordDigest());
    stream.SetPosition(0);
    if (encrypt)
        stream.EncryptData(static_cast<int32_t>(bytes.size()));
    else
        stream.DecryptData(static_cast<int32_t>(bytes.size()));
    return StreamBytes(stream);
}

void PutInt(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// The full stream form of a configuration.
std::string FullStream(const TVODConfig& config) {
    TVODMemoryStream stream;
    stream.GrowthStep = 1 << 20;
    config.SaveToStream(stream, false);
    return StreamBytes(stream);
}

class ConfigFileTest : public ::testing::Test {
protected:
    ConfigFileTest() {
        char pattern[] = "/tmp/vodconfig_fileXXXXXX";
        if (mkdtemp(pattern))
            folder_ = pattern;
    }
    ~ConfigFileTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string Path() const { return folder_ + "/VODConfig.VODCfg"; }
    std::string Folder() const { return folder_; }
    std::unique_ptr<ConfigFileSession> Open(bool encrypted, TVODFileManager* files = nullptr) {
        auto s = std::make_unique<ConfigFileSession>(files ? *files : files_, Path(), settings,
                                                     encrypted);
        s->manager.Open();
        return s;
    }
    // The full stream of the configuration as a fresh session opens it.
    std::string OpenedStream(bool encrypted) {
        TVODOSFileManager files(nullptr);
        return FullStream(Open(encrypted, &files)->root);
    }

    TVODEngineManagerSettings settings{nullptr};

private:
    std::string folder_;
    TVODOSFileManager files_{nullptr};
};

// ---- the kill test --------------------------------------------------------

// The kinds of file call a writer may be killed before.
bool IsCountedCall(const std::string& record) {
    for (const char* kind :
         {"write ", "sync", "truncate ", "link ", "replace ", "rename ", "remove ", "syncdir "})
        if (record.rfind(kind, 0) == 0)
            return true;
    return false;
}

// Update number k of the writer: add a user, add a database with a path,
// drop a module, change a store, in turn.
void ApplyUpdate(TVODConfig& config, int32_t k) {
    std::string n = std::to_string(k);
    switch (k % 4) {
        case 0: {
            std::unique_ptr<TVODConfigObject> made = config.Users().NewItem();
            auto* user = static_cast<TVODUser*>(made.get());
            user->SetName("Added" + n);
            user->SetPassword("Pw" + n);
            user->SetLockSlot(3000 + k % 1000);
            config.Users().Add(user);
            made.release();
            break;
        }
        case 1: {
            TVODDatabaseContainer* database =
                AddDatabase(config, "Db" + n, config.AdministratorUser());
            database->SetPath("/srv/data/Db" + n);
            database->GrantDefaultPrivileges();
            break;
        }
        case 2:
            if (config.Modules().Count() > 0)
                config.Modules().Delete(0);
            break;
        default:
            static_cast<TVODStore*>(config.Stores().GetItem(0))->SetPath("/srv/store/" + n);
            break;
    }
}

// A configuration of 2,500 users, 100 modules and a store.
void MakeLargeConfiguration(ConfigFileSession& s) {
    s.manager.BeginUpdate();
    // One hash serves every user: hashing is what the writer never repeats.
    TVODUser model(&s.root);
    model.SetPassword("Secret");
    for (int32_t i = 0; i < 2500; ++i) {
        std::unique_ptr<TVODConfigObject> made = s.root.Users().NewItem();
        auto* user = static_cast<TVODUser*>(made.get());
        user->Assign(model, false);
        user->SetName("User" + std::to_string(i));
        user->SetLockSlot(i + 3);
        s.root.Users().Add(user);
        made.release();
    }
    for (int32_t i = 0; i < 100; ++i) {
        std::unique_ptr<TVODConfigObject> made = s.root.Modules().NewItem();
        auto* module = static_cast<TVODModule*>(made.get());
        module->SetName("Module" + std::to_string(i));
        module->SetPath("plugins/m" + std::to_string(i) + ".so");
        module->SetLockSlot(i + 1);
        s.root.Modules().Add(module);
        made.release();
    }
    TVODStore* store = AddStore(s.root, "Store", nullptr);
    store->SetStoreType(vodstore::Local);
    store->SetPath("/srv/store");
    s.manager.EndUpdate();
}

struct KillCounts {
    int32_t runs = 0;
    int32_t before = 0;
    int32_t after = 0;
};

class KillTest : public ConfigFileTest {
protected:
    std::string PairPath() const { return Folder() + "/pair"; }
    std::string CountPath() const { return Folder() + "/count"; }

    // In a child: opens the configuration, and for updates k, k + 1, ...
    // (only k unless looping) writes the states before and after the update
    // to the pair file, then ends the update, killed before its killAt-th
    // counted file call (never when 0). Records the counted calls of the
    // last update. Never returns.
    [[noreturn]] void RunWriter(bool encrypted, int32_t k, int32_t killAt, bool looping) {
        int32_t calls = 0;
        bool armed = false;
        TRecordingFileSystem recording(PosixFileSystem());
        recording.FailWhen = [&](const std::string& record) {
            if (armed && IsCountedCall(record) && ++calls == killAt)
                kill(getpid(), SIGKILL);
            return 0;
        };
        try {
            TVODOSFileManager files(nullptr, &recording);
            auto s = Open(encrypted, &files);
            do {
                s->manager.BeginUpdate();
                std::string before = FullStream(s->root);
                ApplyUpdate(s->root, k++);
                std::string after = FullStream(s->root);
                s->root.SetModified(true);  // saving above cleared it
                std::string pair = std::to_string(before.size()) + "\n" + before + after;
                WriteFileAtomically(PairPath(), pair);
                calls = 0;
                armed = true;
                s->manager.EndUpdate();
                armed = false;
                WriteFileAtomically(CountPath(), std::to_string(calls));
            } while (looping);
        } catch (const std::exception& e) {
            fprintf(stderr, "writer failed: %s\n", e.what());
            _exit(2);
        }
        _exit(0);
    }

    // Checks the configuration after a writer stopped: it opens, and holds
    // the state before or after the update under way. Answers whether it
    // was the state before.
    bool CheckAfterKill(bool encrypted, KillCounts& counts, const std::string& what) {
        std::string pair = ReadFile(PairPath());
        size_t newline = pair.find('\n');
        if (newline == std::string::npos) {
            ADD_FAILURE() << what << ": no states recorded";
            return false;
        }
        size_t beforeSize = std::stoul(pair.substr(0, newline));
        std::string before = pair.substr(newline + 1, beforeSize);
        std::string after = pair.substr(newline + 1 + beforeSize);
        std::string opened;
        try {
            opened = OpenedStream(encrypted);
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": " << e.what();
            return false;
        }
        ++counts.runs;
        if (opened == before) {
            ++counts.before;
            return true;
        }
        if (opened == after)
            ++counts.after;
        else
            ADD_FAILURE() << what << ": the configuration is neither the state before nor after";
        return false;
    }

    // One writer child per kill point of one update of each kind, and
    // randomly timed kills of a looping writer.
    void Sweep(bool encrypted, bool full) {
        auto s = Open(encrypted);
        MakeLargeConfiguration(*s);
        s.reset();
        KillCounts counts;
        int32_t k = 0;
        for (int32_t kind = 0; kind < 4; ++kind, ++k) {
            // Sampled: every kind of call of adding a user, one of dropping a
            // module.
            if (!full && kind != 0 && kind != 2)
                continue;
            // A run without a kill tells the calls of one update.
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0)
                RunWriter(encrypted, k, 0, false);
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            int32_t calls = std::stoi(ReadFile(CountPath()));
            EXPECT_GE(calls, 7);
            // Undo it: the kill runs replay the same update from the same
            // state.
            WriteFile(Path(), ReadFile(Path() + ".Old"));
            std::set<int32_t> points;
            for (int32_t n = 1; n <= calls; ++n)
                points.insert(n);
            if (!full)
                points = kind == 0 ? std::set<int32_t>{1, calls / 2 + 1, calls}
                                   : std::set<int32_t>{calls - 1};
            for (int32_t n : points) {
                child = fork();
                ASSERT_GE(child, 0);
                if (child == 0)
                    RunWriter(encrypted, k, n, false);
                waitpid(child, &status, 0);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << n;
                bool before = CheckAfterKill(
                    encrypted, counts,
                    "update " + std::to_string(k) + " killed at call " + std::to_string(n));
                // The next kill point starts from the same state.
                if (!before)
                    WriteFile(Path(), ReadFile(Path() + ".Old"));
            }
        }
        std::mt19937 random(encrypted ? 11u : 12u);
        int32_t randomKills = full ? 500 : 2;
        for (int32_t i = 0; i < randomKills; ++i) {
            std::filesystem::remove(PairPath());
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0)
                RunWriter(encrypted, k + (i + 1) * 100000, 0, true);
            // Wait until it is under way, then kill it a little later.
            int status = 0;
            bool ended = false;
            while (!std::filesystem::exists(PairPath()) && !ended) {
                ended = waitpid(child, &status, WNOHANG) == child;
                usleep(200);
            }
            ASSERT_FALSE(ended) << "the writer stopped by itself";
            usleep(static_cast<useconds_t>(random() % 60000));
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            CheckAfterKill(encrypted, counts, "random kill " + std::to_string(i));
        }
        RecordProperty(encrypted ? "enciphered" : "plain",
                       std::to_string(counts.runs) + " kills: " + std::to_string(counts.before) +
                           " before, " + std::to_string(counts.after) + " after");
        printf("%s: %d kills, %d found the state before, %d the state after\n",
               encrypted ? "enciphered" : "plain", counts.runs, counts.before, counts.after);
        EXPECT_GT(counts.before, 0);
        EXPECT_GT(counts.after, 0);
    }
};

// VOD_FULL_KILL_SWEEP=1 kills at every call of every kind of update and 500
// times at random; otherwise the kill points are sampled.
TEST_F(KillTest, AKilledWriterOfAPlainFileLeavesTheStateBeforeOrAfterItsUpdate) {
    Sweep(false, getenv("VOD_FULL_KILL_SWEEP") != nullptr);
}

TEST_F(KillTest, AKilledWriterOfAnEncipheredFileLeavesTheStateBeforeOrAfterItsUpdate) {
    Sweep(true, getenv("VOD_FULL_KILL_SWEEP") != nullptr);
}

TEST_F(ConfigFileTest, AChangeOfAnotherProcessIsSeenAtTheNextOutermostRead) {
    auto s = Open(true);
    s->manager.BeginUpdate();
    AddUser(s->root, "Clerk", "pw");
    s->manager.EndUpdate();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        try {
            TVODOSFileManager files(nullptr);
            auto writer = Open(true, &files);
            writer->manager.BeginUpdate();
            AddDatabase(writer->root, "Remote", nullptr)->SetPath("/srv/Remote");
            writer->manager.EndUpdate();
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(s->root.Databases().FindByName("Remote", false), nullptr);
    s->manager.BeginRead();
    ASSERT_NE(s->root.Databases().FindByName("Remote", false), nullptr);
    s->manager.EndRead();
    EXPECT_EQ(FullStream(s->root), OpenedStream(true));
}

TEST_F(ConfigFileTest, ARootSavedWithoutItsVersionStampReadsBackEqual) {
    auto s = Open(false);
    s->root.SetVersion(20300);  // loaded from an older file, never stamped
    s->manager.BeginUpdate();
    AddJob(s->root, "Nightly");
    TVODUser* clerk = AddUser(s->root, "Clerk", "pw");
    AddStore(s->root, "Offsite", clerk);
    AddDatabase(s->root, "Demo", clerk)->SetPath("/srv/Demo");
    s->manager.EndUpdate();
    auto t = Open(false);
    EXPECT_EQ(t->root.GetVersion(), kVODConfigMetadataVersion);
    EXPECT_NE(t->root.Jobs().FindByName("Nightly", false), nullptr);
    auto* demo = static_cast<TVODDatabaseContainer*>(t->root.Databases().FindByName("Demo", true));
    EXPECT_EQ(demo->Path(), "/srv/Demo");
    EXPECT_EQ(demo->OwnerName(), "Clerk");
    EXPECT_EQ(FullStream(t->root), FullStream(s->root));
}

TEST_F(ConfigFileTest, ContentThatDoesNotLoadIsCorruptAndNeverRestored) {
    auto s = Open(true);
    s->manager.BeginUpdate();
    AddUser(s->root, "Clerk", "pw");
    s->manager.EndUpdate();
    s->manager.BeginUpdate();
    AddUser(s->root, "Other", "pw");
    s->manager.EndUpdate();
    s.reset();

    // The user's name emptied, with a checksum that matches: the header and
    // the content are intact, the configuration is not.
    std::string file = ReadFile(Path());
    std::string header = Cipher(file.substr(0, 56), settings, false);
    std::string content = Cipher(file.substr(56), settings, false);
    std::string name = std::string("\x05\0\0\0", 4) + "Clerk";
    size_t at = content.find(name);
    ASSERT_NE(at, std::string::npos);
    content.replace(at, name.size(), std::string(4, '\0'));
    content.resize((content.size() + 7) / 8 * 8, '\0');
    std::string stored = Cipher(content, settings, true);
    PutInt(header, vodcfghdr::ContentLength, static_cast<uint32_t>(stored.size()));
    PutInt(header, vodcfghdr::Checksum, UpdateCRC32(kCRC32Start, stored.data(), stored.size()));
    std::string damaged = Cipher(header, settings, true) + stored;
    WriteFile(Path(), damaged);
    std::string backup = ReadFile(Path() + ".Old");

    TVODOSFileManager files(nullptr);
    ConfigFileSession t(files, Path(), settings, true);
    std::vector<std::string> warnings;
    t.manager.OnLogWarning = [&](const std::string& text) { warnings.push_back(text); };
    try {
        t.manager.Open();
        ADD_FAILURE() << "no error";
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), voderr::Corrupt);
        EXPECT_EQ(e.ErrorMsg().rfind("The configuration VODConfig is corrupt (", 0), 0u)
            << e.ErrorMsg();
        EXPECT_EQ(e.ErrorMsg().find("checksum"), std::string::npos) << e.ErrorMsg();
    }
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(ReadFile(Path()), damaged);
    EXPECT_EQ(ReadFile(Path() + ".Old"), backup);
}

TEST_F(ConfigFileTest, TheFileHoldsPasswordHashesOnly) {
    // Blank and "!" are outside the hashes' base64 alphabet: a random
    // salt or hash cannot spell the password by chance.
    const char* kPassword = "Pw 1!";
    auto s = Open(true);
    s->manager.BeginUpdate();
    TVODUser* first = AddUser(s->root, "First", kPassword);
    TVODUser* second = AddUser(s->root, "Second", kPassword);
    s->manager.EndUpdate();
    EXPECT_NE(first->Password(), second->Password());

    std::string file = ReadFile(Path());
    std::string content = Cipher(file.substr(56), settings, false);
    EXPECT_NE(content.find("$argon2id$"), std::string::npos);
    EXPECT_EQ(content.find(kPassword), std::string::npos);
    EXPECT_EQ(content.find(kVODDefaultAdministratorPassword), std::string::npos);

    auto t = Open(true);
    auto* loaded = static_cast<TVODUser*>(t->root.Users().FindByName("First", true));
    EXPECT_TRUE(loaded->IsValidLogin(kPassword));
    EXPECT_TRUE(t->root.AdministratorUser()->IsValidLogin(kVODDefaultAdministratorPassword));
}

// The open of a file tells whether it can only be read, from its
// permissions, and knows the file it opened: its size without asking
// again, and the name leading to it still.
TEST_F(ConfigFileTest, AnOpenTellsTheFilesPermissionsAndKnowsTheFile) {
    Open(false);  // makes the file
    const auto size = static_cast<int64_t>(std::filesystem::file_size(Path()));
    using std::filesystem::perms;
    for (const perms permissions : {perms::owner_read | perms::group_read | perms::others_read,
                                    perms::owner_read | perms::owner_write}) {
        const bool readOnly = (permissions & perms::owner_write) == perms::none;
        SCOPED_TRACE(readOnly ? "without write permission" : "writable");
        std::filesystem::permissions(Path(), permissions);
        TVODOSFileManager files(nullptr);
        std::unique_ptr<TVODConfigFileAccess> access = NewConfigFileAccess(files);
        EXPECT_EQ(access->Open(Path()), readOnly);
        EXPECT_EQ(access->LookedSize(), size);
        EXPECT_NE(access->StateOf(Path()), TVODConfigFileAccess::TState::Replaced);
    }
}

}  // namespace vodobjmgr_file_test
