// Progress and cancellation on a grid of a few blocks solved by more threads
// than there are blocks, so that the calling thread, the only one that
// reports, often has no block of its own.
#include <gtest/gtest.h>
#include <omp.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "synthetic_scene.h"
#include "tarvek.h"

namespace {

using cimg_library::CImg;
using clock_type = std::chrono::steady_clock;

const int kThreads = 8;

super_resolve_options four_blocks_on_many_threads() {
  super_resolve_options options;
  options.num_threads = kThreads;
  options.nbx = 2;
  options.nby = 2;
  return options;
}

double seconds_between(clock_type::time_point from, clock_type::time_point to) {
  return std::chrono::duration<double>(to - from).count();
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

// A burst at the end would put every percentage after the last block; the
// reports must instead be spread over the run. The schedule differs from run
// to run, so several runs are made.
TEST_F(GridProgress, ReportsArriveWhileTheBlocksRun) {
  for (int run = 0; run < 3; ++run) {
    std::vector<int> percents;
    std::vector<clock_type::time_point> times;
    super_resolve_options options = four_blocks_on_many_threads();
    options.progress_callback = [&](int percent, double) {
      percents.push_back(percent);
      times.push_back(clock_type::now());
      return true;
    };
    const clock_type::time_point start = clock_type::now();
    super_resolve(scene.low, scene.guide, options);
    const double run_seconds = seconds_between(start, clock_type::now());

    ASSERT_GE(percents.size(), 101u);
    int early = 0;
    for (std::size_t n = 0; n < percents.size(); ++n) {
      EXPECT_EQ(percents[n], static_cast<int>(n)) << "run " << run;
      if (seconds_between(start, times[n]) < 0.75 * run_seconds) ++early;
    }
    // Evenly spread reports would give about 75 before this point.
    EXPECT_GE(early, 25) << "run " << run << " of " << run_seconds << " s";
  }
}

// The caller answers stop at 5 %: "cancelled" must arrive long before a
// complete run ends, and the next run must give the usual result.
TEST_F(GridProgress, StopAtFivePercentEndsTheRunEarlyAndHarmsNothing) {
  super_resolve_options complete = four_blocks_on_many_threads();
  complete.progress_callback = [](int, double) { return true; };
  const clock_type::time_point start = clock_type::now();
  const CImg<double> before = super_resolve(scene.low, scene.guide, complete);
  const double complete_seconds = seconds_between(start, clock_type::now());

  for (int run = 0; run < 3; ++run) {
    super_resolve_options stopped = four_blocks_on_many_threads();
    stopped.progress_callback = [](int percent, double) { return percent < 5; };
    const clock_type::time_point stop_start = clock_type::now();
    try {
      super_resolve(scene.low, scene.guide, stopped);
      ADD_FAILURE() << "no exception";
    } catch (const super_resolution_exception& e) {
      EXPECT_STREQ(e.what(), "cancelled");
    }
    const double stopped_seconds = seconds_between(stop_start, clock_type::now());
    EXPECT_LT(stopped_seconds / complete_seconds, 0.6)
        << stopped_seconds << " s against " << complete_seconds << " s, run " << run;
  }

  EXPECT_TRUE(same_bits(super_resolve(scene.low, scene.guide, complete), before));
}

}  // namespace
