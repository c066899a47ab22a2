/*
 * Runs the block grid chooser over a table of worked inputs and compares both returned counts with
 * stored expectations. The first test walks the table, which includes forced counts and
 * single-block answers, and the second covers a negative block size hint.
 */
#include "block_grid.h"

#include <gtest/gtest.h>

namespace {

using super_resolution_details::block_grid;
using super_resolution_details::choose_block_grid;

// The first six fields are the arguments, in call order. A zero nbx or nby leaves that count to be
// chosen: with nbx 3 and nby 0 the grid is 3 by 12. One thread or a zero hint overrides even
// forced counts of 5 and 7 and gives 1 by 1.
struct grid_case {
  int width, height, threads, block_size_hint, nbx, nby;
  int expected_nbx, expected_nby;
};

// Includes grids that are not a multiple of the thread count (a larger
// remainder displaces an exact multiple), forced counts, grids with more
// blocks than columns, and the single-block answers.
const grid_case kCases[] = {
    {300, 300, 4, 30, 0, 0, 10, 10},
    {300, 300, 3, 30, 0, 0, 11, 9},
    {300, 300, 8, 30, 0, 0, 10, 12},
    {300, 300, 16, 30, 0, 0, 12, 12},
    {256, 256, 4, 30, 0, 0, 8, 7},
    {1000, 1000, 8, 30, 0, 0, 35, 32},
    {1000, 700, 6, 30, 0, 0, 35, 25},
    {90, 90, 4, 30, 0, 0, 4, 2},
    {100, 50, 4, 30, 0, 0, 3, 1},
    {640, 480, 4, 30, 0, 0, 21, 15},
    {640, 480, 8, 30, 0, 0, 23, 17},
    {60, 60, 2, 30, 0, 0, 1, 2},
    {30, 30, 2, 30, 0, 0, 1, 2},
    {10, 10, 3, 30, 0, 0, 1, 3},
    {300, 300, 4, 30, 3, 0, 3, 12},
    {100, 50, 4, 30, 0, 2, 3, 2},
    {300, 300, 4, 30, 5, 7, 5, 7},
    {300, 300, 4, 30, 1, 1, 1, 1},
    {3, 3, 2, 1, 0, 0, 4, 2},
    {5, 5, 8, 1, 0, 0, 6, 4},
    {300, 300, 1, 30, 5, 7, 1, 1},
    {300, 300, 4, 0, 5, 7, 1, 1},
};

TEST(BlockGrid, ChoosesTheGridOfEveryWorkedCase) {
  for (const grid_case& c : kCases) {
    const block_grid grid = choose_block_grid(c.width, c.height, c.threads,
                                              c.block_size_hint, c.nbx, c.nby);
    EXPECT_EQ(grid.nbx, c.expected_nbx)
        << c.width << " x " << c.height << ", " << c.threads << " threads, hint "
        << c.block_size_hint << ", forced " << c.nbx << ", " << c.nby;
    EXPECT_EQ(grid.nby, c.expected_nby)
        << c.width << " x " << c.height << ", " << c.threads << " threads, hint "
        << c.block_size_hint << ", forced " << c.nbx << ", " << c.nby;
  }
}

// A negative hint acts like the zero hint in the table, so four threads still get a single block.
TEST(BlockGrid, NegativeHintGivesOneBlock) {
  const block_grid grid = choose_block_grid(300, 300, 4, -5, 0, 0);
  EXPECT_EQ(grid.nbx, 1);
  EXPECT_EQ(grid.nby, 1);
}

}  // namespace
