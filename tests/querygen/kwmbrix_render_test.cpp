// The generator panel as a user sees it: rendered offscreen in filter and
// SQL mode, at its default size, taller, and after a resize, with one
// criteria row posted.

#include <cmath>
#include <vector>

#include "controls/kwmsplitter.h"
#include "tests/platform/ui/uirender.h"
#include "tests/querygen/kwmbrix_fixture.h"

namespace {

// One combination of mode and size. The name serves twice, as the suffix of the test's name and in
// the name of the rendered image, so it must be unique and usable in both.
struct RenderCase {
    TbrixType type;
    int width, height;
    bool resized;  // shown at 692 x 497 first, then resized to width x height
    const char* name;
};
// GoogleTest finds this by its parameter type and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

// BrixTest already brings the test base class, so only the parameter interface is added to it.
class BrixRenderTest : public BrixTest, public ::testing::WithParamInterface<RenderCase> {
protected:
    // Leaves both bracket columns and "Not" unset, so the ink checks on the row skip "Not" and the
    // brackets.
    void PostRow() {
        Criteria().Append();
        Criteria().FieldByName("_Field")->SetAsString("Name (companies)");
        Criteria().FieldByName("_Test")->SetAsString("is exactly");
        Criteria().FieldByName("_UICriteria")->SetAsString("Smith");
        Criteria().FieldByName("_Link")->SetAsString("AND");
        Criteria().FieldByName("_Case")->SetAsBoolean(true);
        Criteria().Post();
    }

    // Every visible grid lies inside the panel with a real size.
    void ExpectInside(TkwmDBGrid* grid) {
        SCOPED_TRACE(grid->GetColumns()->GetColumn(0)->Title()->Caption());
        const QRect r = PlaceIn(brix, grid);
        EXPECT_GT(r.height(), 0);
        EXPECT_GT(r.width(), 0);
        EXPECT_TRUE(QRect(QPoint(0, 0), brix->Widget()->size()).contains(r)) << Describe(r);
    }
    static std::string Describe(const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    }
    // Siblings shown side by side never overlap.
    void ExpectApart(const std::vector<TWinControl*>& parts) {
        // Hidden controls are left out, since the space they last held may now belong to a
        // neighbour.
        std::vector<TWinControl*> shown;
        for (TWinControl* c : parts)
            if (c->Showing())
                shown.push_back(c);
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j) {
                const QRect a = PlaceIn(brix, shown[i]), b = PlaceIn(brix, shown[j]);
                // Parts that merely touch pass: a QRect from x 0 with width 10 ends at pixel 9, so
                // one starting at 10 does not intersect it.
                EXPECT_FALSE(a.intersects(b))
                    << i << ":" << Describe(a) << " " << j << ":" << Describe(b);
            }
    }
    void ExpectTitlesPainted(const QImage& image, TkwmDBGrid* grid) {
        for (int32_t i = 0; i < grid->GetColumns()->Count(); ++i) {
            SCOPED_TRACE(grid->GetColumns()->GetColumn(i)->Title()->Caption());
            // Grid column 0 is the indicator and row 0 holds the titles, hence i + 1 and 0.
            EXPECT_GT(Ink(image, CellIn(brix, grid, i + 1, 0)), 3);
        }
    }
};

