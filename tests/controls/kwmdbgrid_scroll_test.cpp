// The grid's scroll bars under the mouse: the thumb dragged to the far end
// and let go moves the grid there, over a dataset with record numbers and
// over one without.

#include <QScrollBar>

#include "tests/controls/realgrid_fixture.h"

namespace {

class GridThumbTest : public RealGridTest, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr int kRows = 3000;
    // A long, narrow grid: 3,000 rows and more columns than fit (columns
    // keep their widths, as on the filter form).
    void Fill(bool sequenced) {
        grid->SetExOptions(grid->ExOptions() - TExOptions{eoAutoWidth});
        data->Close();
        data->Sequenced = sequenced;
        for (int i = 4; i < kRows; ++i)
            data->AddRow({"N" + std::to_string(i), std::to_string(i), "", ""});
        data->Open();
        grid->SetBounds(0, 0, 220, 300);
        Application->ProcessMessages();
    }
};

TEST_P(GridThumbTest, DraggingTheVerticalThumbToTheBottomShowsTheLastRows) {
    Fill(GetParam());
    QScrollBar* bar = GridScrollBar(grid, Qt::Vertical);
    ASSERT_NE(bar, nullptr);
    DragThumb(bar, true);
    EXPECT_EQ(Text("Name"), "N" + std::to_string(kRows - 1));
    EXPECT_TRUE(data->Eof() || data->RecNo() == kRows);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the thumb stays where it was let go";
    // And back to the top.
    DragThumb(bar, false);
    EXPECT_EQ(Text("Name"), "N0");
    EXPECT_EQ(bar->value(), 0);
}

TEST_P(GridThumbTest, DraggingTheHorizontalThumbScrollsTheColumns) {
    Fill(GetParam());
    QScrollBar* bar = GridScrollBar(grid, Qt::Horizontal);
    ASSERT_NE(bar, nullptr);
    const int32_t firstLeft = grid->LeftCol();
    DragThumb(bar, true);
    EXPECT_GT(grid->LeftCol(), firstLeft);
    EXPECT_EQ(grid->LeftCol(), grid->ColCount() - grid->VisibleColCount())
        << "the last column shows whole";
    EXPECT_EQ(bar->value(), bar->maximum());
    DragThumb(bar, false);
    EXPECT_EQ(grid->LeftCol(), firstLeft);
}

// Past 65,535 records the thumb still lands where it is let go.
TEST_F(RealGridTest, TheThumbOfAVeryLongGridLandsWhereItIsLetGo) {
    constexpr int kMany = 140000;
    data->Close();
    for (int i = 4; i < kMany; ++i)
        data->AddRow({"N" + std::to_string(i), "", "", ""});
    data->Open();
    grid->SetBounds(0, 0, 220, 300);
    Application->ProcessMessages();
    QScrollBar* bar = GridScrollBar(grid, Qt::Vertical);
    ASSERT_NE(bar, nullptr);
    DragThumbTo(bar, 0.75);
    const int32_t reached = data->RecNo();
    EXPECT_GT(reached, kMany / 2) << "the thumb's place, not its low 16 bits";
    EXPECT_LT(reached, kMany * 9 / 10);
    EXPECT_EQ(Text("Name"), "N" + std::to_string(reached - 1));
}

INSTANTIATE_TEST_SUITE_P(Datasets, GridThumbTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? "WithRecordNumbers" : "WithoutRecordNumbers";
});

}  // namespace
