// A table component whose file fails under it while a user steps through
// its rows: the dataset's record fetch answers an error, which the platform
// takes as the end of the rows, and the engine's error goes once to the
// application's exception handler; a true end of the rows reaches nobody.

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/dberrors.h"
#include "tests/engine/components/components_fixture.h"

namespace vodcomps_dataset_read_failure_test {

using comptest::DemoComponentsTest;
using comptest::DemoQuery;
using comptest::ErrorOf;
using comptest::OpenDemoTable;

constexpr int kCompanies = 60;

class DatasetReadFailureTest : public DemoComponentsTest {
protected:
    DatasetReadFailureTest() {
        SetApplicationExceptionHook([this](TObject*, std::exception_ptr E) {
            try {
                std::rethrow_exception(E);
            } catch (const std::exception& e) {
                handled.push_back(e.what());
            }
        });
    }
    ~DatasetReadFailureTest() override { SetApplicationExceptionHook(nullptr); }

    static int StepThrough(TDataSet& dataSet) {
        int rows = 0;
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            ++rows;
        return rows;
    }

    std::vector<std::string> handled;
};

TEST_F(DatasetReadFailureTest, ARowFileCutUnderAnOpenTableReachesTheHandlerNotTheRowCount) {
    DemoDatabase(kCompanies);
    auto intact = OpenDemoTable("Companies");
    EXPECT_EQ(StepThrough(*intact), kCompanies);
    EXPECT_TRUE(intact->Eof());
    EXPECT_TRUE(handled.empty());
    intact->Close();

    auto table = OpenDemoTable("Companies");
    const std::string rows = DemoPath() + "Companies.VODTbl";
    std::filesystem::resize_file(rows, std::filesystem::file_size(rows) / 3);
    EXPECT_LT(StepThrough(*table), kCompanies);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].rfind("VadorirOR Error #601 The table Companies is corrupt", 0), 0u)
        << handled[0];

    // A statement reading the rows raises the same error to its caller.
    const std::string raised = ErrorOf([] { DemoQuery("SELECT ID FROM Companies")->Open(); });
    EXPECT_EQ(raised.rfind("EVODError 601 The table Companies is corrupt", 0), 0u) << raised;
    EXPECT_EQ(handled.size(), 1u);
}

}  // namespace vodcomps_dataset_read_failure_test
