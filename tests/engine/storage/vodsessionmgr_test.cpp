/*
 * Runs a session manager's store copies, progress and status events, login and script pause
 * against fakes held in memory, and checks what closing a database manager frees. A copy goes from
 * the session through OpenStore to one FakeStore, which moves the bytes and logs begin, end,
 * cancel and close calls in order. The fixture's handlers gather the status texts and percentages
 * the session raises, and stopAfter breaks off a copy from inside the progress handler. The fake
 * clock advances by itself, so no test waits for real time.
 */
#include "engine/storage/vodsessionmgr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodstream.h"
#include "engine/storage/vodstoremgr.h"
#include "storage_test_util.h"

namespace vodsessionmgr_test {

// A store whose files live in a map; it records the calls made to it.
class FakeStore : public TVODStoreManager {
public:
    std::map<std::string, std::string> Contents;
    std::vector<std::string> Calls;
    bool FailRead = false;

    void Close() override {
        Calls.push_back("Close");
        TVODStoreManager::Close();
    }
    void ListFiles(const std::string&) override {}
    // Starts at offset 0 and returns the file's size. An unknown name is no error here: operator[]
    // adds an empty entry and the size is 0.
    int64_t BeginReadFile(const std::string& name) override {
        Calls.push_back("BeginRead");
        reading_ = name;
        at_ = 0;
        return static_cast<int64_t>(Contents[name].size());
    }
    // Hands over at most count bytes from where the last read stopped. In chunks of 65536 bytes
    // the fixture's 150003-byte file arrives as 65536, 65536 and 18931. With FailRead set it
    // returns 0 before touching the stream, which the session reports as a read error.
    int32_t ReadFile(TVODMemoryStream& stream, int32_t count) override {
        if (FailRead)
            return 0;
        const std::string& data = Contents[reading_];
        int32_t n = std::min<int32_t>(count, static_cast<int32_t>(data.size() - at_));
        stream.WriteData(data.data() + at_, n);
        at_ += n;
        return n;
    }
    void CancelReadFile() override { Calls.push_back("CancelRead"); }
    void EndReadFile() override { Calls.push_back("EndRead"); }
    void BeginWriteFile(const std::string& name) override {
        Calls.push_back("BeginWrite");
        writing_ = name;
        Contents[name].clear();
    }
    // Takes the bytes from the start of the stream's memory and ignores its position, so a chunk
    // must begin at offset 0 of the stream passed in.
    int32_t WriteFile(TVODMemoryStream& stream, int32_t count) override {
        Contents[writing_].append(reinterpret_cast<const char*>(stream.Memory()), count);
        return count;
    }
    // BeginWriteFile has already made the entry, so it must be erased here for a stopped copy to
    // leave no file behind.
    void CancelWriteFile() override {
        Calls.push_back("CancelWrite");
        Contents.erase(writing_);
    }
    void EndWriteFile() override { Calls.push_back("EndWrite"); }
    void CopyFile(const std::string&, const std::string&) override {}
    void RenameFile(const std::string&, const std::string&) override {}
    void DeleteFile(const std::string&) override {}

private:
    std::string reading_, writing_;
    size_t at_ = 0;
};

class FakeSession : public TVODSessionManager {
public:
    std::string GetCurrentUserName() override { return "Admin"; }
    uint32_t GetTickCount() override { return Ticks += 400; }  // each look: 400 ms later
    // Unsigned subtraction stays right when the counter wraps: start 0xFFFFFF9C and stop 100 give
    // 200.
    uint32_t GetElapsedTicks(uint32_t start, uint32_t stop) override { return stop - start; }
    void LockSession(uint32_t, uint32_t) override {}
    bool TryLockSession(uint32_t, uint32_t) override { return true; }
    void UnlockSession() override {}
    void Login(const std::string&, const std::string&) override {}
    void Logout() override {}
    std::string GetCollationName(uint32_t) override { return ""; }
    TVODDatabaseManager* OpenDatabase(const std::string&, int32_t) override { return nullptr; }
    // Ignores the name and returns the same store on each call, so a test can inspect Contents and
    // Calls after the copy has closed it. The pointer is to a member, so a caller must not delete
    // it.
    TVODStoreManager* OpenStore(const std::string& name) override {
        Store.Open();
        return &Store;
    }

