/*
 * Tests the string-grid helpers. StringGridCorrectionColor maps a correction to a colour running
 * from yellow towards red or green, clamped at both ends. EqualCellSizes and PercentCellSizes
 * split a length into cell sizes after taking a grid line from each cell. The Resize functions
 * apply these sizes to a QTableWidget's header sections, and StringGridCellColors picks colours
 * for active, selected and plain cells.
 */
#include "widgets/string_grid.h"

#include "support/case_name.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <ostream>
#include <vector>

namespace kestro {
namespace {

struct TColorCase {
    const char* Name;
    int Correction;
    int Red, Green;
};

// This lets gtest name each parameterised case by its Name field.
void PrintTo(const TColorCase& Case, std::ostream* Os) { *Os << Case.Name; }

class CorrectionColorTest : public ::testing::TestWithParam<TColorCase> {};

TEST_P(CorrectionColorTest, OnTheScale) {
    const TColorCase& Case = GetParam();
    // Going by the cases, green is 255 minus twice a positive correction: 1 gives 253 and 127
    // gives 1. Red drops the same way for negatives but one step later: minus 1 stays at 255,
    // minus 2 gives 253, and minus 128 gives 1.
    EXPECT_EQ(StringGridCorrectionColor(Case.Correction), QColor(Case.Red, Case.Green, 0));
}

INSTANTIATE_TEST_SUITE_P(Corrections, CorrectionColorTest,
                         ::testing::Values(TColorCase{"Zero", 0, 255, 255}, TColorCase{"MinusOne", -1, 255, 255},
                                           TColorCase{"One", 1, 255, 253}, TColorCase{"MinusTwo", -2, 253, 255},
                                           TColorCase{"Top", 127, 255, 1}, TColorCase{"Bottom", -128, 1, 255},
                                           // Beyond the scale: its ends, not a wrap round to yellow.
                                           TColorCase{"JustAbove", 128, 255, 1}, TColorCase{"JustBelow", -129, 1, 255},
                                           TColorCase{"FarAbove", 1000, 255, 1}, TColorCase{"Lowest", INT_MIN, 1, 255}),
                         test::CaseName);

TEST(GridSizesTest, EqualShares) {
    // With one grid line per cell, 100 leaves 97, and cumulative rounding down gives 32, 64 and
    // 97, so the sizes are 32, 32, 33. Likewise 10 over 4 gives 2, 5, 7, 10, so the sizes are 2,
    // 3, 2, 3.
    EXPECT_EQ(EqualCellSizes(100, 3, 1), (std::vector<int>{32, 32, 33}));
    EXPECT_EQ(EqualCellSizes(10, 4, 0), (std::vector<int>{2, 3, 2, 3}));
    EXPECT_EQ(EqualCellSizes(100, 1, 1), std::vector<int>{99});
    EXPECT_TRUE(EqualCellSizes(100, 0, 1).empty());
    EXPECT_TRUE(EqualCellSizes(100, -2, 1).empty());
}

TEST(GridSizesTest, PercentShares) {
    // The last cell takes whatever is left, whatever its own fraction. For 200 that is 200 minus
    // 50 minus 100, then minus the line, giving 49.
    EXPECT_EQ(PercentCellSizes(100, {0.333, 0.333, 0.9}, 0), (std::vector<int>{33, 33, 34}));
    EXPECT_EQ(PercentCellSizes(200, {0.25, 0.5, 0.25}, 1), (std::vector<int>{49, 99, 49}));
    EXPECT_TRUE(PercentCellSizes(100, {}, 1).empty());
}

// A grid whose viewport is exactly its own size.
class GridTest : public ::testing::Test {
protected:
    GridTest() {
        Grid.setFrameShape(QFrame::NoFrame);
        Grid.horizontalHeader()->hide();
        Grid.verticalHeader()->hide();
        Grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        Grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A zero minimum keeps Qt from raising small sections.
        Grid.horizontalHeader()->setMinimumSectionSize(0);
        Grid.verticalHeader()->setMinimumSectionSize(0);
        Grid.resize(100, 90);
        Grid.show();
    }

