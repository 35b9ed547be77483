/*
 * Exercises the object manager behind the engine's configuration file: creating, loading and
 * enciphering it, refusing or restoring damaged files, sharing it between sessions, and failed or
 * cancelled updates. A test makes one or more sessions over the same path, each with its own root,
 * lock manager and manager, so two sessions in one process act as two users of the file. Sessions
 * of the fixture share one file manager whose calls are recorded and can be made to fail. A
 * session is opened before it reads or updates, and changes reach the file at EndUpdate. Results
 * are then judged from raw bytes, recorded calls or a fresh session.
 */
#include "engine/catalog/vodobjmgr.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalog_fakes.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodosfilemgr.h"
#include "objmgr_fakes.h"
#include "platform/os/clock.h"
#include "platform/os/osfile.h"
#include "tests/support/child_process.h"

namespace vodobjmgr_test {

using TBytes = std::vector<uint8_t>;

// Owns one unique folder under /tmp for as long as the object lives; the destructor deletes it
// with whatever a test left inside, so sessions using its files must be gone first.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/vodcatalog_testXXXXXX";
        // mkdtemp replaces the X characters in place, which is why the pattern is a local array
        // and not a pointer to a literal.
        if (mkdtemp(pattern))
            path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // The overload taking an error code is used because an exception leaving a destructor
        // would end the test program.
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

TBytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector and no error, so tests that index into
    // the result first assert its size.
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates and rewrites the existing file instead of replacing it by a rename, so a session that
// holds the file open sees the new bytes through its handle. The stream is flushed and closed on
// return.
void WriteBytes(const std::string& path, const TBytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

int32_t IntAt(const TBytes& bytes, size_t offset) {
    // Reads little-endian: the bytes 08 01 00 00 give 8 + 256 = 264. Each byte is widened to
    // unsigned first, so a top byte of 0x80 or more is not shifted into a sign bit. The caller
    // must make sure that offset + 3 lies inside the vector.
    return static_cast<int32_t>(uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
                                uint32_t{bytes[offset + 2]} << 16 |
                                uint32_t{bytes[offset + 3]} << 24);
}

// The inverse of IntAt. The value is shifted as unsigned so that negative numbers come out in
// two's complement: -8 is stored as F8 FF FF FF.
void PutInt(TBytes& bytes, size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// Counts sleeps instead of sleeping, so lock waits cost nothing.
class NoSleep : public TSleeper {
public:
    // Keeps the sleeper that was in place and puts it back on destruction, so objects of this
    // class must be destroyed in the reverse order of their making.
    NoSleep() { previous_ = SetSleeper(this); }
    ~NoSleep() override { SetSleeper(previous_); }
    void Sleep(uint32_t) override {}

private:
    TSleeper* previous_;
};

// One session's view of the configuration file: root, lock manager and
// file manager.
struct Session {
    // Opens the lock file and prepares the header and both file names, but leaves the manager
    // closed. A test can thus still set events, change the root or expect Open itself to fail.
    Session(TVODFileManager& files, const std::string& path,
            const TVODEngineManagerSettings& settings, bool encrypted)
        : locks(&root, &files), manager(root, files, locks, settings, encrypted) {
        locks.SetFileName(path + ".VODLck");
        locks.Open();
        manager.InitializeHeader();
        manager.SetFileName(path);
        manager.SetBackupFileName(path + ".Old");
    }

    // The order of these three members matters: the lock manager takes the address of the root,
    // and the manager takes references to both. They are built in this order and destroyed in
    // reverse.
    FakeRoot root;
    SlotLocks locks;
    TestConfigManager manager;
};

class ObjectManagerTest : public ::testing::Test {
protected:
    // Sessions get the fixture's settings as they are at this moment, so a test that wants another
    // password or signature changes the settings first and then makes a new session.
    std::unique_ptr<Session> NewSession(bool encrypted = false) {
        return std::make_unique<Session>(files, Path(), settings, encrypted);
    }
    std::string Path() const { return folder.File("VODConfig.VODCfg"); }

    // Makes a file with two items through a first session.
    void MakeFile(bool encrypted) {
        // Open makes an empty configuration with change counter 1, and the update saves the two
        // items with counter 2. Path() therefore ends up with the items, and the .Old file beside
        // it with the empty first version.
        auto s = NewSession(encrypted);
        s->manager.Open();
        s->manager.BeginUpdate();
        s->root.Items.AddNamed("Alpha");
        s->root.Items.AddNamed("Beta", "Alpha");
        s->manager.EndUpdate();
    }

    ScratchFolder folder;
    // Every file call is recorded and may be made to fail.
    TRecordingFileSystem recording{PosixFileSystem()};
    // Holds a pointer to the recording file system, which therefore has to be declared before it.
    TVODOSFileManager files{nullptr, &recording};
    TVODEngineManagerSettings settings{nullptr};
    NoSleep noSleep;
};

constexpr char kStatusMsg[] =
    "There is an error in the metadata for the configuration VODConfig (The encryption status "
    "does not match the encryption status in the configuration or catalog)";
constexpr char kPasswordMsg[] =
    "There is an error in the metadata for the configuration VODConfig (The encryption password "
    "does not match the default or current engine encryption password, which may be caused by "
    "the character set not matching the character set in use by the engine)";

TEST_F(ObjectManagerTest, NewFileIsCreatedWithItsHeaderAndLoadsAgain) {
    auto s = NewSession();
    s->manager.Open();
    EXPECT_TRUE(s->manager.IsOpen());
    EXPECT_EQ(s->manager.ChangeCounter(), 1);

    TBytes bytes = ReadBytes(Path());
    ASSERT_GE(bytes.size(), 56u);
    int32_t length = IntAt(bytes, vodcfghdr::ContentLength);
    // Content is stored in whole 8-byte blocks, the unit the cipher works in, and this holds for a
    // plain file too.
    EXPECT_EQ(length % 8, 0);
    EXPECT_EQ(bytes.size(), 56u + static_cast<size_t>(length));
    EXPECT_EQ(IntAt(bytes, vodcfghdr::CharacterSet), 0);
    EXPECT_EQ(bytes[vodcfghdr::Encrypted], 0);
    EXPECT_EQ(IntAt(bytes, vodcfghdr::ChangeCounter), 1);
    TVODMemoryStream header;
    header.WriteData(bytes.data(), 56);
    // Writing left the position at the end of the stream; the signature is the first thing in the
    // header, so reading it starts from 0.
    header.SetPosition(0);
    TVODDigest signature;
    signature.ReadFromStream(header);
    EXPECT_TRUE(signature.SameDigest(settings.GetSignatureDigest()));
    // A plain file keeps zeros where an enciphered one has the key digest.
    for (int i = vodcfghdr::Password; i < vodcfghdr::Password + 16; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    // Bytes 49 to 55 fill the header up to its 56 bytes and have to be written as zeros.
    for (int i = 49; i < 56; ++i)
        EXPECT_EQ(bytes[i], 0) << i;

    s->manager.BeginUpdate();
    s->root.Items.AddNamed("Alpha");
    s->manager.EndUpdate();
    EXPECT_EQ(s->manager.ChangeCounter(), 2);
    EXPECT_TRUE(std::filesystem::exists(Path() + ".Old"));  // the backup stays

    auto t = NewSession();
    t->manager.Open();
    ASSERT_EQ(t->root.Items.Count(), 1);
    EXPECT_EQ(t->root.Items.Item(0)->Name(), "Alpha");
    // Loading must not leave the root marked as modified, or an update that changes nothing would
    // still write the file.
    EXPECT_FALSE(t->root.IsModified());
}

TEST_F(ObjectManagerTest, EnciphersHeaderAndContent) {
    MakeFile(true);
    TBytes bytes = ReadBytes(Path());
    // 64 bytes are the 56 of the header and at least one 8-byte block of content.
    ASSERT_GE(bytes.size(), 64u);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("Alpha"), std::string::npos);
    // The counter stored is 2, as the session below confirms after deciphering. Finding another
    // number in the raw bytes shows that the header is enciphered and not just the content.
    EXPECT_NE(IntAt(bytes, vodcfghdr::ChangeCounter), 2);

    auto same = NewSession(true);
    same->manager.Open();
    EXPECT_EQ(same->root.Items.Count(), 2);
    EXPECT_EQ(same->manager.ChangeCounter(), 2);

    // The two kinds of mismatch have different messages: a plain manager on an enciphered file
    // reports the encryption status, while an enciphering manager with another key reports the
    // password. Both are metadata errors, not corruption.
    auto plain = NewSession(false);
    EXPECT_VOD_ERROR(plain->manager.Open(), voderr::Metadata, kStatusMsg);
    EXPECT_FALSE(plain->manager.IsOpen());

    settings.SetEncryptionPassword("another secret");
    auto other = NewSession(true);
    EXPECT_VOD_ERROR(other->manager.Open(), voderr::Metadata, kPasswordMsg);
}

// The opposite mismatch, a plain file under an enciphering manager, raises the same status error.
TEST_F(ObjectManagerTest, PlainFileReadByAnEncipheringManager) {
    MakeFile(false);
    auto s = NewSession(true);
    EXPECT_VOD_ERROR(s->manager.Open(), voderr::Metadata, kStatusMsg);
}

TEST_F(ObjectManagerTest, CharacterSetAndSignatureChecks) {
    MakeFile(false);
    // Each case below starts from a copy of these bytes and changes a single field, so just the
    // check of that field can be the one that fails.
    TBytes good = ReadBytes(Path());

    TBytes charset = good;
    PutInt(charset, vodcfghdr::CharacterSet, 1);
    WriteBytes(Path(), charset);
    EXPECT_VOD_ERROR(NewSession()->manager.Open(), voderr::Metadata,
                     "There is an error in the metadata for the configuration VODConfig (The "
                     "character set does not match the character set in use by the engine)");

    TBytes signature = good;
    // Inverting all bits of the first signature byte is sure to change it, whatever its value.
    signature[vodcfghdr::Signature] ^= 0xFF;
    WriteBytes(Path(), signature);
    EXPECT_VOD_ERROR(NewSession()->manager.Open(), voderr::Metadata,
                     "There is an error in the metadata for the configuration VODConfig (The "
                     "signature does not match the default or current engine signature)");

    // A file of the default signature is accepted under a configured one.
    WriteBytes(Path(), good);
    settings.SetSignature("our own signature");
    auto s = NewSession();
    EXPECT_NO_THROW(s->manager.Open());
    EXPECT_EQ(s->root.Items.Count(), 2);
}

TEST_F(ObjectManagerTest, DamagedFilesAreRefused) {
    for (bool encrypted : {false, true}) {
        // The file left by the previous pass is damaged and has the other encryption status. With
        // it gone, MakeFile creates a new one instead of failing to open the old.
        std::filesystem::remove(Path());
        MakeFile(encrypted);
        // Without a backup nothing can be restored.
        std::filesystem::remove(Path() + ".Old");
        TBytes good = ReadBytes(Path());
        ASSERT_GT(good.size(), 56u);
        // What follows the 56-byte header is the content, and its size is the length that the
        // header has to state.
        auto length = static_cast<int32_t>(good.size() - 56);
        struct Case {
            std::string what;
            TBytes bytes;
            const char* detail;
        };
        std::vector<Case> cases;
        // Copies the good file with another content length in its header and leaves the content
        // alone. In an enciphered file the number cannot be patched directly, since that would
        // garble its whole cipher block; the header is deciphered, patched and enciphered again
        // with the same key.
        auto withLength = [&](int32_t value) {
            TBytes bytes = good;
            if (encrypted) {
                // The length sits inside the enciphered header.
                TVODMemoryStream header;
                header.WriteData(bytes.data(), 56);
                header.SetCipherKey(settings.GetEncryptionPasswordDigest());
                // The cipher calls work from the current position, which WriteData left at the
                // end, so it is set back to the start here and again before enciphering.
                header.SetPosition(0);
                header.DecryptData(56);
                TBytes plain(header.Memory(), header.Memory() + 56);
                PutInt(plain, vodcfghdr::ContentLength, value);
                TVODMemoryStream again;
                again.WriteData(plain.data(), 56);
                again.SetCipherKey(settings.GetEncryptionPasswordDigest());
                again.SetPosition(0);
                again.EncryptData(56);
                std::memcpy(bytes.data(), again.Memory(), 56);
            } else {
                PutInt(bytes, vodcfghdr::ContentLength, value);
            }
            return bytes;
        };
        // The expected details follow the order of the checks: the file against the size of a
        // header, then the stated length against the rest of the file, then the checksum. A file
        // cut by 8 bytes is thus reported for its length, although its content is no longer the
        // one the checksum was made for.
        const char* shortDetail = "The file is shorter than its header";
        const char* lengthDetail = "The content length in the header does not match the file";
        const char* checksumDetail = "The content does not match its checksum";
        cases.push_back({"empty", {}, shortDetail});
        cases.push_back({"cut to 30", TBytes(good.begin(), good.begin() + 30), shortDetail});
        cases.push_back(
            {"cut inside the content", TBytes(good.begin(), good.end() - 8), lengthDetail});
        cases.push_back({"length 8 too large", withLength(length + 8), lengthDetail});
        // Subtracting 4 from a multiple of 8 leaves a remainder of 4, for example 64 becomes 60,
        // so this length is wrong both as a count of blocks and against the file.
        cases.push_back({"not a multiple of 8", withLength(length - 4), lengthDetail});
        cases.push_back({"negative", withLength(-8), lengthDetail});
        // Fixed seeds make each run damage the same bytes, so a failure can be repeated.
        std::mt19937 random(encrypted ? 77u : 78u);
        for (int i = 0; i < 50; ++i) {
            TBytes bytes = good;
            // The position lies between 56 and the last byte of the file, which keeps the damage
            // out of the header and leaves the checksum as the check that must catch it.
            size_t at = 56 + random() % static_cast<size_t>(length);
            // The mask is between 1 and 255 and never 0, so the byte really changes. The checksum
            // is a CRC-32 of the stored bytes, which detects any change confined to one byte.
            bytes[at] ^= static_cast<uint8_t>(1 + random() % 255);
            cases.push_back({"byte " + std::to_string(at) + " flipped", bytes, checksumDetail});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            WriteBytes(Path(), c.bytes);
            auto s = NewSession(encrypted);
            EXPECT_VOD_ERROR(
                s->manager.Open(), voderr::Corrupt,
                std::string("The configuration VODConfig is corrupt (") + c.detail + ")");
            EXPECT_FALSE(s->manager.IsOpen()) << c.what;
            EXPECT_EQ(s->manager.ChangeCounter(), 0) << c.what;
            // A refused open is also a pure read: the damaged bytes stay as they were, and no
            // backup is made from them.
            EXPECT_EQ(ReadBytes(Path()), c.bytes) << c.what;
            EXPECT_FALSE(std::filesystem::exists(Path() + ".Old")) << c.what;
        }
    }
}

TEST_F(ObjectManagerTest, PhysicallyDamagedFilesAreRestoredFromTheBackup) {
    for (bool encrypted : {false, true}) {
        std::filesystem::remove(Path());
        MakeFile(encrypted);
        {
            // A second update makes the two files differ in a way the test can count: the main
            // file now holds Alpha, Beta and Gamma, the backup just Alpha and Beta.
            auto s = NewSession(encrypted);
            s->manager.Open();
            s->manager.BeginUpdate();
            s->root.Items.AddNamed("Gamma");
            s->manager.EndUpdate();
        }
        TBytes good = ReadBytes(Path());
        TBytes backup = ReadBytes(Path() + ".Old");
        ASSERT_NE(good, backup);
        TBytes flipped = good;
        // This is the last byte of the last 8-byte block but one, so the flip lands in the content
        // and the header still passes its checks.
        flipped[good.size() - 9] ^= 0x40;
        TBytes longer = good;
        // Eight more bytes keep the file at a whole number of blocks, so what gives the damage
        // away is the length stated in the header.
        longer.resize(good.size() + 8, 0);
        struct Case {
            const char* what;
            TBytes bytes;
            const char* detail;
        };
        for (const Case& c :
             {Case{"cut to 30", TBytes(good.begin(), good.begin() + 30),
                   "The file is shorter than its header"},
              Case{"grown by 8", longer,
                   "The content length in the header does not match the file"},
              Case{"byte flipped", flipped, "The content does not match its checksum"}}) {
            // Both files are written anew for each case, because the update at the end of the
            // previous case replaced the pair.
            WriteBytes(Path(), c.bytes);
            WriteBytes(Path() + ".Old", backup);
            auto s = NewSession(encrypted);
            std::vector<std::string> warnings;
            s->manager.OnLogWarning = [&](const std::string& text) { warnings.push_back(text); };
            ASSERT_NO_THROW(s->manager.Open()) << c.what;
            ASSERT_EQ(s->root.Items.Count(), 2) << c.what;  // the backup's configuration
            // Restoring gives the main file the exact bytes of the backup and leaves the backup in
            // place, so a second damage could be restored as well.
            EXPECT_EQ(ReadBytes(Path()), backup) << c.what;
            EXPECT_EQ(ReadBytes(Path() + ".Old"), backup) << c.what;
            // Comparing the whole list also proves that the restore is reported once and that
            // nothing else is logged.
            EXPECT_EQ(
                warnings,
                (std::vector<std::string>{"The configuration file " + Path() + " was damaged (" +
                                          c.detail + ") and was restored from " + Path() + ".Old"}))
                << c.what;
            // The restored file is the configuration from now on.
            s->manager.BeginUpdate();
            s->root.Items.AddNamed("Delta");
            s->manager.EndUpdate();
            auto t = NewSession(encrypted);
            t->manager.Open();
            // Two items from the backup and Delta make three; Gamma was in the damaged file and is
            // lost.
            EXPECT_EQ(t->root.Items.Count(), 3) << c.what;
        }

        // Both damaged: the main file's error, and neither file changes.
        TBytes cut(good.begin(), good.begin() + 30);
        TBytes badBackup = backup;
        badBackup[backup.size() - 9] ^= 0x40;
        WriteBytes(Path(), cut);
        WriteBytes(Path() + ".Old", badBackup);
        // The main file is too short while the backup has a wrong checksum, so the detail in the
        // message shows that the main file's error is the one raised.
        EXPECT_VOD_ERROR(NewSession(encrypted)->manager.Open(), voderr::Corrupt,
                         "The configuration VODConfig is corrupt (The file is shorter than its "
                         "header)");
        EXPECT_EQ(ReadBytes(Path()), cut);
        EXPECT_EQ(ReadBytes(Path() + ".Old"), badBackup);

        // Another password is no damage: nothing is restored or written.
        WriteBytes(Path(), good);
        WriteBytes(Path() + ".Old", backup);
        if (encrypted) {
            settings.SetEncryptionPassword("another secret");
            // A usable backup lies beside the file here, yet the wrong password is a metadata
            // error and starts no restore. Otherwise a mistyped password would roll the
            // configuration back by one update.
            EXPECT_VOD_ERROR(NewSession(true)->manager.Open(), voderr::Metadata, kPasswordMsg);
            settings.SetEncryptionPassword(kVODDefaultEncryptionPassword);
        } else {
            EXPECT_VOD_ERROR(NewSession(true)->manager.Open(), voderr::Metadata, kStatusMsg);
        }
        EXPECT_EQ(ReadBytes(Path()), good);
        EXPECT_EQ(ReadBytes(Path() + ".Old"), backup);
    }
}

TEST_F(ObjectManagerTest, AnUpdateReplacesTheFileWholeAndKeepsThePreviousOne) {
    MakeFile(false);
    TBytes before = ReadBytes(Path());
    auto s = NewSession();
    s->manager.Open();
    s->manager.BeginUpdate();
    s->root.Items.AddNamed("Gamma");
    // Cleared after Open, BeginUpdate and the change in memory, so the records left are those of
    // the save alone.
    recording.ClearRecords();
    s->manager.EndUpdate();

    // Only the calls that change files, in their order.
    std::vector<std::string> changes;
    // Cut after the last slash, which stays part of the name because the record of the folder sync
    // has it too.
    std::string folder = Path().substr(0, Path().rfind('/') + 1);
    for (const std::string& record : recording.Records()) {
        if (record.rfind("read", 0) == 0 || record.rfind("size", 0) == 0 ||
            record.rfind("lock", 0) == 0 || record.rfind("unlock", 0) == 0 ||
            record.rfind("info", 0) == 0 || record.rfind("handleid", 0) == 0 ||
            record.rfind("pathid", 0) == 0 || record.rfind("pathinfo", 0) == 0)
            continue;
        changes.push_back(record);
    }
    size_t length = ReadBytes(Path()).size();
    // The order keeps a complete file under the main name throughout. The new content is written
    // and synced under its own name before anything is renamed. The previous file is linked, not
    // moved, to become the backup, so its name never goes missing. The folder sync makes the
    // renames durable. At the end the old handle is closed and the path opened again, since that
    // handle still refers to the file that is now the backup.
    EXPECT_EQ(changes, (std::vector<std::string>{
                           "open " + Path() + ".New",
                           "write 0 " + std::to_string(length),
                           "sync",
                           "close",
                           "remove " + Path() + ".Old.New",
                           "link " + Path() + " " + Path() + ".Old.New",
                           "replace " + Path() + ".Old.New " + Path() + ".Old",
                           "replace " + Path() + ".New " + Path(),
                           "syncdir " + folder,
                           "close",
                           "open " + Path(),
                       }));
    EXPECT_EQ(ReadBytes(Path() + ".Old"), before);
    EXPECT_FALSE(std::filesystem::exists(Path() + ".New"));
}

// The reads that load a file: one of the whole file where it is small, and
// where it is large the header first, so that a large file that is no
// configuration is refused without its content being read. An existing
// file is opened without a look at its name first.
TEST_F(ObjectManagerTest, AFileIsReadWholeUnlessTooLargeToReadBeforeItsHeaderIsChecked) {
    // Gathers the reads and any look at the configuration's own name. When a test below expects
    // nothing but reads, it proves at the same time that Open did not look at the name first.
    auto readsOf = [&] {
        std::vector<std::string> reads;
        for (const std::string& record : recording.Records())
            if (record.rfind("read ", 0) == 0 || record == "pathinfo " + Path())
                reads.push_back(record);
        return reads;
    };
    MakeFile(false);
    const auto small = static_cast<int64_t>(ReadBytes(Path()).size());
    {
        recording.ClearRecords();
        auto s = NewSession();
        s->manager.Open();
        EXPECT_EQ(s->root.Items.Count(), 2);
        EXPECT_EQ(readsOf(), std::vector<std::string>{"read 0 " + std::to_string(small)});
        // Read again unchanged: at most its header (a file this young may
        // still be written in the clock tick of its change time).
        recording.ClearRecords();
        s->manager.BeginRead();
        s->manager.EndRead();
        // No read at all passes too, since the loop then has nothing to check.
        for (const std::string& read : readsOf())
            EXPECT_EQ(read, "read 0 56");
    }
    // Over a megabyte, in one item's description.
    const std::string description(3 << 19, 'd');
    {
        auto s = NewSession();
        s->manager.Open();
        s->manager.BeginUpdate();
        // 3 << 19 is 1,572,864 characters, enough to take the file past the size up to which it is
        // read in one go.
        s->root.Items.AddNamed("Large")->SetDescription(description);
        s->manager.EndUpdate();
    }
    const TBytes large = ReadBytes(Path());
    const auto content = static_cast<int64_t>(large.size()) - 56;
    {
        recording.ClearRecords();
        auto s = NewSession();
        s->manager.Open();
        ASSERT_EQ(s->root.Items.Count(), 3);
        EXPECT_EQ(s->root.Items.Item(2)->Description(), description);
        // The header is read and checked on its own, then the remaining bytes follow in one read
        // from offset 56.
        EXPECT_EQ(readsOf(),
                  (std::vector<std::string>{"read 0 56", "read 56 " + std::to_string(content)}));
    }
    TBytes foreign = large;
    foreign[vodcfghdr::Signature] ^= 0xFF;
    WriteBytes(Path(), foreign);
    recording.ClearRecords();
    EXPECT_VOD_ERROR(NewSession()->manager.Open(), voderr::Metadata,
                     "There is an error in the metadata for the configuration VODConfig (The "
                     "signature does not match the default or current engine signature)");
    // The wrong signature is found in the first 56 bytes, so the megabyte behind them is never
    // asked for.
    EXPECT_EQ(readsOf(), std::vector<std::string>{"read 0 56"});
}

// Only a name that leads to no file makes a new file: an open that fails
// otherwise raises its error and leaves the file as it is.
TEST_F(ObjectManagerTest, AnOpenFailingOtherwiseThanForAMissingFileRaisesItsError) {
    MakeFile(false);
    const TBytes before = ReadBytes(Path());
    int failures = 0;
    // Arms the recorder so that the first open of the configuration fails with the given error and
    // later ones go through. The counter moves only when the record matches, because the
    // comparison comes first, so other file calls do not use up the failure.
    auto failFirstOpen = [&](int error) {
        failures = 0;
        // The error is captured by value because the parameter is gone by the time the hook runs;
        // the counter is a local of the test and may be referred to.
        recording.FailWhen = [&, error](const std::string& record) {
            return record == "open " + Path() && failures++ == 0 ? error : 0;
        };
    };
    // The file exists here, so an input/output error has to reach the caller. Taking it for a
    // missing file would lead to a new, empty configuration being made.
    failFirstOpen(EIO);
    {
        auto s = NewSession();
        EXPECT_VOD_ERROR(s->manager.Open(), voderr::FileManager, "");
        EXPECT_FALSE(s->manager.IsOpen());
    }
    EXPECT_EQ(ReadBytes(Path()), before);
    EXPECT_FALSE(std::filesystem::exists(Path() + ".New"));

    // No file, and the open fails with another error: the look finds no
    // file, and the file is made.
    std::filesystem::remove(Path());
    failFirstOpen(EACCES);
    auto s = NewSession();
    s->manager.Open();
    recording.FailWhen = nullptr;
    EXPECT_TRUE(s->manager.IsOpen());
    EXPECT_EQ(s->manager.ChangeCounter(), 1);
    EXPECT_TRUE(std::filesystem::exists(Path()));
}

TEST_F(ObjectManagerTest, RandomlyDamagedFilesNeverCrashOrHang) {
    for (bool encrypted : {false, true}) {
        std::filesystem::remove(Path());
        MakeFile(encrypted);
        // Without a backup: every round reads the damaged file itself.
        std::filesystem::remove(Path() + ".Old");
        TBytes good = ReadBytes(Path());
        std::mt19937 random(encrypted ? 1234u : 4321u);
        // Either outcome of a round is accepted, since a random change may write the value already
        // there or hit something no check covers. What must hold is that Open returns, and that a
        // failure is an EVODException; another exception type would fail the test.
        for (int round = 0; round < 300; ++round) {
            TBytes bytes = good;
            int changes = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < changes; ++i) {
                size_t at = random() % bytes.size();
                // Mostly single bytes, sometimes a whole number.
                if (random() % 4 == 0 && at + 4 <= bytes.size())
                    PutInt(bytes, at, static_cast<int32_t>(random()));
                else
                    bytes[at] = static_cast<uint8_t>(random());
            }
            // The new size is between 0 and one less than the old, so about one round in ten also
            // cuts the file, possibly to nothing.
            if (random() % 10 == 0)
                bytes.resize(random() % bytes.size());
            WriteBytes(Path(), bytes);
            auto s = NewSession(encrypted);
            try {
                s->manager.Open();
                // A loose upper bound: a damaged item count must not produce more items than the
                // file has bytes, beyond the two it started with.
                EXPECT_LE(s->root.Items.Count(), 2 + static_cast<int32_t>(bytes.size()));
            } catch (const EVODException&) {
                EXPECT_FALSE(s->manager.IsOpen());
            }
        }
    }
}

TEST_F(ObjectManagerTest, ChangesOfAnotherSessionAreSeenAtTheNextOutermostRead) {
    MakeFile(false);
    auto reader = NewSession();
    auto writer = NewSession();
    reader->manager.Open();
    writer->manager.Open();

    reader->manager.BeginRead();
    writer->manager.BeginUpdate();
    writer->root.Items.AddNamed("Gamma");
    // The writer's write lock waits for the reader's read lock: release the
    // reader first, as a session ending its read would.
    reader->manager.EndRead();
    writer->manager.EndUpdate();
    // The update is in the file by now, but the reader's memory stays at two items until its next
    // outermost BeginRead.
    EXPECT_EQ(reader->root.Items.Count(), 2);

    reader->manager.BeginRead();
    EXPECT_EQ(reader->root.Items.Count(), 3);
    TestItem* alpha = reader->root.Items.Item(0);
    reader->manager.EndRead();

    // An item kept in the next version keeps its identity.
    writer->manager.BeginUpdate();
    writer->root.Items.AddNamed("Delta");
    writer->manager.EndUpdate();
    reader->manager.BeginRead();
    EXPECT_EQ(reader->root.Items.Count(), 4);
    // Reloading updates the existing object for an item that is still there instead of making a
    // new one, so pointers to it stay valid across the reload.
    EXPECT_EQ(reader->root.Items.Item(0), alpha);
    reader->manager.EndRead();
}

// The file rewritten in place (never by the engine) while a session holds
// it open: the session's next read measures the file as it is now, not as
// it was opened, and refuses a length that no longer matches.
TEST_F(ObjectManagerTest, AFileDamagedInPlaceWhileOpenIsRefusedAtTheNextRead) {
    const char* lengthDetail = "The content length in the header does not match the file";
    MakeFile(false);
    const TBytes good = ReadBytes(Path());
    TBytes longer = good;
    longer.resize(good.size() + 8, 0);
    // One file is 8 bytes too long and the other 8 too short; both remain whole blocks, so only
    // the comparison with the stated length can tell.
    for (const TBytes& damaged : {longer, TBytes(good.begin(), good.end() - 8)}) {
        SCOPED_TRACE(damaged.size());
        WriteBytes(Path(), good);
        auto reader = NewSession();
        reader->manager.Open();
        WriteBytes(Path(), damaged);
        // MakeFile left a backup beside the file, yet this read raises the error, whereas an Open
        // of a damaged file restores from the backup.
        EXPECT_VOD_ERROR(
            reader->manager.BeginRead(), voderr::Corrupt,
            std::string("The configuration VODConfig is corrupt (") + lengthDetail + ")");
    }
}

// Two processes find no file and both make one: creation never replaces,
// so the one that comes second reads the first one's file and both work on
// one configuration. Here the other process makes its file while this one
// prepares its own, after this one found no file. (It locks through a lock
// file of its own: under the shared one it would wait for this process.)
TEST_F(ObjectManagerTest, ACreationLostToAnotherProcessReadsTheWinnersFile) {
    auto loser = NewSession();
    // Added before Open so that this session would save an item of its own; it must have vanished
    // once the winner's file is read.
    loser->root.Items.AddNamed("Loser");
    int status = -1;
    // Open fires this event when it has found no file and is about to save its own, which is
    // exactly the gap in which the other process has to create one.
    loser->manager.OnBeforeSave = [&](TVODConfigObject&) {
        // The value -1 means that the child has not run yet; a later save in this session must not
        // start a second one.
        if (status != -1)
            return;
        status = RunReportingChild(
            [&](int) {
                FakeRoot root;
                SlotLocks locks(&root, &files);
                locks.SetFileName(Path() + ".Winner.VODLck");
                TestConfigManager manager(root, files, locks, settings, false);
                root.Items.AddNamed("Winner");
                root.Items.AddNamed("Second");
                try {
                    locks.Open();
                    manager.InitializeHeader();
                    manager.SetFileName(Path());
                    manager.SetBackupFileName(Path() + ".Old");
                    manager.Open();
                } catch (...) {
                    // Leaving by _exit runs no destructors, so the child does not delete the
                    // scratch folder that the parent is still using. The codes tell the cases
                    // apart: 2 for an exception, 3 for a change counter other than 1, 0 for
                    // success.
                    _exit(2);
                }
                _exit(manager.ChangeCounter() == 1 ? 0 : 3);
            },
            [](pid_t, int32_t) {});
    };
    loser->manager.Open();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    loser->manager.OnBeforeSave = nullptr;

    // Both items are the winner's, and the item added before Open is gone: losing the race
    // replaces what was in memory instead of merging it.
    ASSERT_EQ(loser->root.Items.Count(), 2);
    EXPECT_EQ(loser->root.Items.Item(0)->Name(), "Winner");
    EXPECT_EQ(loser->root.Items.Item(1)->Name(), "Second");
    EXPECT_EQ(loser->manager.ChangeCounter(), 1);
    // A backup would mean that one creation had replaced the other's file; the counter of 1 above
    // says the same.
    EXPECT_FALSE(std::filesystem::exists(Path() + ".Old"));

    // A third session reads the same, and the loser's next update builds on
    // the winner's file.
    auto third = NewSession();
    third->manager.Open();
    EXPECT_EQ(third->root.Items.Count(), 2);
    loser->manager.BeginUpdate();
    loser->root.Items.AddNamed("Third");
    loser->manager.EndUpdate();
    third->manager.BeginRead();
    // The winner's two items and Third: the update was applied on top of the file that was read,
    // not on the loser's first content.
    ASSERT_EQ(third->root.Items.Count(), 3);
    EXPECT_EQ(third->root.Items.Item(0)->Name(), "Winner");
    third->manager.EndRead();
}

TEST_F(ObjectManagerTest, NestedReadInsideAnUpdateNeitherReloadsNorDropsChanges) {
    MakeFile(false);
    auto s = NewSession();
    auto other = NewSession();
    s->manager.Open();
    other->manager.Open();
    s->manager.BeginUpdate();
    s->root.Items.AddNamed("Pending");
    // The pending item exists in memory alone at this point, so a reload from the file here would
    // lose it. The read is still counted and has to be ended.
    s->manager.BeginRead();
    EXPECT_EQ(s->root.Items.Count(), 3);
    EXPECT_EQ(s->manager.ReadCount(), 1);
    s->manager.EndRead();
    EXPECT_EQ(s->manager.ReadCount(), 0);
    s->manager.EndUpdate();
    other->manager.BeginRead();
    EXPECT_EQ(other->root.Items.Count(), 3);
    other->manager.EndRead();
}

TEST_F(ObjectManagerTest, UpdateWithoutChangesWritesNothing) {
    MakeFile(false);
    auto s = NewSession();
    s->manager.Open();
    TBytes before = ReadBytes(Path());
    s->manager.BeginUpdate();
    s->manager.BeginUpdate();  // updates do not nest
    EXPECT_TRUE(s->manager.IsUpdating());
    s->manager.EndUpdate();
    EXPECT_FALSE(s->manager.IsUpdating());
    EXPECT_EQ(ReadBytes(Path()), before);
    // MakeFile left the counter at 2, and it does not move, so other sessions see no new version
    // to load.
    EXPECT_EQ(s->manager.ChangeCounter(), 2);
    // The path that writes nothing must let go of the locks and the use count as well. One
    // EndUpdate is enough although BeginUpdate was called twice.
    EXPECT_EQ(s->root.GetHeldLocks(), 0);
    EXPECT_EQ(s->root.GetUseCount(), 0);
}

TEST_F(ObjectManagerTest, FailedWriteLeavesTheFileAndCancelReloadsIt) {
    MakeFile(false);
    TBytes before = ReadBytes(Path());
    auto s = NewSession();
    s->manager.Open();
    s->manager.BeginUpdate();
    for (int i = 0; i < 50; ++i)
        s->root.Items.AddNamed("Long" + std::to_string(i));
    TBytes backup = ReadBytes(Path() + ".Old");
    // The disk fills up.
    recording.FailWhen = [](const std::string& record) {
        // Fails just the write calls, with the error of a full disk; returning 0 lets other calls
        // through, including the removal of the unfinished file.
        return record.rfind("write ", 0) == 0 ? ENOSPC : 0;
    };
    EXPECT_VOD_ERROR(s->manager.EndUpdate(), voderr::FileManager, "");
    recording.FailWhen = nullptr;
    EXPECT_EQ(ReadBytes(Path()), before);
    EXPECT_EQ(ReadBytes(Path() + ".Old"), backup);
    EXPECT_FALSE(std::filesystem::exists(Path() + ".New"));
    // A failed EndUpdate does not end the update. The changes and the locks are still held, so the
    // caller has to follow with CancelUpdate, or the session stays in the update.
    EXPECT_TRUE(s->manager.IsUpdating());

    s->manager.CancelUpdate();
    EXPECT_FALSE(s->manager.IsUpdating());
    // The 50 added items are dropped by loading the file again, which leaves Alpha and Beta.
    EXPECT_EQ(s->root.Items.Count(), 2);
    EXPECT_EQ(s->root.GetHeldLocks(), 0);
    // The session goes on: the next update writes.
    s->manager.BeginUpdate();
    s->root.Items.AddNamed("After");
    s->manager.EndUpdate();
    auto t = NewSession();
    t->manager.Open();
    EXPECT_EQ(t->root.Items.Count(), 3);
}

TEST_F(ObjectManagerTest, CancelWithoutChangesKeepsMemoryAndReleasesLocks) {
    MakeFile(false);
    auto s = NewSession();
    s->manager.Open();
    // Nothing is modified between the two calls, yet the cancel still has to return the locks and
    // the use count taken by BeginUpdate.
    s->manager.BeginUpdate();
    s->manager.CancelUpdate();
    EXPECT_EQ(s->root.GetHeldLocks(), 0);
    EXPECT_EQ(s->root.GetUseCount(), 0);
}

TEST_F(ObjectManagerTest, ChangeCounterWrapsToOne) {
    MakeFile(false);
    TBytes bytes = ReadBytes(Path());
    // Sets the largest 32-bit signed value directly in the plain header. The file still loads
    // because the checksum covers the content and not the header.
    PutInt(bytes, vodcfghdr::ChangeCounter, 2147483647);
    WriteBytes(Path(), bytes);
    auto s = NewSession();
    s->manager.Open();
    s->manager.BeginUpdate();
    s->root.Items.AddNamed("Wrap");
    s->manager.EndUpdate();
    // After the largest value comes 1, not 0 or a negative number; 0 is what a manager shows that
    // has not loaded a file.
    EXPECT_EQ(IntAt(ReadBytes(Path()), vodcfghdr::ChangeCounter), 1);
}

TEST_F(ObjectManagerTest, ReadOnlyRootRefusesUpdates) {
    MakeFile(false);
    auto s = NewSession();
    s->manager.Open();
    EXPECT_EQ(s->root.Items.Count(), 2);
    s->root.SetReadOnly(true);
    // The refusal comes at BeginUpdate, before the caller can make changes that could never be
    // saved.
    EXPECT_VOD_ERROR(s->manager.BeginUpdate(), voderr::Update,
                     "There was an error updating the configuration VODConfig (The file is "
                     "read-only)");
}

TEST_F(ObjectManagerTest, EventsSurroundLoadsAndSaves) {
    auto s = NewSession();
    std::vector<std::string> calls;
    s->manager.OnBeforeLoad = [&](TVODConfigObject&) { calls.push_back("before load"); };
    s->manager.OnBeforeSave = [&](TVODConfigObject& root) {
        EXPECT_EQ(&root, &s->root);
        calls.push_back("before save");
    };
    s->manager.OnAfterLoadOrSave = [&](TVODConfigObject&) { calls.push_back("after"); };
    s->manager.Open();
    // With no file present Open saves a new one and does not load it back, so no load event
    // appears. The second session below finds the file and shows the opposite pair.
    EXPECT_EQ(calls, (std::vector<std::string>{"before save", "after"}));
    calls.clear();
    auto t = NewSession();
    // The handlers are copies that still append to the same list, which is why it was cleared
    // before this session opens.
    t->manager.OnBeforeLoad = s->manager.OnBeforeLoad;
    t->manager.OnAfterLoadOrSave = s->manager.OnAfterLoadOrSave;
    t->manager.Open();
    EXPECT_EQ(calls, (std::vector<std::string>{"before load", "after"}));
}

TEST_F(ObjectManagerTest, DeleteFileKeepsABackup) {
    MakeFile(false);
    auto s = NewSession();
    s->manager.Open();
    s->manager.DeleteFile();
    // Deleting also closes the manager, so the session would have to be opened again before
    // further use.
    EXPECT_FALSE(s->manager.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(Path()));
    EXPECT_TRUE(std::filesystem::exists(Path() + ".Old"));
}

TEST_F(ObjectManagerTest, TransientRootHasNoFile) {
    auto s = NewSession();
    // Has to be set before Open, which would otherwise create the file. Open, the update and
    // DeleteFile must then all pass without one.
    s->root.SetTransient(true);
    s->manager.Open();
    s->manager.BeginUpdate();
    s->root.Items.AddNamed("Temp");
    s->manager.EndUpdate();
    s->manager.DeleteFile();
    EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST(ObjectManagerMemoryTest, MemoryFilesWorkWithoutBackups) {
    // The files live inside this object, so both sessions must use this same one, and it is
    // declared first in order to outlive them.
    TVODMemoryFileManager files(nullptr);
    TVODEngineManagerSettings settings(nullptr);
    Session writer(files, "VODConfig.VODCfg", settings, true);
    writer.manager.Open();
    writer.manager.BeginUpdate();
    writer.root.Items.AddNamed("Alpha");
    writer.manager.EndUpdate();
    // An update over memory files saves without keeping the previous version, so there is nothing
    // to restore from here.
    EXPECT_FALSE(files.FileExists("VODConfig.VODCfg.Old", false));

    Session reader(files, "VODConfig.VODCfg", settings, true);
    reader.manager.Open();
    EXPECT_EQ(reader.root.Items.Count(), 1);
}

}  // namespace vodobjmgr_test
