// What the block solvers rely on from the solver library: refused starts,
// rejected evaluations, iteration callbacks from iteration 0, a callback's
// stop keeping the estimate, and an exception leaving through ceres::Solve.
#include <ceres/ceres.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "quiet_solver_log.h"

namespace {

// r = x^2 - target: from x = 100 each step roughly halves x.
struct square_minus {
  // A NaN here makes the residual NaN although x itself is finite.
  double target;
  template <typename T>
  bool operator()(const T* x, T* residual) const {
    residual[0] = x[0] * x[0] - target;
    return true;
  }
};

// Logs the iterations it is called for and can end a solve in two ways, by asking for a stop or by
// throwing. The default -1 matches no iteration, because they count from 0.
struct recording_callback : ceres::IterationCallback {
  ceres::CallbackReturnType operator()(
      const ceres::IterationSummary& summary) override {
    // Recorded before the throw or the stop, so the list includes the iteration that ended the
    // solve.
    iterations.push_back(summary.iteration);
    if (summary.iteration == throw_at)
      throw std::runtime_error("from callback");
    return summary.iteration == stop_at ? ceres::SOLVER_TERMINATE_SUCCESSFULLY
                                        : ceres::SOLVER_CONTINUE;
  }
  std::vector<int> iterations;
  int stop_at = -1;
  int throw_at = -1;
};

// x is both the start and the place of the result. The problem owns the cost function and, through
// it, the functor; the callback stays the caller's and must live until the call ends.
ceres::Solver::Summary solve(double& x, double target, int max_iterations,
                             recording_callback& callback) {
  ceres::Problem problem;
  problem.AddResidualBlock(new ceres::AutoDiffCostFunction<square_minus, 1, 1>(
                               new square_minus{target}),
                           nullptr, &x);
  ceres::Solver::Options options;
  options.max_num_iterations = max_iterations;
  options.callbacks.push_back(&callback);
  ceres::Solver::Summary summary;
  // Must exist before Solve runs. As a local it is destroyed on return and on an exception alike,
  // which is what restores the log level.
  const super_resolution_details::quiet_solver_log quiet;
  ceres::Solve(options, &problem, &summary);
  return summary;
}

TEST(SolverLibrary, RefusesToStartFromANonFiniteValueAndLeavesIt) {
  for (const double start :
       {std::nan(""), std::numeric_limits<double>::infinity()}) {
    double x = start;
    recording_callback callback;
    const ceres::Solver::Summary summary = solve(x, 2, 10, callback);
    EXPECT_EQ(summary.termination_type, ceres::FAILURE);
    EXPECT_TRUE(summary.iterations.empty());
    EXPECT_TRUE(callback.iterations.empty());
    // The summary's times start out negative, so this shows that the minimizer was never entered,
    // while the preprocessor did run.
    EXPECT_LT(summary.minimizer_time_in_seconds, 0);
    EXPECT_GE(summary.preprocessor_time_in_seconds, 0);
    // NaN does not equal itself, so the check compares NaN-ness and not the values.
    EXPECT_EQ(std::isnan(x), std::isnan(start));
  }
}

TEST(SolverLibrary, RejectsANonFiniteFirstEvaluationAndKeepsTheStart) {
  double x = 1.5;
  recording_callback callback;
  // Capturing has to start before the solve. The message is expected on stderr even though solve()
  // holds a quiet_solver_log.
  testing::internal::CaptureStderr();
  const ceres::Solver::Summary summary = solve(x, std::nan(""), 10, callback);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(summary.termination_type, ceres::FAILURE);
  EXPECT_TRUE(summary.iterations.empty());
  EXPECT_TRUE(callback.iterations.empty());
  EXPECT_EQ(x, 1.5);
  EXPECT_NE(err.find("Residual and Jacobian evaluation failed"),
            std::string::npos);
}

TEST(SolverLibrary, CallsBackFromIterationZeroBeforeTestingTheLimit) {
  for (const int limit : {0, 1, 3}) {
    double x = 100;
    recording_callback callback;
    const ceres::Solver::Summary summary = solve(x, 2, limit, callback);
    // Halving from 100 leaves x near 12.5 after three steps, too far from sqrt(2) to count as
    // converged.
    EXPECT_EQ(summary.termination_type, ceres::NO_CONVERGENCE);
    // Iteration 0 is the evaluation of the start, so a limit of 3 gives four entries, 0 to 3.
    ASSERT_EQ(summary.iterations.size(), static_cast<std::size_t>(limit + 1));
    ASSERT_EQ(callback.iterations.size(), summary.iterations.size());
    for (int n = 0; n <= limit; ++n) EXPECT_EQ(callback.iterations[n], n);
    if (limit == 0) EXPECT_EQ(x, 100);
  }
}

TEST(SolverLibrary, StopFromACallbackEndsInUserSuccessKeepingTheEstimate) {
  // Gives the estimate after exactly two iterations, which the run stopped at iteration 2 must
  // match bit for bit.
  double unstopped = 100;
  recording_callback ignore;
  solve(unstopped, 2, 2, ignore);

  double x = 100;
  recording_callback callback;
  callback.stop_at = 2;
  const ceres::Solver::Summary summary = solve(x, 2, 50, callback);
  EXPECT_EQ(summary.termination_type, ceres::USER_SUCCESS);
  EXPECT_EQ(summary.iterations.size(), 3u);
  EXPECT_EQ(x, unstopped);
  EXPECT_LT(x, 100);
  // Two steps lead to about 25, so a value well above the root shows that the stop, not
  // convergence, ended the run.
  EXPECT_GT(x, std::sqrt(2.0) + 1);
}

TEST(SolverLibrary, AnExceptionFromACallbackLeavesThroughSolve) {
  double x = 100;
  recording_callback callback;
  callback.throw_at = 1;
  EXPECT_THROW(solve(x, 2, 50, callback), std::runtime_error);
  // Unlike after a stop, the estimate reached so far is not written back to x.
  EXPECT_EQ(x, 100);
  double y = 100;
  recording_callback next;
  // A new solve after the exception still converges, so the aborted one leaves nothing behind that
  // blocks it.
  EXPECT_EQ(solve(y, 2, 50, next).termination_type, ceres::CONVERGENCE);
  EXPECT_NEAR(y, std::sqrt(2.0), 1e-6);
}

#if TARVEK_SOLVER_LOG_HAS_THRESHOLD
TEST(QuietSolverLog, RaisesTheThresholdToErrorsWhileSolvesRunAndRestoresIt) {
  // The flag is global to the process, so the level found here is put back at the end for the
  // tests that follow.
  const int level = FLAGS_minloglevel;
  FLAGS_minloglevel = google::GLOG_INFO;
  {
    const super_resolution_details::quiet_solver_log outer;
    EXPECT_EQ(FLAGS_minloglevel, google::GLOG_ERROR);
    {
      const super_resolution_details::quiet_solver_log inner;
      EXPECT_EQ(FLAGS_minloglevel, google::GLOG_ERROR);
    }
    // The end of the inner object must not lower the threshold while the outer one is still alive.
    EXPECT_EQ(FLAGS_minloglevel, google::GLOG_ERROR);
  }
  EXPECT_EQ(FLAGS_minloglevel, google::GLOG_INFO);
  // A host that is quieter still stays so.
  FLAGS_minloglevel = google::GLOG_FATAL;
  {
    const super_resolution_details::quiet_solver_log quiet;
    EXPECT_EQ(FLAGS_minloglevel, google::GLOG_FATAL);
  }
  FLAGS_minloglevel = level;
}

TEST(QuietSolverLog, IsLiftedAlsoWhenAnExceptionLeavesTheSolve) {
  const int level = FLAGS_minloglevel;
  double x = 100;
  recording_callback callback;
  // Throws at the first callback. Unwinding solve() destroys its quiet_solver_log, and only that
  // brings the level back.
  callback.throw_at = 0;
  EXPECT_THROW(solve(x, 2, 50, callback), std::runtime_error);
  EXPECT_EQ(FLAGS_minloglevel, level);
}
#endif

}  // namespace
