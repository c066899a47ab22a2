#include "parallel_block_loop.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "block_context.h"
#include "progress.h"

namespace {

using cimg_library::CImg;
using super_resolution_details::block_extent;
using super_resolution_details::block_extent_of;
using super_resolution_details::parallel_block_loop;
using super_resolution_details::display_percent;
using super_resolution_details::display_percent_incr;
using super_resolution_details::display_progress_info;
using super_resolution_details::init_display_percent;

struct extent_case {
  int index, width, height, nbx, nby;
  block_extent expected;  // x0, x1, y0, y1, own x0, x1, y0, y1
};

TEST(BlockExtent, MarginOfOnePixelWithinTheImage) {
  const extent_case cases[] = {
      {0, 100, 10, 3, 1, {0, 34, 0, 10, 0, 33, 0, 10}},
      {1, 100, 10, 3, 1, {32, 67, 0, 10, 33, 66, 0, 10}},
      {2, 100, 10, 3, 1, {65, 100, 0, 10, 66, 100, 0, 10}},
      {0, 300, 300, 10, 10, {0, 31, 0, 31, 0, 30, 0, 30}},
      {1, 300, 300, 10, 10, {29, 61, 0, 31, 30, 60, 0, 30}},
      {99, 300, 300, 10, 10, {269, 300, 269, 300, 270, 300, 270, 300}},
      // More blocks than columns: grid column 0 owns nothing.
      {0, 3, 3, 4, 2, {0, 1, 0, 2, 0, 0, 0, 1}},
      {1, 3, 3, 4, 2, {0, 2, 0, 2, 0, 1, 0, 1}},
      {2, 3, 3, 4, 2, {0, 3, 0, 2, 1, 2, 0, 1}},
      {7, 3, 3, 4, 2, {1, 3, 0, 3, 2, 3, 1, 3}},
  };
  for (const extent_case& c : cases) {
    const block_extent e = block_extent_of(c.index, c.width, c.height, c.nbx, c.nby, 1);
    const block_extent& x = c.expected;
    EXPECT_EQ(std::vector<int>({e.x0, e.x1, e.y0, e.y1, e.own_x0, e.own_x1, e.own_y0, e.own_y1}),
              std::vector<int>({x.x0, x.x1, x.y0, x.y1, x.own_x0, x.own_x1, x.own_y0, x.own_y1}))
        << "block " << c.index << " of " << c.nbx << " x " << c.nby << " on " << c.width
        << " x " << c.height;
  }
}

// Pixel values that say where they are: x + 1000 y, plus 1e6 z + 1e7 c.
CImg<double> positional_image(int width, int height, int depth, int bands) {
  CImg<double> image(width, height, depth, bands);
  cimg_forXYZC(image, x, y, z, c) image(x, y, z, c) = x + 1000.0 * y + 1e6 * z + 1e7 * c;
  return image;
}

// Runs the loop on the calling thread's default thread count `threads`,
// restoring the previous default afterwards.
class BlockLoop : public ::testing::Test {
 protected:
  void SetUp() override { saved_threads_ = omp_get_max_threads(); }
  void TearDown() override { omp_set_num_threads(saved_threads_); }

  // Returns whether every block was written.
  template <typename Solver>
  bool run(int threads, int nbx, int nby, Solver solver, double value_offset = 0.0) {
    omp_set_num_threads(threads);
    return parallel_block_loop(low, high, options, low.width(), low.height(), solver,
                               value_offset, result, kFactor, nbx, nby, 1);
  }

  static constexpr int kFactor = 3;
  CImg<double> low = positional_image(10, 7, 2, 2);
  CImg<double> high = positional_image(30, 21, 1, 1);
  CImg<double> result{30, 21, 2, 2, std::numeric_limits<double>::quiet_NaN()};
  super_resolve_options options;

 private:
  int saved_threads_ = 1;
};

// Returns the guide crop itself, spread over the low depth and bands, after
// checking that both crops cover the same shifted extent.
struct crop_echo {
  double value_offset;
  std::mutex* mutex;
  int* calls;