    std::vector<int> Sections(const QHeaderView* Header) const {
        std::vector<int> Sizes;
        for (int I = 0; I < Header->count(); ++I) Sizes.push_back(Header->sectionSize(I));
        return Sizes;
    }

    QTableWidget Grid;
};

TEST_F(GridTest, SectionsHoldTheCellAndItsGridLine) {
    ASSERT_EQ(Grid.viewport()->width(), 100);
    ResizeStringGridColumnsEqual(&Grid, 3);
    EXPECT_EQ(Grid.columnCount(), 3);
    EXPECT_EQ(Sections(Grid.horizontalHeader()), (std::vector<int>{33, 33, 34}));  // cells 32, 32, 33

    Grid.setShowGrid(false);
    ResizeStringGridRowsEqual(&Grid, 4);
    EXPECT_EQ(Grid.rowCount(), 4);
    const std::vector<int> Rows = Sections(Grid.verticalHeader());
    // With the grid hidden, no line is taken, so the rows add up to exactly the viewport height.
    EXPECT_EQ(Rows, EqualCellSizes(Grid.viewport()->height(), 4, 0));
    EXPECT_EQ(std::accumulate(Rows.begin(), Rows.end(), 0), Grid.viewport()->height());
}

TEST_F(GridTest, NoColumnsOrRowsChangesNothing) {
    Grid.setColumnCount(2);
    Grid.setRowCount(2);
    ResizeStringGridColumnsEqual(&Grid, 0);
    ResizeStringGridRowsEqual(&Grid, 0);
    ResizeStringGridColumnsPercent(&Grid, {});
    EXPECT_EQ(Grid.columnCount(), 2);
    EXPECT_EQ(Grid.rowCount(), 2);
}

TEST_F(GridTest, ColumnsByFractions) {
    ResizeStringGridColumnsPercent(&Grid, {0.25, 0.25, 0.1});
    // Sections here are 25, 25 and 50: the remainder goes to the last column, not its 0.1 share.
    EXPECT_EQ(Sections(Grid.horizontalHeader()), (std::vector<int>{25, 25, 50}));
}

TEST_F(GridTest, RowsFitTheFont) {
    Grid.setRowCount(3);
    const int Text = QFontMetrics(Grid.font()).height();
    ResizeStringGridRowsEqualFont(&Grid);
    // With no argument, a row is the text height plus 7, plus one pixel of grid line.
    EXPECT_EQ(Sections(Grid.verticalHeader()), std::vector<int>(3, Text + 7 + 1));
    ResizeStringGridRowsEqualFont(&Grid, 2);
    // The argument replaces the 7, and the default section size changes too, so rows added later
    // get the same height.
    EXPECT_EQ(Grid.verticalHeader()->defaultSectionSize(), Text + 2 + 1);
    EXPECT_EQ(Sections(Grid.verticalHeader()), std::vector<int>(3, Text + 2 + 1));
}

TEST(GridCellTest, Colors) {
    QTableWidget Grid;
    const TGridCellColors Active = StringGridCellColors(&Grid, true, true);
    EXPECT_EQ(Active.Background, QColor(0, 0, 255));
    EXPECT_EQ(Active.Text, QColor(Qt::white));
    const TGridCellColors Selected = StringGridCellColors(&Grid, false, true);
    EXPECT_EQ(Selected.Background, QColor(0, 128, 0));
    EXPECT_EQ(Selected.Text, QColor(Qt::white));
    const TGridCellColors Plain = StringGridCellColors(&Grid, false, false);
    EXPECT_EQ(Plain.Background, QColor(Qt::white));
    // Plain cells use a white background but keep the grid palette's text colour.
    EXPECT_EQ(Plain.Text, Grid.palette().color(QPalette::Text));
}

}  // namespace
}  // namespace kestro
