// The in-memory sheet grid: merges stay inside the grid and never overlap, whatever the panels ask.
#include "widgets/PrintGridTable.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using TMerges = std::vector<std::array<int, 4>>; // column, row, columns, rows

// One case: the calls made on a fresh 3-column, 4-row grid, then the expected column count, row
// count and merges, listed in the grid's order.
struct TMergeCase
{
    const char* Name;
    std::function<void(TPrintGridTable&)> Act;
    int Cols;
    int Rows;
    TMerges Merges;
};

class PrintGridMerges : public ::testing::TestWithParam<TMergeCase>
{
};

// Every case starts from the same 3 by 4 grid, so each expected merge is the requested one clipped
// to columns 0 to 2 and rows 0 to 3.
TEST_P(PrintGridMerges, StayInsideAndApart)
{
    TPrintGridTable grid(3, 4);
    GetParam().Act(grid);
    EXPECT_EQ(grid.ColCount(), GetParam().Cols);
    EXPECT_EQ(grid.RowCount(), GetParam().Rows);
    TMerges merges;
    // The merges are compared as plain quadruples, so a failure prints every field.
    for (const TCellMerge& m : grid.Merges())
        merges.push_back({m.Col, m.Row, m.ColSpan, m.RowSpan});
    EXPECT_EQ(merges, GetParam().Merges);
}

// Each case is named after its Name field. Clipping (2, 0, 2, 1) leaves a single cell, so
// CutToOneCell expects no merge at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintGridMerges,
    ::testing::Values(
        TMergeCase{"Inside", [](TPrintGridTable& g) { g.MergeCells(0, 1, 3, 2); }, 3, 4, {{0, 1, 3, 2}}},
        // The last file's column of a sheet with one column per file: "two columns" end at the edge.
        TMergeCase{
            "PastTheRightEdge", [](TPrintGridTable& g) { g.MergeCells(1, 0, 4, 1); }, 3, 4, {{1, 0, 2, 1}}},
        TMergeCase{
            "PastTheBottom", [](TPrintGridTable& g) { g.MergeCells(0, 3, 2, 2); }, 3, 4, {{0, 3, 2, 1}}},
        TMergeCase{"CutToOneCell", [](TPrintGridTable& g) { g.MergeCells(2, 0, 2, 1); }, 3, 4, {}},
        TMergeCase{"OutsideTheGrid", [](TPrintGridTable& g) { g.MergeCells(5, 0, 2, 1); }, 3, 4, {}},
        TMergeCase{"OverlapKeepsTheFirst",
                   [](TPrintGridTable& g) {
                       g.MergeCells(0, 0, 2, 2);
                       // This merge covers cell (1, 1), which is already inside the first merge's
                       // 2 by 2 block, so it is dropped.
                       g.MergeCells(1, 1, 2, 1);
                       // This merge touches only column 2, outside the first block, so it is kept.
                       g.MergeCells(2, 1, 1, 2);
                   },
                   3,
                   4,
                   {{0, 0, 2, 2}, {2, 1, 1, 2}}},
        TMergeCase{"ShrinkingCuts",
                   [](TPrintGridTable& g) {
                       g.MergeCells(0, 0, 3, 1);
                       g.MergeCells(0, 2, 2, 2);
                       // Dropping to 2 columns cuts the first merge from 3 columns to 2. Dropping
                       // to 3 rows then cuts the second merge, rows 2 and 3, down to row 2 alone.
                       g.SetColCount(2);
                       g.SetRowCount(3);
                   },
                   2,
                   3,
                   {{0, 0, 2, 1}, {0, 2, 2, 1}}}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
