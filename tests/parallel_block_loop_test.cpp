#include "parallel_block_loop.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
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

// What a block solver returns for the crops when the values do not matter.
CImg<double> solved_block(const CImg<double>& low_crop, const CImg<double>& high_crop) {
  return CImg<double>(high_crop.width(), high_crop.height(), low_crop.depth(),
                      low_crop.spectrum(), 0.0);
}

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

// An empty block result is a quiet stop: the result will be discarded, so no
// further block starts.
TEST_F(BlockLoop, EmptyBlockResultLeavesItsOwnPartAloneAndStartsNoFurtherBlock) {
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
  EXPECT_FALSE(run(1, 2, 2, solver));
  EXPECT_EQ(calls, 2);
  const CImg<double> expected = positional_image(30, 21, 2, 2);
  cimg_forXYZC(result, x, y, z, c) {
    const bool first_block = x < 15 && y < 9;
    EXPECT_EQ(result(x, y, z, c), first_block ? expected(x, y, z, c) : 0.0);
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
  auto solver = [&](const CImg<double>& l, const CImg<double>& h, const super_resolve_options&) {
    started.push_back(next);
    if (next++ == 2) throw std::bad_alloc();
    return solved_block(l, h);
  };
  EXPECT_THROW(run(1, 4, 3, solver), std::bad_alloc);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
}

// Long enough for a loaded machine; only reached when the loop is wrong.
constexpr std::chrono::seconds kPatience(20);

// Polls `condition` every millisecond; false if it is still false at
// `deadline`, by default `kPatience` after the call.
template <typename Condition>
bool wait_until(Condition condition,
                std::chrono::steady_clock::time_point deadline =
                    std::chrono::steady_clock::now() + kPatience) {
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_F(BlockLoop, CancellationOnTheCallingThreadReachesTheCaller) {
  super_resolution_details::display_progress_info progress =
      super_resolution_details::init_display_percent(
          40, [](int percent, double) { return percent < 1; }, true);
  super_resolution_details::block_solve_context context{0.0, &progress};
  options.block_context = &context;
  // Other threads wait until the calling thread, the one that reports, has
  // a block of its own, all by one deadline: if it never gets one, the
  // patience runs out once, not once a block.
  std::atomic<bool> calling_thread_started(false);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  auto solver = [&](const CImg<double>& l, const CImg<double>& h, const super_resolve_options& o) {
    if (omp_get_thread_num() == 0) {
      calling_thread_started = true;
    } else {
      EXPECT_TRUE(wait_until([&] { return calling_thread_started.load(); }, deadline))
          << "gave up waiting for a block on the calling thread";
    }
    super_resolution_details::display_percent(*o.block_context->progress_info);
    return solved_block(l, h);
  };
  try {
    run(4, 8, 5, solver);
    FAIL() << "no exception";
  } catch (const super_resolution_exception& e) {
    EXPECT_STREQ(e.what(), "cancelled");
  }
  EXPECT_EQ(progress.next_percent, 1);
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
  auto solver = [&](const CImg<double>& l, const CImg<double>& h, const super_resolve_options&) {
    ++started;
    if (omp_get_thread_num() == 0) {
      // Keeps the calling thread here until every block is out.
      EXPECT_TRUE(wait_until([&] { return started == blocks; }))
          << "gave up waiting for every block to start";
      return solved_block(l, h);
    }
    display_percent_incr(units_per_block, progress);
    const std::int64_t percent = units_counted(progress) * 100 / (blocks * units_per_block);
    if (!wait_until([&] { return reported >= percent; })) ++unseen;
    return solved_block(l, h);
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

// With throwing off, a stop answer followed by go-on is the calling thread's
// alone: the blocks elsewhere never hear it and every block is written.
TEST_F(BlockLoop, WithThrowingOffOtherThreadsNeverHearASingleStop) {
  std::atomic<int> offers_of_five(0);
  display_progress_info progress = init_display_percent(
      8 * 50,
      [&](int percent, double) { return percent != 5 || offers_of_five++ > 0; },
      false);
  super_resolution_details::block_solve_context context{0.0, &progress};
  options.block_context = &context;
  std::atomic<int> refused_elsewhere(0), solved(0);
  auto solver = [&](const CImg<double>& l, const CImg<double>& h, const super_resolve_options&) {
    for (int n = 0; n < 50; ++n) {
      if (!display_percent(progress) && omp_get_thread_num() != 0) ++refused_elsewhere;
    }
    ++solved;
    return solved_block(l, h);
  };
  EXPECT_TRUE(run(4, 8, 1, solver));
  EXPECT_EQ(solved, 8);
  EXPECT_EQ(refused_elsewhere, 0);
  // Refused, then offered again and taken: at the latest as the run ends.
  EXPECT_TRUE(super_resolution_details::end_display_percent(progress));
  EXPECT_EQ(offers_of_five, 2);
}

bool reporter_is_idle(display_progress_info& progress) {
  omp_set_lock(&progress.lock);
  const bool idle = progress.handoff.reporter_idle;
  omp_unset_lock(&progress.lock);
  return idle;
}

// Blocks on other threads that count one unit at a time while the calling
// thread has no block. The calling thread's block (it gets one, since it
// waits until every block is out) ends at once, counting nothing; the
// others start counting only once it waits for their reports. Each counts
// until a count answers false or it has counted `units`, and records every
// count's answer, and the percentage reported when the count returned
// against the percentage it reached. Counts are made one at a time, so that
// each knows the units counted up to it.
struct counting_blocks {
  int blocks;
  int units;
  display_progress_info* progress;
  std::atomic<int> started{0}, went_on{0}, ran_out{0}, reported{0};
  std::atomic<int> reported_late{0};
  std::mutex counting;
  std::int64_t counted = 0;

  CImg<double> operator()(const CImg<double>& l, const CImg<double>& h,
                          const super_resolve_options&) {
    ++started;
    if (omp_get_thread_num() == 0) {
      EXPECT_TRUE(wait_until([&] { return started == blocks; }))
          << "gave up waiting for every block to start";
      return solved_block(l, h);
    }
    // Once the others have stopped the run, the calling thread is idle no more.
    if (!wait_until([&] {
          return reporter_is_idle(*progress) ||
                 super_resolution_details::stop_was_requested(*progress);
        })) {
      return CImg<double>();
    }
    for (int n = 0; n < units; ++n) {
      const std::lock_guard<std::mutex> one_at_a_time(counting);
      const int reached = static_cast<int>(++counted * 100 / progress->total);
      if (!display_percent(*progress)) return CImg<double>();
      ++went_on;
      if (reported < reached) ++reported_late;
    }
    ++ran_out;
    return solved_block(l, h);
  }
};

// A reached percentage wakes the idle calling thread at once: the count that
// reached it returns only after the callback has seen it, however long the
// calling thread's fallback period.
TEST_F(BlockLoop, ReachedPercentageIsReportedBeforeItsBlockCountsAgain) {
  for (const int threads : {2, 4}) {
    const int counting = threads - 1, units = 120;
    counting_blocks counters{threads, units, nullptr};
    display_progress_info progress = init_display_percent(
        counting * units,
        [&](int percent, double) {
          counters.reported = percent;
          return true;
        },
        true);
    counters.progress = &progress;
    super_resolution_details::block_solve_context context{0.0, &progress};
    options.block_context = &context;
    EXPECT_TRUE(run(threads, threads, 1, std::ref(counters))) << threads << " threads";
    EXPECT_EQ(counters.ran_out, counting) << threads << " threads";
    EXPECT_EQ(counters.reported_late, 0) << threads << " threads";
    EXPECT_EQ(counters.reported, 100) << threads << " threads";
    super_resolution_details::end_display_percent(progress);
  }
}

// A stop answered while the calling thread has no block ends the blocks
// elsewhere at once: the count that reached the refused percentage is the
// first that answers false, wherever it was made.
TEST_F(BlockLoop, StopAnsweredWhileIdleEndsTheCountThatReachedIt) {
  for (const int threads : {2, 4}) {
    const int counting = threads - 1, units = 400;
    counting_blocks counters{threads, units, nullptr};
    display_progress_info progress = init_display_percent(
        counting * units, [](int percent, double) { return percent < 5; }, true);
    counters.progress = &progress;
    super_resolution_details::block_solve_context context{0.0, &progress};
    options.block_context = &context;
    try {
      run(threads, threads, 1, std::ref(counters));
      ADD_FAILURE() << "no exception, " << threads << " threads";
    } catch (const super_resolution_exception& e) {
      EXPECT_STREQ(e.what(), "cancelled");
    }
    // 5 % is reached by the count that makes 5 % of the budget.
    const int first_refused = counting * units * 5 / 100;
    EXPECT_EQ(counters.went_on, first_refused - 1) << threads << " threads";
    EXPECT_EQ(counters.ran_out, 0) << threads << " threads";
  }
}

// With throwing off, a stop answer that is not followed by go-on stops the
// run quietly wherever the calling thread is: while it has no block, the
// refused percentage is offered again at the next report, a second stop
// answer ends the blocks elsewhere at their next count, and the run comes
// back empty. One stop answer followed by go-on changes nothing.
TEST_F(BlockLoop, SecondStopAnswerWhileIdleIsAQuietStop) {
  for (const bool once : {false, true}) {
    for (const int threads : {2, 4}) {
      const std::string name = (once ? "once, " : "always, ") + std::to_string(threads);
      const int counting = threads - 1, units = 400;
      counting_blocks counters{threads, units, nullptr};
      std::atomic<int> offers_of_five(0);
      display_progress_info progress = init_display_percent(
          counting * units,
          [&](int percent, double) {
            if (percent < 5) return true;
            if (!once) return false;
            return percent != 5 || offers_of_five++ > 0;
          },
          false);
      counters.progress = &progress;
      super_resolution_details::block_solve_context context{0.0, &progress};
      options.block_context = &context;
      EXPECT_EQ(run(threads, threads, 1, std::ref(counters)), once) << name;
      EXPECT_EQ(super_resolution_details::end_display_percent(progress), once) << name;
      const int budget = counting * units;
      if (once) {
        EXPECT_EQ(offers_of_five, 2) << name;
        EXPECT_EQ(counters.went_on, budget) << name;
      } else {
        EXPECT_EQ(counters.ran_out, 0) << name;
        // The first stop answer comes at the count that reaches 5 %, which
        // goes on; the second at the count that reaches 6 % at the latest.
        EXPECT_GE(counters.went_on, budget * 5 / 100) << name;
        EXPECT_LT(counters.went_on, budget * 6 / 100) << name;
      }
    }
  }
}

// A block that comes back empty stops the run quietly: blocks running
// elsewhere end at their next count and no further block starts.
TEST_F(BlockLoop, EmptyBlockEndsTheBlocksRunningElsewhere) {
  const int threads = 4, blocks = 12;
  display_progress_info progress =
      init_display_percent(blocks * 1000, [](int, double) { return true; }, false);
  super_resolution_details::block_solve_context context{0.0, &progress};
  options.block_context = &context;
  std::atomic<int> started(0), ran_out(0);
  auto solver = [&](const CImg<double>&, const CImg<double>&, const super_resolve_options&) {
    ++started;
    if (omp_get_thread_num() == 0) {
      // Comes back empty once the others have blocks, as after a stop answer.
      EXPECT_TRUE(wait_until([&] { return started >= threads; }))
          << "gave up waiting for a block on every thread";
      return CImg<double>();
    }
    if (!wait_until([&] { return !display_percent(progress); })) ++ran_out;
    return CImg<double>();
  };
  EXPECT_FALSE(run(threads, blocks, 1, solver));
  EXPECT_EQ(ran_out, 0);
  EXPECT_EQ(started, threads);
  super_resolution_details::end_display_percent(progress);
}

}  // namespace
