/*
 * Checks super_resolve() from the outside: input errors, progress reports, output memory, thread
 * counts, and the agreement of block grids with a single block. Most tests select the
 * ratio-transfer mode, whose results can be compared exactly, either with a direct call of the
 * block solver or between two runs. A percent_log supplies the progress callback and keeps what
 * was reported, so a test runs the function first and then compares the log with an expected
 * sequence. The fixture saves and restores the OpenMP thread count, because some runs change it.
 */
#include "tarvek.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <vector>

#include "ratio_transfer_block.h"
#include "synthetic_scene.h"
#include "value_shift.h"

namespace {

using cimg_library::CImg;

// Compared with what() character by character, so a change to the library's wording has to be made
// here too.
const char kMismatch[] =
    "Error: super-resolution can only double or triple the resolution, "
    "mismatched low-resolution and high-resolution data sizes";

// Records the percentages reported; answers false from `refuse_at` on.
struct percent_log {
  std::vector<int> percents;
  // Negative means never refuse. Otherwise the refused percentage is still recorded, since the
  // push comes before the answer.
  int refuse_at = -1;

  // The returned function holds a pointer to this log, so the log must stay in place and outlive
  // every run whose options carry the callback. Percentages of successive runs pile up unless the
  // caller clears them.
  std::function<bool(int, double)> callback() {
    return [this](int percent, double) {
      percents.push_back(percent);
      return refuse_at < 0 || percent < refuse_at;
    };
  }
};

std::vector<int> zero_to_hundred() {
  std::vector<int> v;
  for (int p = 0; p <= 100; ++p) v.push_back(p);
  return v;
}

super_resolve_options ratio_transfer_options(int threads = 1) {
  super_resolve_options options;
  options.block_mode = 1;
  options.num_threads = threads;
  return options;
}

// Each test leaves the calling thread's OpenMP default as it found it.
class SuperResolve : public ::testing::Test {
 protected:
  // A grid run leaves its own thread count behind, and one test sets 5 itself. Without the
  // restore, the default seen by a later test would depend on the order of the tests.
  void SetUp() override { saved_threads_ = omp_get_max_threads(); }
  void TearDown() override { omp_set_num_threads(saved_threads_); }