    uint32_t Ticks = 0;
    FakeStore Store;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.OnStatusMessage = [this](const std::string& text) { status.push_back(text); };
        // The report is counted before the comparison: with stopAfter at 2 the first report
        // continues (1 < 2) and the second stops (2 < 2 fails). A negative stopAfter lets the copy
        // run to its end.
        session.OnProgress = [this](int32_t percent, bool& continueWork) {
            percents.push_back(percent);
            continueWork = stopAfter < 0 || static_cast<int32_t>(percents.size()) < stopAfter;
        };
        // Longer than two 65536-byte chunks and with a distinct tail, so a lost or misplaced last
        // chunk shows.
        session.Store.Contents["B.VODBkp"] = std::string(150000, 'x') + "end";
    }

    FakeSession session;
    std::vector<std::string> status;
    std::vector<int32_t> percents;
    int32_t stopAfter = -1;
};

// Counts its destruction into a shared log.
class Registered : public TVODHandleObject {
public:
    // The log is borrowed and the destructor writes to it, so it must outlive the object.
    Registered(std::vector<std::string>* log, std::string name)
        : log_(log), name_(std::move(name)) {}
    ~Registered() override { log_->push_back(name_); }

private:
    std::vector<std::string>* log_;
    std::string name_;
};

// The overrides are inert; the test uses the Open, Close and registration lists inherited from the
// base class.
class FakeDatabase : public TVODDatabaseManager {
public:
    TVODCursor* OpenTable(const std::string&, const std::string&, bool, bool) override {
        return nullptr;
    }
    TVODStatementManager* PrepareStatement(const std::string&) override { return nullptr; }
    TVODProcedureManager* PrepareProcedure(const std::string&) override { return nullptr; }
    TVODScriptManager* PrepareScript(const std::string&) override { return nullptr; }
    void StartTransaction(const std::vector<std::string>&, int32_t) override {}
    void Commit(bool, bool) override {}
    void Rollback() override {}
};

TEST_F(SessionTest, StoreFileCopiesIntoAStream) {
    TVODMemoryStream target;
    session.SaveStoreFileToStream("Backups", "B.VODBkp", target);
    ASSERT_EQ(target.GetSize(), 150003);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Memory()) + 150000, 3), "end");
    EXPECT_EQ(status, (std::vector<std::string>{
                          "Copying the file B.VODBkp in the store Backups...",
                          "The file B.VODBkp in the store Backups was copied successfully"}));
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(session.Store.Calls, (std::vector<std::string>{"BeginRead", "EndRead", "Close"}));
    EXPECT_FALSE(session.Store.IsOpen);
}

TEST_F(SessionTest, StoppedCopyReportsThatItDidNotComplete) {
    session.SetProgressInterval(0);  // every chunk reports
    stopAfter = 2;                   // the start report, then stop at the first chunk's report
    TVODMemoryStream target;
    // Stopping is not an error: the call returns normally, and the chunk already copied stays in
    // the target.
    session.SaveStoreFileToStream("Backups", "B.VODBkp", target);
    EXPECT_EQ(target.GetSize(), 65536);
    EXPECT_EQ(status.back(), "The copy of the file B.VODBkp in the store Backups did not complete");

    status.clear();
    // The handler counts entries in percents, so without this the second copy would already stop
    // at its start report.
    percents.clear();
    TVODMemoryStream source;
    source.WriteData(std::string(200000, 'y').data(), 200000);
    // A copy begins at the source's current position, which after the write is the end.
    source.SetPosition(0);
    session.SaveStreamToStoreFile("Backups", "New.VODBkp", source);
    EXPECT_EQ(session.Store.Contents.count("New.VODBkp"), 0u);  // no partial file left
    EXPECT_EQ(status.back(),
              "The copy of the file New.VODBkp in the store Backups did not complete");
}