  CImg<double> operator()(const CImg<double>& low_crop, const CImg<double>& high_crop,
                          const super_resolve_options&) const {
    const double x0 = std::fmod(low_crop(0, 0) - value_offset, 1000.0);
    const double y0 = std::floor((low_crop(0, 0) - value_offset) / 1000.0);
    EXPECT_EQ(high_crop(0, 0) - value_offset, 3 * x0 + 3000.0 * y0);
    EXPECT_EQ(high_crop.width(), 3 * low_crop.width());
    EXPECT_EQ(high_crop.height(), 3 * low_crop.height());
    CImg<double> block(high_crop.width(), high_crop.height(), low_crop.depth(),
                       low_crop.spectrum());
    cimg_forXYZC(block, x, y, z, c) block(x, y, z, c) = high_crop(x, y) + 1e6 * z + 1e7 * c;
    std::lock_guard<std::mutex> hold(*mutex);
    ++*calls;
    return block;
  }
};

TEST_F(BlockLoop, WritesEveryPixelFromItsOwnBlockShiftedBack) {
  struct grid {
    int nbx, nby, threads;
  };
  for (const grid g : {grid{4, 3, 4}, grid{12, 1, 3}, grid{1, 9, 2}, grid{3, 2, 1}}) {
    std::mutex mutex;
    int calls = 0;
    result.fill(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(run(g.threads, g.nbx, g.nby, crop_echo{0.5, &mutex, &calls}, 0.5));
    EXPECT_EQ(calls, g.nbx * g.nby);
    EXPECT_EQ(result, positional_image(30, 21, 2, 2)) << g.nbx << " x " << g.nby;
  }
}

TEST_F(BlockLoop, EmptyBlockResultLeavesItsOwnPartAlone) {
  result.fill(0.0);
  std::mutex mutex;
  int calls = 0;
  const crop_echo echo{0.0, &mutex, &calls};
  // Block 1 of a 2 x 2 grid owns low columns 5 to 9 and rows 0 to 2.
  auto solver = [&](const CImg<double>& l, const CImg<double>& h,
                    const super_resolve_options& o) {
    CImg<double> block = echo(l, h, o);
    if (l.width() == 6 && l(0, 0) == 4.0) return CImg<double>();
    return block;
  };
  EXPECT_FALSE(run(2, 2, 2, solver));
  const CImg<double> expected = positional_image(30, 21, 2, 2);
  cimg_forXYZC(result, x, y, z, c) {
    const bool empty_block = x >= 15 && y < 9;
    EXPECT_EQ(result(x, y, z, c), empty_block ? 0.0 : expected(x, y, z, c));
  }
}

TEST_F(BlockLoop, FailedBlockStopsTheLoopAndIsRaisedAfterIt) {
  std::mutex mutex;
  std::vector<int> started;
  // Every block fails, so each thread sees a failure in its first block and
  // must start no second one; one of the exceptions reaches the caller.
  auto solver = [&](const CImg<double>& l, const CImg<double>&, const super_resolve_options&) {
    const int column = static_cast<int>(l(0, 0));
    {
      std::lock_guard<std::mutex> hold(mutex);
      started.push_back(column);
    }
    throw std::runtime_error("block failed at " + std::to_string(column));
    return CImg<double>();
  };
  try {
    run(4, 10, 3, solver);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("block failed at ", 0), 0u) << e.what();
  }
  EXPECT_GE(started.size(), 1u);
  EXPECT_LE(started.size(), 4u);
}

TEST_F(BlockLoop, NoBlockStartsAfterAFailureOnOneThread) {
  std::vector<int> started;
  int next = 0;
  auto solver = [&](const CImg<double>&, const CImg<double>&, const super_resolve_options&) {
    started.push_back(next);
    if (next++ == 2) throw std::bad_alloc();
    return CImg<double>();
  };
  EXPECT_THROW(run(1, 4, 3, solver), std::bad_alloc);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
}

TEST_F(BlockLoop, CancellationOnTheCallingThreadReachesTheCaller) {
  super_resolution_details::display_progress_info progress =
      super_resolution_details::init_display_percent(
          40, [](int percent, double) { return percent < 1; }, true);
  super_resolution_details::block_solve_context context{0.0, &progress};
  options.block_context = &context;
  // Other threads wait until the calling thread, the one that reports, has
  // a block of its own.
  std::atomic<bool> calling_thread_started(false);
  auto solver = [&](const CImg<double>&, const CImg<double>&, const super_resolve_options& o) {
    if (omp_get_thread_num() == 0) {
      calling_thread_started = true;
    } else {
      while (!calling_thread_started) std::this_thread::yield();
    }
    super_resolution_details::display_percent(*o.block_context->progress_info);
    return CImg<double>();
  };
  try {
    run(4, 8, 5, solver);
    FAIL() << "no exception";
  } catch (const super_resolution_exception& e) {
    EXPECT_STREQ(e.what(), "cancelled");
  }
  EXPECT_EQ(progress.next_percent, 1);
}

// Long enough for a loaded machine; only reached when the loop is wrong.
constexpr std::chrono::seconds kPatience(20);

// Polls `condition` every millisecond; false if it is still false after
// `patience`.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::seconds patience = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::int64_t units_counted(display_progress_info& progress) {
  omp_set_lock(&progress.lock);
  const std::int64_t done = progress.done;
  omp_unset_lock(&progress.lock);
  return done;
}

