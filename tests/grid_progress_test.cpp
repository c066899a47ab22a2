// Progress and stop answers on grids of a few blocks solved by as many or
// more threads, so that the calling thread, the only one that reports, often
// has no block of its own. Only order, counts and bits are checked: which
// thread gets which block, and when, is up to the machine.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "synthetic_scene.h"
#include "tarvek.h"

namespace {

using cimg_library::CImg;

struct grid_case {
  const char* name;
  int threads, nbx, nby;
};

const grid_case kGrids[] = {
    {"four blocks on eight threads", 8, 2, 2},
    {"two blocks on four threads", 4, 2, 1},
    {"six blocks on three threads", 3, 3, 2},
};

super_resolve_options grid_options(const grid_case& grid) {
  super_resolve_options options;
  options.num_threads = grid.threads;
  options.nbx = grid.nbx;
  options.nby = grid.nby;
  return options;
}

bool same_bits(const CImg<double>& a, const CImg<double>& b) {
  return a.is_sameXYZC(b) && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class GridProgress : public ::testing::Test {
 protected:
  void SetUp() override { saved_threads_ = omp_get_max_threads(); }
  void TearDown() override { omp_set_num_threads(saved_threads_); }

  const synthetic_scene scene = make_synthetic_scene(12, 12, 3);

 private:
  int saved_threads_ = 1;
};

TEST_F(GridProgress, ReportsEachPercentageOnceInOrderOnTheCallingThread) {
  for (const grid_case& grid : kGrids) {
    const CImg<double> unreported = super_resolve(scene.low, scene.guide, grid_options(grid));
    std::vector<int> percents;
    std::vector<double> seconds;
    bool elsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    super_resolve_options options = grid_options(grid);
    options.progress_callback = [&](int percent, double s) {
      percents.push_back(percent);
      seconds.push_back(s);
      elsewhere = elsewhere || std::this_thread::get_id() != caller;
      return true;
    };
    const CImg<double> reported = super_resolve(scene.low, scene.guide, options);

    ASSERT_GE(percents.size(), 101u) << grid.name;
    for (std::size_t n = 0; n < percents.size(); ++n) {
      EXPECT_EQ(percents[n], static_cast<int>(n)) << grid.name;
      if (n > 0) EXPECT_GE(seconds[n], seconds[n - 1]) << grid.name;
    }
    EXPECT_FALSE(elsewhere) << grid.name;
    EXPECT_TRUE(same_bits(reported, unreported)) << grid.name;
  }
}

// A stop at 5 % raises "cancelled" with no report after it, and the next run
// gives the usual result.
TEST_F(GridProgress, StopAtFivePercentCancelsAndHarmsNothing) {
  for (const grid_case& grid : kGrids) {
    const CImg<double> before = super_resolve(scene.low, scene.guide, grid_options(grid));
    for (int run = 0; run < 3; ++run) {
      std::vector<int> percents;
      super_resolve_options stopped = grid_options(grid);
      stopped.progress_callback = [&](int percent, double) {
        percents.push_back(percent);
        return percent < 5;
      };
      try {
        super_resolve(scene.low, scene.guide, stopped);
        ADD_FAILURE() << "no exception, " << grid.name;
      } catch (const super_resolution_exception& e) {
        EXPECT_STREQ(e.what(), "cancelled");
      }
      EXPECT_EQ(percents, (std::vector<int>{0, 1, 2, 3, 4, 5})) << grid.name;
    }
    EXPECT_TRUE(same_bits(super_resolve(scene.low, scene.guide, grid_options(grid)), before))
        << grid.name;
  }
}

// With throwing off, a callback that says stop from 60 % on always gets an
// empty image, wherever the calling thread was when it answered. Each grid is
// run several times, so that the calling thread is found both with and
// without a block of its own.
TEST_F(GridProgress, QuietStopDoesNotDependOnWhereTheCallingThreadIs) {
  for (const grid_case& grid : kGrids) {
    for (int run = 0; run < 5; ++run) {
      super_resolve_options options = grid_options(grid);
      options.throw_on_error = false;
      std::vector<double> memory(scene.truth.size(), -1.0);
      options.output_data = memory.data();
      int refusals = 0;
      options.progress_callback = [&](int percent, double) {
        refusals += percent < 60 ? 0 : 1;
        return percent < 60;
      };
      EXPECT_TRUE(super_resolve(scene.low, scene.guide, options).is_empty())
          << grid.name << ", run " << run;
      EXPECT_GE(refusals, 2) << grid.name << ", run " << run;
    }
  }
}

}  // namespace