 private:
  int saved_threads_ = 1;
};

TEST_F(SuperResolve, MismatchedSizesFailBeforeAnyReport) {
  struct size_case {
    int low_width, low_height, high_width, high_height;
  };
  // In turn: width doubled but height tripled, the reverse, a width that is no multiple (9 from
  // 4), no enlargement at all, and an empty low image under a non-empty high one.
  const size_case cases[] = {{4, 3, 8, 9}, {4, 3, 12, 6}, {4, 3, 9, 9}, {4, 3, 4, 3}, {0, 0, 4, 4}};
  for (const size_case& c : cases) {
    const CImg<double> low(c.low_width, c.low_height, 1, 1, 1.0);
    const CImg<double> high(c.high_width, c.high_height, 1, 1, 2.0);
    percent_log log;
    super_resolve_options options;
    options.progress_callback = log.callback();
    try {
      super_resolve(low, high, options);
      // Unlike FAIL(), this does not leave the test, so the remaining sizes are still tried.
      ADD_FAILURE() << "no exception for " << c.high_width << " x " << c.high_height;
    } catch (const super_resolution_exception& e) {
      EXPECT_STREQ(e.what(), kMismatch);
    }
    options.throw_on_error = false;
    const CImg<double> result = super_resolve(low, high, options);
    EXPECT_TRUE(result.is_empty());
    EXPECT_EQ(result.width() + result.height() + result.depth() + result.spectrum(), 0);
    // The log has served both the throwing and the non-throwing run, so this covers the two
    // together.
    EXPECT_TRUE(log.percents.empty());
  }
}

TEST_F(SuperResolve, TwoEmptyImagesRaiseTheImageLibraryError) {
  EXPECT_THROW(super_resolve(CImg<double>(), CImg<double>(), super_resolve_options()),
               cimg_library::CImgException);
}

TEST_F(SuperResolve, FactorOfTwoOrThreeRunsTheMatchingBlockSolver) {
  const synthetic_scene scene2 = make_synthetic_scene(5, 4, 2, 5, 2);
  const CImg<double> result2 = super_resolve(scene2.low, scene2.guide, ratio_transfer_options());
  EXPECT_EQ(result2,
            super_resolution_details::ratio_transfer_block<2>(scene2.low, scene2.guide));

  const synthetic_scene scene3 = make_synthetic_scene(5, 4, 3, 5, 2);
  const CImg<double> result3 = super_resolve(scene3.low, scene3.guide, ratio_transfer_options());
  EXPECT_EQ(result3,
            super_resolution_details::ratio_transfer_block<3>(scene3.low, scene3.guide));
  // Image equality in CImg compares the values and their number, not the shape, so the dimensions
  // are checked separately: 3 * 5 = 15 and 3 * 4 = 12.
  EXPECT_EQ(result3.width(), 15);
  EXPECT_EQ(result3.height(), 12);
  EXPECT_EQ(result3.spectrum(), 2);
}

TEST_F(SuperResolve, AllEqualInputIsAnsweredAtOnceInTheCallersMemory) {
  const CImg<double> low(3, 2, 2, 2, 7.5);
  const CImg<double> high(9, 6, 1, 4, 7.5);
  // Width and height come from the high image, depth and channels from the low one: 9 * 6 * 2 * 2
  // = 216 values. The -1 fill differs from 7.5, so a value left unwritten would show.
  std::vector<double> buffer(9 * 6 * 2 * 2, -1.0);
  percent_log log;
  super_resolve_options options;  // the full pipeline: no block solver may run
  options.progress_callback = log.callback();
  options.output_data = buffer.data();
  const CImg<double> result = super_resolve(low, high, options);
  EXPECT_EQ(result.data(), buffer.data());
  EXPECT_EQ(result, CImg<double>(9, 6, 2, 2, 7.5));
  for (double v : buffer) EXPECT_EQ(v, 7.5);
  EXPECT_EQ(log.percents, zero_to_hundred());

  options.output_data = nullptr;
  EXPECT_EQ(super_resolve(low, high, options), CImg<double>(9, 6, 2, 2, 7.5));
}

TEST_F(SuperResolve, RefusalInTheFinalBurstCancels) {
  const CImg<double> low(3, 2, 1, 1, 7.5);
  const CImg<double> high(6, 4, 1, 1, 7.5);
  percent_log log;
  log.refuse_at = 40;
  super_resolve_options options;
  options.progress_callback = log.callback();
  try {
    super_resolve(low, high, options);
    FAIL() << "no exception";
  } catch (const super_resolution_exception& e) {
    EXPECT_STREQ(e.what(), "cancelled");
  }
  // With throwing off, 40 % is offered again at once: answered stop again,
  // the run stops with nothing asked after it; answered go-on, it is whole.
  options.throw_on_error = false;
  // Drops the 41 entries, 0 to 40, of the throwing run, so that the count below belongs to the
  // next run alone.
  log.percents.clear();
  EXPECT_TRUE(super_resolve(low, high, options).is_empty());
  // 0 to 40 makes 41 reports, and the second offer of 40 makes 42.
  EXPECT_EQ(log.percents.size(), 42u);
  EXPECT_EQ(log.percents.back(), 40);
  int offers_of_forty = 0;
  options.progress_callback = [&](int percent, double) {
    // The counter moves only when percent is 40. The first offer compares 0 > 0 and stops, the
    // second compares 1 > 0 and goes on, which leaves the counter at 2.
    return percent != 40 || offers_of_forty++ > 0;
  };
  EXPECT_EQ(super_resolve(low, high, options), CImg<double>(6, 4, 1, 1, 7.5));
  EXPECT_EQ(offers_of_forty, 2);

  // The same on the multi-block path, whose result is finished by then.
  const synthetic_scene scene = make_synthetic_scene(6, 6, 2);
  // Assigning fresh options turns throwing back on and drops the counting callback; the log still
  // refuses from 40 on.
  options = ratio_transfer_options(2);
  options.block_size_hint = 2;
  options.progress_callback = log.callback();
  EXPECT_THROW(super_resolve(scene.low, scene.guide, options), super_resolution_exception);
}

TEST(ValueShift, LiftsTheJointMinimumToAThousandthOfTheRange) {
  struct shift_case {
    double vmin, vmax, value_offset, data_floor;
  };
  // For -3 to 7 the range is 10, so the floor is 0.01 and the offset 0.01 + 3 = 3.01. From 5 to 10
  // the minimum already exceeds 0.005 and nothing moves. In the last case the minimum equals the
  // thousandth, 1.0, and the offset is still 0.
  const shift_case cases[] = {
      {0.0, 1.0, 0.001, 0.001}, {5.0, 10.0, 0.0, 5.0}, {-3.0, 7.0, 3.01, 0.01}, {1.0, 1001.0, 0.0, 1.0}};
  for (const shift_case& c : cases) {
    const super_resolution_details::value_shift shift =
        super_resolution_details::choose_value_shift(c.vmin, c.vmax);
    EXPECT_DOUBLE_EQ(shift.value_offset, c.value_offset) << c.vmin << " .. " << c.vmax;
    EXPECT_DOUBLE_EQ(shift.data_floor, c.data_floor) << c.vmin << " .. " << c.vmax;
  }
}

// A scene moved so that its joint range straddles 0, which forces a shift.
synthetic_scene shifted_scene(int width, int height, int factor, double by) {
  // Both images move by the same amount, so the width of their joint range stays as it was, up to
  // rounding.
  synthetic_scene scene = make_synthetic_scene(width, height, factor);
  scene.low -= by;
  scene.guide -= by;
  return scene;
}

TEST_F(SuperResolve, BlocksAreSolvedOnShiftedDataAndShiftedBack) {
  const synthetic_scene scene = shifted_scene(4, 3, 3, 60.0);
  const double offset = super_resolution_details::choose_value_shift(
                            std::min(scene.low.min(), scene.guide.min()),
                            std::max(scene.low.max(), scene.guide.max()))
                            .value_offset;
  // With no shift the comparison below would pass without testing anything.
  ASSERT_GT(offset, 0.0);
  // The sums are new images, so the scene stays unshifted for the call below. The comparison is
  // exact, so the steps must match the function's own: add, solve, subtract.
  CImg<double> expected = super_resolution_details::ratio_transfer_block<3>(
      scene.low + offset, scene.guide + offset);
  expected -= offset;
  EXPECT_EQ(super_resolve(scene.low, scene.guide, ratio_transfer_options()), expected);
}

// Ratio transfer is pointwise, so any grid must reproduce the single block
// exactly: every pixel written once, from the right block and place.
TEST_F(SuperResolve, BlockGridReproducesTheSingleBlockExactly) {
  struct grid_case {
    int width, height, factor, threads, hint, nbx, nby;
  };
  // Includes a grid with more columns than the low image has pixels (4 over 3), sizes that the
  // hint does not divide (17 x 11 by 5), and eight threads. Where nbx and nby are 0, the grid is
  // left to the function.
  const grid_case cases[] = {
      {3, 3, 3, 2, 1, 3, 2}, {3, 3, 3, 2, 1, 4, 2}, {3, 3, 2, 3, 1, 0, 0},
      {20, 14, 2, 4, 4, 0, 0}, {17, 11, 3, 3, 5, 0, 0}, {9, 9, 3, 8, 1, 0, 0},
  };
  for (const grid_case& c : cases) {
    const synthetic_scene scene = shifted_scene(c.width, c.height, c.factor, 50.0);
    const CImg<double> single = super_resolve(scene.low, scene.guide, ratio_transfer_options());
    super_resolve_options options = ratio_transfer_options(c.threads);
    options.block_size_hint = c.hint;
    options.nbx = c.nbx;
    options.nby = c.nby;
    EXPECT_EQ(super_resolve(scene.low, scene.guide, options), single)
        << c.width << " x " << c.height << ", factor " << c.factor << ", grid " << c.nbx
        << " x " << c.nby;
  }
}

TEST_F(SuperResolve, OutputMemoryHoldsTheGridResultButNotTheReducedSingleBlock) {
  const synthetic_scene scene = make_synthetic_scene(6, 4, 3);
  const CImg<double> expected = super_resolve(scene.low, scene.guide, ratio_transfer_options());
  std::vector<double> buffer(expected.size(), -1.0);

  super_resolve_options options = ratio_transfer_options();
  options.output_data = buffer.data();
  const CImg<double> single = super_resolve(scene.low, scene.guide, options);
  EXPECT_NE(single.data(), buffer.data());
  EXPECT_EQ(single, expected);
  // The caller's memory is untouched here, so code that wants the result must read the returned
  // image, not the buffer.
  for (double v : buffer) EXPECT_EQ(v, -1.0);

  // More than one thread and a hint smaller than the image lead to the grid path, which does write
  // into the buffer.
  options.num_threads = 3;
  options.block_size_hint = 2;
  const CImg<double> grid = super_resolve(scene.low, scene.guide, options);
  EXPECT_EQ(grid.data(), buffer.data());
  EXPECT_EQ(grid, expected);
}

TEST_F(SuperResolve, GridPathLeavesItsThreadCountAsTheDefault) {
  const synthetic_scene scene = make_synthetic_scene(12, 12, 2);
  omp_set_num_threads(5);
  super_resolve_options options = ratio_transfer_options(3);
  // Three threads are asked for, but a 1 x 1 grid is a single block, and the default of 5
  // survives.
  options.nbx = options.nby = 1;
  super_resolve(scene.low, scene.guide, options);
  EXPECT_EQ(omp_get_max_threads(), 5);
  options.num_threads = 1;
  options.nbx = options.nby = 0;
  super_resolve(scene.low, scene.guide, options);
  EXPECT_EQ(omp_get_max_threads(), 5);

  options.num_threads = 3;
  // A 12 x 12 low image with a hint of 4 is split into blocks, and the 3 threads remain the
  // default after the call.
  options.block_size_hint = 4;
  super_resolve(scene.low, scene.guide, options);
  EXPECT_EQ(omp_get_max_threads(), 3);
}

// Each solve then stops at its starting point, one unit over its share.
TEST_F(SuperResolve, WithoutIterationsTheReportsGoOnTo200) {
  const synthetic_scene scene = make_synthetic_scene(6, 6, 2);
  std::vector<int> expected;
  for (int p = 0; p <= 200; ++p) expected.push_back(p);
  for (int threads : {1, 3}) {
    // A new log for each thread count, as the expected sequence starts again at 0.
    percent_log log;
    super_resolve_options options;
    options.num_threads = threads;
    options.block_size_hint = 3;
    options.max_iterations = 0;
    options.progress_callback = log.callback();
    super_resolve(scene.low, scene.guide, options);
    EXPECT_EQ(log.percents, expected) << threads << " threads";
  }
}

TEST_F(SuperResolve, NegativeIterationLimitStillCompletesTheCount) {
  const synthetic_scene scene = make_synthetic_scene(6, 6, 2);
  for (int threads : {1, 3}) {
    percent_log log;
    super_resolve_options options = ratio_transfer_options(threads);
    options.block_size_hint = 2;
    // Ratio transfer is used here, and a limit below zero must neither cut the reports short nor
    // carry them past 100, on one thread or on three.
    options.max_iterations = -3;
    options.progress_callback = log.callback();
    super_resolve(scene.low, scene.guide, options);
    EXPECT_EQ(log.percents, zero_to_hundred()) << threads << " threads";
  }
}

}  // namespace
