/*
 * Exercises a counter of finished work units that turns its count into whole percentages and hands
 * them to a caller's callback. init_display_percent reports 0, the counting calls report
 * percentages newly reached, and end_display_percent reports what is left up to 100. The info
 * object carries the count, the next percentage due and an OpenMP lock between these calls. The
 * last argument of init decides whether a refusal comes back as false or is raised. The final
 * tests put the same object behind a Ceres iteration callback.
 */
#include "progress.h"

#include <ceres/ceres.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tarvek_ceres_callback.h"

namespace {

using super_resolution_details::display_percent;
using super_resolution_details::display_percent_incr;
using super_resolution_details::display_progress_info;
using super_resolution_details::end_display_percent;
using super_resolution_details::init_display_percent;
using super_resolution_details::TarvekCERESCallback;

// Records every report; answers false for the percentages listed in
// `refuse`, once each.
struct report_log {
  std::vector<int> percents;
  std::vector<double> seconds;
  std::vector<std::thread::id> threads;
  // An entry is spent once used: the callback overwrites it with -1, which no report carries, so
  // that percentage is accepted when offered again.
  std::vector<int> refuse;

  // The returned function holds a pointer to this log, so the log must stay in place for as long
  // as reports can arrive.
  std::function<bool(int, double)> callback() {
    return [this](int percent, double s) {
      percents.push_back(percent);
      seconds.push_back(s);
      threads.push_back(std::this_thread::get_id());
      for (int& r : refuse) {
        if (r == percent) {
          r = -1;
          return false;
        }
      }
      return true;
    };
  }
};

std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int p = first; p <= last; ++p) v.push_back(p);
  return v;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The lock is free when another owner can take it.
bool lock_is_free(display_progress_info& info) {
  // A simple OpenMP lock cannot be taken twice, even by its holder, so this also detects a lock
  // the calling thread itself left set.
  if (!omp_test_lock(&info.lock)) return false;
  omp_unset_lock(&info.lock);
  return true;
}

TEST(Progress, WithoutCallbackNothingIsCounted) {
  display_progress_info info = init_display_percent(10, nullptr, true);
  EXPECT_TRUE(display_percent_incr(5, info));
  EXPECT_TRUE(display_percent(info));
  EXPECT_EQ(info.done, 0);
  end_display_percent(info);
  EXPECT_EQ(info.done, 0);
}

TEST(Progress, ReportsEveryPercentageOnceInOrderInBursts) {
  report_log log;
  display_progress_info info = init_display_percent(100, log.callback(), true);
  EXPECT_EQ(log.percents, std::vector<int>{0});
  EXPECT_EQ(log.seconds[0], 0.0);

  // One unit is one percent here, so a jump of 3 units yields three separate reports, not just the
  // last.
  EXPECT_TRUE(display_percent_incr(3, info));
  EXPECT_EQ(log.percents, concat({0}, range(1, 3)));
  EXPECT_TRUE(display_percent_incr(4, info));  // 3 -> 7: four reports
  EXPECT_EQ(log.percents, concat({0}, range(1, 7)));
  EXPECT_TRUE(display_percent(info));
  end_display_percent(info);
  EXPECT_EQ(log.percents, concat({0}, range(1, 100)));

  for (std::size_t n = 1; n < log.seconds.size(); ++n) {
    EXPECT_GE(log.seconds[n], log.seconds[n - 1]);
    // Times come in whole milliseconds, so scaling by 1000 must give integers.
    EXPECT_DOUBLE_EQ(std::round(log.seconds[n] * 1000.0), log.seconds[n] * 1000.0);
  }
}

TEST(Progress, CountsBeyondTheTotalAreReported) {
  report_log log;
  display_progress_info info = init_display_percent(2, log.callback(), true);
  // 4 units of 2 make 200 percent; reports are not capped at 100, and closing has nothing to add.
  EXPECT_TRUE(display_percent_incr(4, info));
  end_display_percent(info);
  EXPECT_EQ(log.percents, concat({0}, range(1, 200)));
}

