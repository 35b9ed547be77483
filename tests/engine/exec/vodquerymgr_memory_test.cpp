// A query that runs out of memory: ORDER BY over 100,000 rows in a child
// process whose address space is limited raises an engine error, leaves
// no temporary file and no lock behind, and the session runs its next
// statement.

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/engine/exec/query_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/test_build.h"

namespace querytest {
namespace {

// The child's answers on the pipe.
enum : int32_t {
    kNoError = 1,
    kEngineError = 2,
    kOtherError = 3,
    kNextStatementRan = 4,
    kTemporaryFileLeft = 5,
};

// Bytes of address space the process holds now.
int64_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

void Report(int fd, int32_t value) {
    if (write(fd, &value, sizeof value) != sizeof value)
        _exit(4);
}

class QueryMemoryTest : public QueryFixture {
protected:
    // 317 x 317 rows (100,489) from a join of two small tables, ordered by
    // an expression no index answers.
    static constexpr const char* kOrdered =
        "SELECT a.ID, b.ID, a.Name || b.Name AS Both FROM Companies a, Companies b "
        "ORDER BY Both DESC, a.ID, b.ID";

    // The temporary tables' files in the scratch folder.
    int32_t TemporaryFiles() const {
        int32_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.is_regular_file() && entry.path().filename().string().rfind("VOD", 0) != 0)
                ++count;
        return count;
    }
};

// The limit is the address space the child holds plus a margin: a test
// process maps far more than a small program does, so a fixed total would
// stop it before the query. The query needs several MB more; the margins
// below run out at different points of the build, and the last one is
// enough. Under AddressSanitizer, whose allocator reserves its memory up
// front and ends the process when a reservation fails, there is nothing to
// test.
TEST_F(QueryMemoryTest, OrderByOutOfMemoryRaisesAndReleasesEverything) {
    if (UnderAddressSanitizer())
        GTEST_SKIP() << "AddressSanitizer ends the process when its allocator runs out of "
                        "address space instead of raising std::bad_alloc";
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 317);
    const int32_t filesBefore = TemporaryFiles();
    int32_t errors = 0;
    for (int32_t margin : {2, 4, 64}) {
        SCOPED_TRACE("margin " + std::to_string(margin) + " MB");
        std::vector<int32_t> answers;
        int status = RunReportingChild(
            [&](int fd) {
                try {
                    std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, kOrdered));
                    // Heap that earlier tests of this process freed would
                    // otherwise serve the query without a new mapping.
                    malloc_trim(0);
                    rlimit limit{};
                    if (getrlimit(RLIMIT_AS, &limit) != 0)
                        _exit(6);
                    const rlim_t unlimited = limit.rlim_cur;
                    limit.rlim_cur =
                        static_cast<rlim_t>(AddressSpaceInUse() + int64_t{margin} * 1024 * 1024);
                    if (setrlimit(RLIMIT_AS, &limit) != 0)
                        _exit(6);
                    try {
                        // The rows are read, not kept.
                        std::unique_ptr<TVODCursor> cursor(statement->Execute());
                        std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
                        for (cursor->First(); !cursor->IsEOF(); cursor->Next())
                            cursor->ReadCurrentRow(*row);
                        Report(fd, kNoError);
                    } catch (const EVODException& e) {
                        Report(fd, e.ErrorCode() == 900 ? kEngineError : kOtherError);
                    } catch (...) {
                        Report(fd, kOtherError);
                    }
                    limit.rlim_cur = unlimited;
                    setrlimit(RLIMIT_AS, &limit);
                    statement.reset();
                    if (TemporaryFiles() != filesBefore)
                        Report(fd, kTemporaryFileLeft);
                    // Nothing of the query holds the table: another session
                    // changes a row of it.
                    Run(DemoSession("S2", false), "UPDATE Companies SET Status = 9 WHERE ID = 1");
                    Report(fd, kNextStatementRan);
                    _exit(0);
                } catch (...) {
                    _exit(3);
                }
            },
            [&](pid_t, int32_t value) { answers.push_back(value); });
        ASSERT_TRUE(WIFEXITED(status)) << "the child crashed: " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_TRUE(answers[0] == kEngineError || answers[0] == kNoError) << answers[0];
        EXPECT_EQ(answers[1], kNextStatementRan);
        if (answers[0] == kEngineError)
            ++errors;
        else
            EXPECT_EQ(margin, 64) << "the query ran in a margin far below what it needs";
    }
    EXPECT_GE(errors, 2);
}

}  // namespace
}  // namespace querytest