// Blocks on other threads count and then wait until the callback has seen
// their units. Only the calling thread reports, and its own block (if it
// gets one) counts nothing, so they can only be seen if it reports while it
// has no block to solve.
TEST_F(BlockLoop, CallingThreadReportsWhatOthersCountWhileItHasNoBlock) {
  const int blocks = 3, units_per_block = 10;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> reported(0);
  std::atomic<bool> reported_elsewhere(false);
  display_progress_info progress = init_display_percent(
      blocks * units_per_block,
      [&](int percent, double) {
        if (std::this_thread::get_id() != caller) reported_elsewhere = true;
        reported = percent;
        return true;
      },
      true);
  super_resolution_details::block_solve_context context{0.0, &progress};
  options.block_context = &context;
  std::atomic<int> started(0), unseen(0);
  auto solver = [&](const CImg<double>&, const CImg<double>&, const super_resolve_options&) {
    ++started;
    if (omp_get_thread_num() == 0) {
      // Keeps the calling thread here until every block is out.
      wait_until([&] { return started == blocks; });
      return CImg<double>();
    }
    display_percent_incr(units_per_block, progress);
    const std::int64_t percent = units_counted(progress) * 100 / (blocks * units_per_block);
    if (!wait_until([&] { return reported >= percent; })) ++unseen;
    return CImg<double>();
  };
  run(blocks + 1, blocks, 1, solver);
  EXPECT_EQ(started, blocks);
  EXPECT_EQ(unseen, 0);
  // Everything counted was reported before the loop ended.
  EXPECT_EQ(reported, units_counted(progress) * 100 / (blocks * units_per_block));
  EXPECT_FALSE(reported_elsewhere);
  super_resolution_details::end_display_percent(progress);
}

// Every block counts until it hears stop. The caller says stop at 5 %, on
// whichever thread reports it: every block running elsewhere must end at
// its next count, and no further block may start.
TEST_F(BlockLoop, StopAnswerEndsBlocksRunningOnOtherThreads) {
  const int threads = 4, blocks = 8;
  display_progress_info progress = init_display_percent(
      blocks * 1000, [](int percent, double) { return percent < 5; }, true);
  super_resolution_details::block_solve_context context{0.0, &progress};
  options.block_context = &context;
  std::atomic<int> started(0), stopped_elsewhere(0), ran_out(0);
  std::atomic<bool> calling_thread_started(false);
  auto solver = [&](const CImg<double>&, const CImg<double>&, const super_resolve_options&) {
    ++started;
    if (omp_get_thread_num() == 0) calling_thread_started = true;
    const bool stopped = wait_until([&] { return !display_percent(progress); });
    if (!stopped) ++ran_out;
    if (stopped && omp_get_thread_num() != 0) ++stopped_elsewhere;
    return CImg<double>();
  };
  try {
    run(threads, blocks, 1, solver);
    FAIL() << "no exception";
  } catch (const super_resolution_exception& e) {
    EXPECT_STREQ(e.what(), "cancelled");
  }
  EXPECT_EQ(ran_out, 0);
  EXPECT_LE(started, threads);
  EXPECT_EQ(stopped_elsewhere, started - (calling_thread_started ? 1 : 0));
}

// With throwing off a stop answer is the calling thread's alone.
TEST_F(BlockLoop, WithThrowingOffOtherThreadsNeverHearStop) {
  display_progress_info progress = init_display_percent(
      8 * 50, [](int percent, double) { return percent < 5; }, false);
  super_resolution_details::block_solve_context context{0.0, &progress};
  options.block_context = &context;
  std::atomic<int> refused_elsewhere(0), solved(0);
  auto solver = [&](const CImg<double>&, const CImg<double>&, const super_resolve_options&) {
    for (int n = 0; n < 50; ++n) {
      if (!display_percent(progress) && omp_get_thread_num() != 0) ++refused_elsewhere;
    }
    ++solved;
    return CImg<double>();
  };
  EXPECT_FALSE(run(4, 8, 1, solver));
  EXPECT_EQ(solved, 8);
  EXPECT_EQ(refused_elsewhere, 0);
  super_resolution_details::end_display_percent(progress);
}

}  // namespace