TEST(Progress, LargeCountsDoNotOverflow) {
  report_log log;
  const std::int64_t total = 3000000000;
  display_progress_info info = init_display_percent(total, log.callback(), true);
  EXPECT_TRUE(display_percent_incr(total / 2, info));
  EXPECT_EQ(log.percents, concat({0}, range(1, 50)));
  end_display_percent(info);
  EXPECT_EQ(log.percents, concat({0}, range(1, 100)));
}

TEST(Progress, WholePercentIsExactForEveryBudget) {
  using super_resolution_details::progress_internal::whole_percent;
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::int64_t kNine = 9000000000000000000;  // 9e18: whole hundredths
  struct percent_case {
    std::int64_t done, total, percent;
  };
  // INT64_MAX is odd, so kMax / 2 is just under half and gives 49. Twice kMax / 2 is kMax - 1, so
  // kMax - 2 falls one short of 200 percent and gives 199. In the last row 100 * kMax does not
  // fit, and the result is held at kMax.
  const percent_case cases[] = {
      {kNine / 100 - 1, kNine, 0},  {kNine / 100, kNine, 1},
      {kNine / 2, kNine, 50},       {kNine - 1, kNine, 99},
      {kNine, kNine, 100},          {kMax / 2, kMax, 49},
      {kMax - 1, kMax, 99},         {kMax, kMax, 100},
      {kMax - 2, kMax / 2, 199},    {kMax, kMax / 2, 200},
      {7, 3, 233},                  {kMax, 1, kMax},
  };
  for (const percent_case& c : cases) {
    EXPECT_EQ(whole_percent(c.done, c.total), c.percent)
        << c.done << " of " << c.total;
  }
  // Where done * 100 fits, the percentages are those it gives.
  for (std::int64_t total = 1; total <= 300; ++total) {
    for (std::int64_t done = 0; done <= 2 * total + 2; ++done) {
      ASSERT_EQ(whole_percent(done, total), done * 100 / total)
          << done << " of " << total;
    }
  }
  // Dividing by 250 leaves room for the direct formula: 2 * large * 100 is about 0.8 of INT64_MAX.
  const std::int64_t large = kMax / 250;
  for (std::int64_t done : {large - 1, large, large + 1, 2 * large - 1, 2 * large}) {
    EXPECT_EQ(whole_percent(done, large), done * 100 / large) << done;
  }
}

TEST(Progress, BudgetsNearTheLargestCountReportEveryPercentageOnce) {
  report_log log;
  const std::int64_t total = INT64_MAX / 2;
  display_progress_info info = init_display_percent(total, log.callback(), true);
  EXPECT_TRUE(display_percent_incr(total - 1, info));
  EXPECT_EQ(log.percents, concat({0}, range(1, 99)));
  EXPECT_TRUE(display_percent(info));
  EXPECT_EQ(log.percents, concat({0}, range(1, 100)));
  // The count becomes 2 * total, which is INT64_MAX - 1, so this is a true 200 percent and not a
  // clamped count.
  EXPECT_TRUE(display_percent_incr(total, info));  // counted over the budget
  EXPECT_EQ(log.percents, concat({0}, range(1, 200)));
  end_display_percent(info);
  EXPECT_EQ(log.percents, concat({0}, range(1, 200)));
}

TEST(Progress, CountsStopAtTheLargestCount) {
  report_log log;
  display_progress_info info = init_display_percent(INT64_MAX, log.callback(), true);
  EXPECT_TRUE(display_percent_incr(INT64_MAX - 1, info));
  // The count is one below the limit, so adding 5 must stop at INT64_MAX instead of overflowing;
  // the next call must leave it there.
  EXPECT_TRUE(display_percent_incr(5, info));
  EXPECT_TRUE(display_percent_incr(5, info));
  EXPECT_EQ(info.done, INT64_MAX);
  end_display_percent(info);
  EXPECT_EQ(log.percents, concat({0}, range(1, 100)));
}

TEST(Progress, FirstReportCannotCancel) {
  report_log log;
  // The answer to the 0 report is ignored: init returns even though throwing is on.
  log.refuse = {0};
  display_progress_info info = init_display_percent(10, log.callback(), true);
  EXPECT_TRUE(display_percent(info));
  EXPECT_EQ(log.percents, concat({0}, range(1, 10)));
  end_display_percent(info);
}