TEST_P(BrixRenderTest, PanelShowsEveryGridWithItsTitlesAndTheRow) {
    const RenderCase& c = GetParam();
    brix->SetbrixType(c.type);
    brix->SetTitle("Companies");
    // Larger than the biggest panel size of 900 x 600, so the form never limits the panel.
    form->SetBounds(0, 0, 1000, 700);
    brix->SetBounds(0, 0, 692, c.resized ? 497 : c.height);
    Show();
    PostRow();
    if (c.resized)
        brix->SetBounds(0, 0, c.width, c.height);
    Application->ProcessMessages();
    const QImage image = Render(brix, std::string("brix_") + c.name);
    ASSERT_EQ(image.width(), c.width);

    TkwmDBGrid* criteria = brix->CriteriaGrid();
    ExpectInside(criteria);
    ExpectApart({brix->TitleBar(), criteria, brix->BottomSplitter(), brix->BottomPanel()});
    ExpectTitlesPainted(image, criteria);

    // The fixed columns keep their widths; the others share the room.
    const int32_t fixedWidth[] = {17, 35, -1, -1, -1, 17, 35, 30};
    const int32_t line = criteria->GridLineWidth();
    int32_t fixedSum = 0;
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t w = criteria->GetColumns()->GetColumn(i)->Width();
        EXPECT_GT(w, 0) << i;
        if (fixedWidth[i] > 0) {
            EXPECT_EQ(w, fixedWidth[i]) << i;
            fixedSum += w + line;
        }
    }
    // Takes off the fixed columns with their grid lines and the 27 pixels of the indicator.
    const int32_t room = criteria->ClientWidth() - fixedSum - 27;
    // The shares follow the base widths 155, 142 and 200. With a line of 1 and a room of 400,
    // share is 500, so Field gets 124, Test gets 113.6 rounded to 114, and Criteria gets the rest:
    // 400 - 125 - 115 - 2 = 158. Giving Criteria the rest keeps rounding from leaving a gap.
    const double share = 155 + 142 + 200 + 3 * line;
    const auto field = static_cast<int32_t>(std::nearbyint(155.0 * room / share));
    const auto test = static_cast<int32_t>(std::nearbyint(142.0 * room / share));
    EXPECT_EQ(criteria->GetColumns()->GetColumn(2)->Width(), field);
    EXPECT_EQ(criteria->GetColumns()->GetColumn(3)->Width(), test);
    EXPECT_EQ(criteria->GetColumns()->GetColumn(4)->Width(),
              room - (field + line) - (test + line) - 2 * line);

    // The posted row's texts and its tick show.
    for (int32_t col : {3, 4, 5, 7, 8}) {
        SCOPED_TRACE(col);
        EXPECT_GT(Ink(image, CellIn(brix, criteria, col, 1)), 3);
    }
    // Title bar text.
    EXPECT_GT(Ink(image, PlaceIn(brix, brix->TitleBar())), 3);

    if (c.type != brixSQL) {
        EXPECT_FALSE(brix->BottomPanel()->Showing());
        return;
    }
    // The siblings are compared level by level. The sort and group grids lie inside the right
    // panel, so putting them in one list with it would always report an overlap.
    ExpectApart({brix->SelectGrid(), brix->RightPanel()});
    ExpectApart({brix->SortGrid(), brix->RightSplitter(), brix->GroupGrid()});
    for (TkwmDBGrid* grid : {brix->SelectGrid(), brix->SortGrid(), brix->GroupGrid()}) {
        ASSERT_TRUE(grid->Showing());
        ExpectInside(grid);
        ExpectTitlesPainted(image, grid);
        for (int32_t i = 0; i < grid->GetColumns()->Count(); ++i)
            EXPECT_GT(grid->GetColumns()->GetColumn(i)->Width(), 0);
    }
    // Whole-number division: a panel 497 high gives its bottom part 248.
    EXPECT_EQ(brix->BottomPanel()->Height(), brix->Height() / 2);
    EXPECT_EQ(brix->RightPanel()->Width(), 285);
    EXPECT_EQ(brix->SortGrid()->Height(),
              brix->RightPanel()->Height() / 2 - brix->RightSplitter()->Height() / 2);
    EXPECT_EQ(brix->GroupGrid()->GetColumns()->Count(), 1);
    EXPECT_EQ(brix->GroupGrid()->ColCount(), 2);  // the indicator and "Group By"
}

// Three sizes in both modes, where only the 900 x 600 cases are resized after showing. GoogleTest
// allows just letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BrixRenderTest,
    ::testing::Values(RenderCase{brixFilter, 692, 200, false, "filter_692x200"},
                      RenderCase{brixFilter, 692, 497, false, "filter_692x497"},
                      RenderCase{brixFilter, 900, 600, true, "filter_900x600"},
                      RenderCase{brixSQL, 692, 200, false, "sql_692x200"},
                      RenderCase{brixSQL, 692, 497, false, "sql_692x497"},
                      RenderCase{brixSQL, 900, 600, true, "sql_900x600"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