TEST_F(SessionTest, FailedCopyCancelsAndClosesTheStore) {
    session.Store.FailRead = true;
    TVODMemoryStream target;
    EXPECT_VOD_ERROR(
        session.SaveStoreFileToStream("Backups", "B.VODBkp", target), 1306,
        "Error with the store Backups (Error reading the file B.VODBkp from the input stream)");
    // A failed read is cancelled rather than ended, and the store is still closed afterwards.
    EXPECT_EQ(session.Store.Calls, (std::vector<std::string>{"BeginRead", "CancelRead", "Close"}));
    EXPECT_EQ(status.back(), "The copy of the file B.VODBkp in the store Backups did not complete");
    // The progress run must be finished on the error path too; one left open would hold back later
    // status messages.
    EXPECT_EQ(session.Progress->GetDepth(), 0);
}

TEST_F(SessionTest, StreamCopiesIntoAStoreFile) {
    TVODMemoryStream source;
    std::string data(70000, 'q');
    source.WriteData("skip", 4);
    source.WriteData(data.data(), 70000);
    // Skips the four leading bytes, which must not reach the file. The remaining 70000 need two
    // chunks, 65536 and 4464, so appending is exercised as well.
    source.SetPosition(4);
    session.SaveStreamToStoreFile("Backups", "C.VODBkp", source);
    EXPECT_EQ(session.Store.Contents["C.VODBkp"], data);
    EXPECT_EQ(session.Store.Calls, (std::vector<std::string>{"BeginWrite", "EndWrite", "Close"}));
}

TEST_F(SessionTest, StatusDuringAnOuterRunIsHeld) {
    session.StartProgress();
    TVODMemoryStream target;
    session.SaveStoreFileToStream("Backups", "B.VODBkp", target);
    EXPECT_TRUE(status.empty());
    session.FinishProgress();
    session.StatusMessage("now", false);
    // Messages raised during the outer run are dropped, not queued: the copy's texts do not turn
    // up once the run has finished.
    EXPECT_EQ(status, (std::vector<std::string>{"now"}));
}

TEST_F(SessionTest, LoginWithoutAnEventFailsAndScriptPauseSuspendsEvents) {
    std::string user = "u", password = "p";
    bool continueLogin = true;
    EXPECT_FALSE(session.DoLogin(user, password, continueLogin));
    session.OnLogin = [](std::string& u, std::string&, bool&, bool& result) {
        u = "Admin";
        result = true;
    };
    EXPECT_TRUE(session.DoLogin(user, password, continueLogin));
    EXPECT_EQ(user, "Admin");

    // Starts as true so that the check below also fails if the handler is never run.
    bool sawEvents = true;
    session.OnScriptPause = [&](int32_t line, const std::string&, bool& paused) {
        sawEvents = session.OnStatusMessage != nullptr || session.OnScriptPause != nullptr;
        paused = line == 7;
        // Throwing from the handler checks that the suspended events are put back on the failure
        // path; paused was set by reference before it and keeps its value.
        throw Exception("handler failed");
    };
    bool paused = false;
    EXPECT_THROW(session.DoScriptPause(7, "", paused), Exception);
    EXPECT_TRUE(paused);
    EXPECT_FALSE(sawEvents);
    EXPECT_TRUE(session.OnStatusMessage != nullptr);  // restored after the failure
    EXPECT_TRUE(session.OnScriptPause != nullptr);
}

TEST(DatabaseManager, CloseFreesEverythingRegistered) {
    std::vector<std::string> freed;
    // Declared after freed, so it is destroyed first and the log is still there for anything it
    // frees.
    FakeDatabase database;
    database.Open(1);
    database.Cursors->Add(new Registered(&freed, "cursor"), false);
    database.Statements->Add(new Registered(&freed, "statement"), false);
    database.Procedures->Add(new Registered(&freed, "procedure"), false);
    database.Scripts->Add(new Registered(&freed, "script"), false);
    database.Close();
    EXPECT_FALSE(database.IsOpen);
    // Close deletes the registered objects, with the cursors last.
    EXPECT_EQ(freed, (std::vector<std::string>{"script", "procedure", "statement", "cursor"}));
}

}  // namespace vodsessionmgr_test