TEST(Progress, RefusedPercentageIsOfferedAgainWhenNotThrowing) {
  report_log log;
  log.refuse = {5};
  display_progress_info info = init_display_percent(100, log.callback(), false);
  // The burst stops at 5, but the 6 units stay counted and next_percent stays 5. The next unit
  // makes the count 7 and offers 5, 6 and 7.
  EXPECT_FALSE(display_percent_incr(6, info));
  EXPECT_EQ(info.next_percent, 5);
  EXPECT_TRUE(lock_is_free(info));
  EXPECT_TRUE(display_percent(info));
  EXPECT_EQ(log.percents, concat(concat({0}, range(1, 5)), range(5, 7)));
  end_display_percent(info);
  EXPECT_EQ(log.percents.back(), 100);
}

TEST(Progress, RefusalRaisesCancelledWhenThrowing) {
  report_log log;
  log.refuse = {2};
  display_progress_info info = init_display_percent(100, log.callback(), true);
  EXPECT_TRUE(display_percent(info));
  try {
    // The second unit reaches the refused 2 percent. The lock must be released before the
    // exception leaves, or a later call would block on it.
    display_percent(info);
    FAIL() << "no exception";
  } catch (const super_resolution_exception& e) {
    EXPECT_STREQ(e.what(), "cancelled");
  }
  EXPECT_TRUE(lock_is_free(info));
  EXPECT_EQ(log.percents, concat({0}, range(1, 2)));
}

TEST(Progress, RefusalInTheFinalBurstRaisesCancelled) {
  report_log log;
  log.refuse = {60};
  display_progress_info info = init_display_percent(10, log.callback(), true);
  // No unit was counted, so closing starts at 1 and offers percentages until 60 is refused.
  EXPECT_THROW(end_display_percent(info), super_resolution_exception);
}

TEST(Progress, CallbackExceptionPassesAndLeavesNoLockHeld) {
  int calls = 0;
  auto callback = [&calls](int percent, double) -> bool {
    ++calls;
    if (percent == 3) throw std::runtime_error("monitor failed");
    return true;
  };
  display_progress_info info = init_display_percent(100, callback, true);
  EXPECT_TRUE(display_percent_incr(2, info));
  EXPECT_THROW(display_percent_incr(2, info), std::runtime_error);
  EXPECT_TRUE(lock_is_free(info));
  // The calls are 0, 1, 2 and the throwing 3. A percentage is passed only once the callback has
  // returned, so 3 is still due.
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(info.next_percent, 3);
}

TEST(Progress, CallbackExceptionOnTheFirstReportPasses) {
  auto callback = [](int, double) -> bool { throw std::runtime_error("no"); };
  EXPECT_THROW(init_display_percent(10, callback, true), std::runtime_error);
}

