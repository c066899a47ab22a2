// Two ways a grid run used to go wrong: a quiet stop that came back as a
// normal-looking image, and a grid far finer than the image that took for
// ever. Each case runs in a child process with a deadline, so that an abort
// or a hang fails the test instead of ending or stalling the test binary.
#include <gtest/gtest.h>
#include <omp.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "synthetic_scene.h"
#include "tarvek.h"

namespace {

using cimg_library::CImg;

// Generous: each case takes well under a second in an optimised build.
const unsigned kChildSeconds = 120;

// In the child: runs `body` before the deadline and exits with the verdict
// of its checks. A child still running at the deadline ends itself.
[[noreturn]] void run_in_child(const std::function<void()>& body) {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(kChildSeconds));
    std::_Exit(2);
  }).detach();
  body();
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Runs `body` in a child that must exit 0 before the deadline.
void expect_in_child(const std::function<void()>& body) {
  EXPECT_EXIT(run_in_child(body), ::testing::ExitedWithCode(0), "");
}

bool same_bits(const CImg<double>& a, const CImg<double>& b) {
  return a.is_sameXYZC(b) &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class GridStop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine's OpenMP threads make a plain fork unsafe.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// With throwing off, a callback that says stop from 30 % on leaves blocks of
// the calling thread unsolved: the run must fail as a whole, on one block and
// on a grid, for both factors.
TEST_F(GridStop, QuietStopGivesAnEmptyImageOnTheGridToo) {
  expect_in_child([] {
    for (const int factor : {2, 3}) {
      for (const bool grid : {false, true}) {
        const synthetic_scene scene = make_synthetic_scene(8, 8, factor);
        super_resolve_options options;
        options.throw_on_error = false;
        options.max_iterations = 8;
        options.num_threads = grid ? 2 : 1;
        options.block_size_hint = 2;  // a 4 x 4 grid, so thread 0 has blocks
        options.progress_callback = [](int percent, double) { return percent < 30; };
        std::vector<double> memory(scene.truth.size(), -1.0);
        options.output_data = memory.data();
        CImg<double> result;
        EXPECT_NO_THROW(result = super_resolve(scene.low, scene.guide, options));
        EXPECT_TRUE(result.is_empty()) << "factor " << factor << (grid ? ", grid" : "");
      }
    }
  });
}

struct fine_grid_case {
  int nbx, nby;                  // asked for
  int same_as_nbx, same_as_nby;  // one block per column and row
};

// Blocks beyond the last column or row own no pixel: a grid finer than the
// image gives, bit for bit, the result of one block per column or row, and
// ends promptly however fine it is.
TEST_F(GridStop, GridFinerThanTheImageGivesTheSameBitsAndEnds) {
  expect_in_child([] {
    const synthetic_scene scene = make_synthetic_scene(6, 5, 2);
    const fine_grid_case cases[] = {
        {100, 100, 6, 5}, {100, 3, 6, 3}, {2, 100, 2, 5}, {INT_MAX, INT_MAX, 6, 5}};
    for (const fine_grid_case& c : cases) {
      super_resolve_options options;
      options.num_threads = 3;
      options.max_iterations = 8;
      options.nbx = c.same_as_nbx;
      options.nby = c.same_as_nby;
      const CImg<double> expected = super_resolve(scene.low, scene.guide, options);
      options.nbx = c.nbx;
      options.nby = c.nby;
      int reports = 0;
      options.progress_callback = [&reports](int, double) { return ++reports > 0; };
      EXPECT_TRUE(same_bits(super_resolve(scene.low, scene.guide, options), expected))
          << c.nbx << " x " << c.nby;
      EXPECT_GE(reports, 101) << c.nbx << " x " << c.nby;
    }
  });
}

// A grid that only becomes 1 x 1 by that limit stays a grid of one block
// solved single-threaded, which is the whole image solved on one thread.
TEST_F(GridStop, GridLimitedToOneBlockKeepsTheGridResult) {
  expect_in_child([] {
    const synthetic_scene scene = make_synthetic_scene(1, 1, 3, 2, 1);
    super_resolve_options options;
    options.num_threads = 1;
    const CImg<double> one_thread = super_resolve(scene.low, scene.guide, options);
    options.num_threads = 2;
    options.nbx = options.nby = 4;
    EXPECT_TRUE(same_bits(super_resolve(scene.low, scene.guide, options), one_thread));
    EXPECT_EQ(omp_get_max_threads(), 2);  // only the grid path sets it
  });
}

}  // namespace