TEST(Progress, OnlyTheCallingThreadReportsButEveryThreadCounts) {
  report_log log;
  display_progress_info info = init_display_percent(400, log.callback(), true);
#pragma omp parallel num_threads(4)
  {
    // Reports come only from the thread that opened the region, which keeps them in order while
    // four threads raise the count by 50 each.
    for (int n = 0; n < 50; ++n) display_percent(info);
  }
  EXPECT_EQ(info.done, 200);
  end_display_percent(info);
  EXPECT_EQ(log.percents, concat({0}, range(1, 100)));
  for (const std::thread::id& id : log.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(Progress, UnitsCountedOnlyByOtherThreadsAreReportedAtTheEnd) {
  report_log log;
  display_progress_info info = init_display_percent(100, log.callback(), true);
#pragma omp parallel num_threads(4)
  {
    const int others = omp_get_num_threads() - 1;
    // Thread 0 starts at -1 and skips the loop. Threads 1 to 3 start at 0, 1 and 2 and step by 3,
    // sharing the 100 units as 34, 33 and 33.
    for (int n = omp_get_thread_num() - 1; n >= 0 && n < 100; n += others) {
      display_percent(info);
    }
  }
  EXPECT_EQ(info.done, 100);
  EXPECT_EQ(log.percents, std::vector<int>{0});
  end_display_percent(info);
  EXPECT_EQ(log.percents, concat({0}, range(1, 100)));
}

TEST(TarvekCeresCallback, MapsTheAnswerToTheSolverResult) {
  report_log log;
  log.refuse = {2};
  display_progress_info info = init_display_percent(100, log.callback(), false);
  TarvekCERESCallback callback(&info);
  const ceres::IterationSummary summary;
  EXPECT_EQ(callback(summary), ceres::SOLVER_CONTINUE);
  // The refused 2 stays due, so the third call, with 3 units counted, offers 2 again and then 3.
  EXPECT_EQ(callback(summary), ceres::SOLVER_TERMINATE_SUCCESSFULLY);
  EXPECT_EQ(callback(summary), ceres::SOLVER_CONTINUE);
  EXPECT_EQ(log.percents, (std::vector<int>{0, 1, 2, 2, 3}));
  end_display_percent(info);
}

// (x - 10)^2 from far away: a solve of several iterations.
struct distance_to_ten {
  template <typename T>
  bool operator()(const T* x, T* residual) const {
    // Zero at x = 10 and x = -10. Far from there a Gauss-Newton step about halves x, so a start at
    // 1000 needs several iterations. T is also instantiated with the Ceres number type that
    // carries derivatives.
    residual[0] = x[0] * x[0] - T(100.0);
    return true;
  }
};

// The problem keeps the address of x and writes the solution there, so an instance must not move.
// Ceres takes ownership of the cost function but not of the callback, which must outlive the
// solve.
struct one_variable_problem {
  double x = 1000.0;
  ceres::Problem problem;
  ceres::Solver::Options options;
  ceres::Solver::Summary summary;

  one_variable_problem(TarvekCERESCallback* callback, int max_iterations) {
    problem.AddResidualBlock(
        new ceres::AutoDiffCostFunction<distance_to_ten, 1, 1>(new distance_to_ten),
        nullptr, &x);
    options.max_num_iterations = max_iterations;
    options.function_tolerance = 1e-16;
    options.parameter_tolerance = 1e-16;
    options.logging_type = ceres::SILENT;
    options.callbacks.push_back(callback);
  }
};

TEST(TarvekCeresCallback, CountsEveryIterationOfASolveFromIterationZero) {
  display_progress_info info = init_display_percent(1000, [](int, double) { return true; }, true);
  TarvekCERESCallback callback(&info);
  // Even with a limit of 0, Ceres evaluates the start point as iteration 0 and calls the callback
  // for it, so one unit is counted.
  one_variable_problem p(&callback, 0);
  ceres::Solve(p.options, &p.problem, &p.summary);
  EXPECT_EQ(info.done, 1);
  EXPECT_EQ(p.summary.iterations.size(), 1u);

  one_variable_problem q(&callback, 5);
  ceres::Solve(q.options, &q.problem, &q.summary);
  EXPECT_EQ(info.done, 1 + static_cast<std::int64_t>(q.summary.iterations.size()));
  end_display_percent(info);
}

TEST(TarvekCeresCallback, StopEndsTheSolveKeepingItsEstimateWhenNotThrowing) {
  int reports = 0;
  // The third report is the first one refused: 0 comes from init, 1 from iteration 0 and 2 from
  // iteration 1. One step has been taken by then, hence the smaller x.
  display_progress_info info = init_display_percent(
      100, [&reports](int, double) { return ++reports < 3; }, false);
  TarvekCERESCallback callback(&info);
  one_variable_problem p(&callback, 50);
  ceres::Solve(p.options, &p.problem, &p.summary);
  EXPECT_EQ(p.summary.termination_type, ceres::USER_SUCCESS);
  EXPECT_EQ(info.done, 2);
  EXPECT_LT(p.x, 1000.0);
  end_display_percent(info);
}

TEST(TarvekCeresCallback, CancelledLeavesTheSolveWhenThrowing) {
  int reports = 0;
  display_progress_info info = init_display_percent(
      100, [&reports](int, double) { return ++reports < 3; }, true);
  TarvekCERESCallback callback(&info);
  one_variable_problem p(&callback, 50);
  EXPECT_THROW(ceres::Solve(p.options, &p.problem, &p.summary),
               super_resolution_exception);
  EXPECT_TRUE(lock_is_free(info));
}

}  // namespace
