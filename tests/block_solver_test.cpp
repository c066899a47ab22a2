// The block solvers as super_resolve() calls them: the block_mode dispatch,
// the console output, the progress units of both solves, cancellation, the
// result memory, missing data and guides deeper than the instance limit.
#include "block_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "block_context.h"
#include "bordered_coarse_images.h"
#include "corner_kernels.h"
#include "corner_values.h"
#include "progress.h"
#include "synthesis.h"
#include "synthetic_scene.h"

namespace {

using cimg_library::CImg;
using namespace super_resolution_details;

using block_solver_function = CImg<double> (*)(const CImg<double>&,
                                               const CImg<double>&,
                                               const super_resolve_options&);

// Goes both into the context of the solves and into the expected synthesis, so the two sides of an
// exact comparison work with the same floor.
const double kDataFloor = 0.01;

bool always_go_on(int, double) { return true; }

// One block solve as super_resolve() sets it up: a progress state budgeted
// for the block, its context, and single-threaded solves.
struct block_run {
  // The budget covers two solves of max_iterations + 1 units each, since iteration 0 counts too:
  // 30 iterations give 2 * 30 + 2 = 62 units. The options point to the context and the context to
  // the progress state, all inside this object, so a copied or moved run would still point into
  // the old one.
  explicit block_run(int max_iterations = 30,
                     std::function<bool(int, double)> callback = always_go_on,
                     bool throw_on_cancel = true)
      : progress(2 * max_iterations + 2, std::move(callback), throw_on_cancel),
        context{kDataFloor, &progress} {
    options.num_threads = 1;
    options.max_iterations = max_iterations;
    options.block_context = &context;
  }

  // The progress state keeps its count after the solve, so a test that reads progress.done as the
  // total of one block needs a new run for each solve.
  CImg<double> solve(block_solver_function solver, const CImg<double>& low,
                     const CImg<double>& high) {
    return solver(low, high, options);
  }

  display_progress_info progress;
  block_solve_context context;
  super_resolve_options options;
};

// Equal values, NaN matching NaN.
bool same_values(const CImg<double>& a, const CImg<double>& b) {
  // The loop indexes both images by the size of the first, so a different shape has to be turned
  // away before any value is read.
  if (!a.is_sameXYZC(b)) return false;
  for (std::size_t n = 0; n < a.size(); ++n) {
    // NaN never equals itself, so a pair of them has to be accepted explicitly; otherwise results
    // with missing data could not match even an identical image.
    if (!(a[n] == b[n] || (std::isnan(a[n]) && std::isnan(b[n])))) return false;
  }
  return true;
}

// What a block gives when neither solve moves anything: corner means,
// equal kernels and equal pixel weights, synthesised with refinement.
template <int F>
CImg<double> unfitted_result(const CImg<double>& low,
                             const CImg<double>& high) {
  // Four weights of 0.25 for each guide pixel sum to 1 and favour no corner, which is also where
  // the weights solve starts.
  const CImg<double> pixel_weights(4, high.width(), high.height(), 1, 0.25);
  return synthesise_block<F>(
      low, corner_means(high), bordered_guide_means<F>(high),
      starting_shared_weights<F>(high.width(), high.height()), pixel_weights,
      {kDataFloor, true, nullptr});
}

// The solver's iteration rows in a stretch of verbose output.
int iteration_rows(const std::string& text) {
  // A row starts with the iteration number followed by a cost in scientific notation, such as "
  // 3  1.25e-02  ". Headings and report lines lack that pair at the start of the line, so they are
  // not counted.
  static const std::regex row(R"(^\s*\d+\s+-?\d\.\d+e[-+]\d+\s)");
  std::istringstream lines(text);
  int rows = 0;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, row)) ++rows;
  }
  return rows;
}

// Ties a solver to its factor and to the lines it prints: weights and shared are the headings of
// the two stages, and skipped replaces the first heading when the weights solve is left out.
struct factor_case {
  block_solver_function solver;
  int factor;
  std::string weights, skipped, shared;
};

// The list is built on the first call and kept for the whole run, so the reference stays valid for
// the loops of all tests.
const std::vector<factor_case>& factor_cases() {
  static const std::vector<factor_case> cases = {
      {super_resolve_x3_block, 3, "Solving the x3 weights",
       "Skipping x3 weights optimization, using 1/4 and average shared values",
       "Solving the x3 shared initialization"},
      {super_resolve_x2_block, 2, "Solving the x2 weights",
       "Skipping x2 weights optimization, using 1/4 and average shared values",
       "Solving the x2 shared initialization"}};
  return cases;
}

// The low block is 3 wide and 2 high, so exchanged axes would show up; at factor 3 the guide is 9
// by 6.
synthetic_scene small_scene(int factor, int guide_bands = 3) {
  return make_synthetic_scene(3, 2, factor, guide_bands, 2);
}

// Walks through the captured text in order: weights heading, rows, report, then shared heading,
// rows, report. Each position is asserted before it is used to cut the text, because substr would
// throw on a start of npos.
TEST(BlockSolverConsole, VerboseRunPrintsEachStageThenItsTableAndReport) {
  for (const factor_case& c : factor_cases()) {
    const synthetic_scene scene = small_scene(c.factor);
    block_run run;
    run.options.debug_progress = true;
    testing::internal::CaptureStdout();
    run.solve(c.solver, scene.low, scene.guide);
    const std::string out = testing::internal::GetCapturedStdout();

    // Searching backwards from position 0 can match only at the very start, so this also proves
    // that nothing is printed before the heading.
    ASSERT_EQ(out.rfind(c.weights + "\n", 0), 0u) << out.substr(0, 200);
    const std::size_t first_report = out.find("Solver Summary");
    const std::size_t shared = out.find(c.shared + "\n");
    ASSERT_NE(first_report, std::string::npos);
    ASSERT_NE(shared, std::string::npos);
    // The search starts at the shared heading; from the beginning it would find the report of the
    // first solve again.
    const std::size_t second_report = out.find("Solver Summary", shared);
    ASSERT_NE(second_report, std::string::npos);
    EXPECT_LT(first_report, shared);
    // Each count covers only the text ahead of that stage's report, which shows that the rows come
    // before the report and belong to the right solve.
    EXPECT_GT(iteration_rows(out.substr(0, first_report)), 0);
    EXPECT_GT(iteration_rows(out.substr(shared, second_report - shared)), 0);
    EXPECT_EQ(out.find(c.skipped), std::string::npos);
    // A search from just behind the second report finds none, so a block prints exactly two.
    EXPECT_EQ(out.find("Solver Summary", second_report + 1), std::string::npos);
  }
}

TEST(BlockSolverConsole, SkippedWeightsSolvePrintsOneLineInsteadOfItsStage) {
  for (const factor_case& c : factor_cases()) {
    const synthetic_scene scene = small_scene(c.factor);
    block_run run;
    run.options.debug_progress = true;
    run.options.block_mode = 2;
    testing::internal::CaptureStdout();
    run.solve(c.solver, scene.low, scene.guide);
    const std::string out = testing::internal::GetCapturedStdout();
    // The two lines are matched as one string, so nothing may be printed before or between them.
    EXPECT_EQ(out.rfind(c.skipped + "\n" + c.shared + "\n", 0), 0u)
        << out.substr(0, 200);
    EXPECT_EQ(out.find(c.weights), std::string::npos);
    const std::size_t report = out.find("Solver Summary");
    ASSERT_NE(report, std::string::npos);
    // With the weights solve left out, only the shared solve has a report to print.
    EXPECT_EQ(out.find("Solver Summary", report + 1), std::string::npos);
  }
}

TEST(BlockSolverConsole, QuietRunsAndRatioTransferPrintNothing) {
  const synthetic_scene scene = small_scene(3);
  block_run quiet;
  testing::internal::CaptureStdout();
  quiet.solve(super_resolve_x3_block, scene.low, scene.guide);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // Ratio transfer needs no context: a null one is never touched.
  super_resolve_options options;
  options.block_mode = 1;
  // Verbose output is switched on here so that the silence comes from the mode and not from a
  // quiet default.
  options.debug_progress = true;
  testing::internal::CaptureStdout();
  const CImg<double> result =
      super_resolve_x3_block(scene.low, scene.guide, options);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(result.width(), scene.guide.width());
}

// A solve owes max_iterations + 1 units. With 0 or 1 records the whole share is still owed, from 2
// records on they are subtracted, and the result never drops below zero: 2 records of 30 leave 31
// - 2 = 29, while 2 records of 0 would give -1 and so leave 0.
TEST(BlockSolverProgress, TopUpOwesTheUnitsASolveDidNotRecord) {
  struct row {
    int records, max_iterations, top_up;
  };
  const std::vector<row> table = {{0, 30, 31}, {1, 30, 31}, {2, 30, 29},
                                  {30, 30, 1}, {31, 30, 0}, {0, 0, 1},
                                  {1, 0, 1},   {2, 0, 0},   {2, 1, 0}};
  for (const row& r : table) {
    EXPECT_EQ(progress_top_up(r.records, r.max_iterations), r.top_up)
        << r.records << " records of " << r.max_iterations;
  }
}

TEST(BlockSolverProgress, UnitsPerBlockFollowTheCallbackAndTheTopUps) {
  // With max_iterations 0 every solve records its iteration 0 alone: the
  // callback counts it, and the top-up counts one more.
  struct row {
    bool debug;
    int max_iterations, block_mode;
    std::int64_t done;
  };
  // In a quiet run with no iterations each solve adds 1 from the callback and 1 from the top-up,
  // so two solves make 4. Verbose runs have no counting callback and keep only the top-ups, hence
  // 2. Mode 2 has one solve and half the units, mode 3 still has both, and mode 1 has none. With
  // 30 iterations the sum is 31 a solve, even if it converges early.
  const std::vector<row> table = {{false, 0, 0, 4},   {true, 0, 0, 2},
                                  {false, 0, 2, 2},   {true, 0, 2, 1},
                                  {false, 30, 0, 62}, {false, 30, 2, 31},
                                  {false, 0, 3, 4},   {false, 0, 1, 0}};
  const synthetic_scene scene = small_scene(3);
  for (const row& r : table) {
    block_run run(r.max_iterations);
    run.options.debug_progress = r.debug;
    run.options.block_mode = r.block_mode;
    // Captured only to keep the solver tables of the verbose rows out of the test log; the text is
    // dropped.
    testing::internal::CaptureStdout();
    run.solve(super_resolve_x3_block, scene.low, scene.guide);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.progress.done, r.done)
        << "debug " << r.debug << ", max_iterations " << r.max_iterations
        << ", block_mode " << r.block_mode;
  }
}

// In verbose runs the units come from the top-ups alone, so the printed rows, one for each
// recorded iteration, are enough to work out the total. Four rows under a limit of 3 owe 4 - 4 = 0
// units; ten rows under a limit of 200 owe 191.
TEST(BlockSolverProgress, VerboseTopUpsMatchTheRecordedIterations) {
  for (const int max_iterations : {3, 200}) {
    const synthetic_scene scene = small_scene(2);
    block_run run(max_iterations);
    run.options.debug_progress = true;
    testing::internal::CaptureStdout();
    run.solve(super_resolve_x2_block, scene.low, scene.guide);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::size_t shared = out.find("Solving the x2 shared initialization");
    ASSERT_NE(shared, std::string::npos);
    // The shared heading divides the output, because each solve is topped up from its own number
    // of rows and a common count would give a wrong sum.
    const int weights_rows = iteration_rows(out.substr(0, shared));
    const int shared_rows = iteration_rows(out.substr(shared));
    EXPECT_EQ(run.progress.done,
              progress_top_up(weights_rows, max_iterations) +
                  progress_top_up(shared_rows, max_iterations));
  }
}

// Budget 2, so the weights solve's first unit reaches 50 %; throwing is off.
// A single stop answer, in the solve or at its top-up, leaves the block going
// on; a second one in a row ends it empty, with no report or stage after it.
TEST(BlockSolverProgress, OnlyASecondStopAnswerInARowEndsTheBlockEmpty) {
  struct row {
    bool debug;
    int refusals;  // the first offers of 50 % answered stop
    bool empty;
    std::int64_t done;
    int summaries;  // full reports printed
  };
  const std::vector<row> table = {{true, 1, false, 2, 2},
                                  {true, 2, true, 2, 1},
                                  {false, 1, false, 4, 0},
                                  {false, 2, true, 2, 0}};
  for (const row& r : table) {
    const synthetic_scene scene = small_scene(3);
    std::vector<int> offered;
    int refused = 0;
    block_run run(
        0,
        [&](int percent, double) {
          offered.push_back(percent);
          return percent != 1 || refused++ >= r.refusals;
        },
        false);
    run.options.debug_progress = r.debug;
    testing::internal::CaptureStdout();
    const CImg<double> result =
        run.solve(super_resolve_x3_block, scene.low, scene.guide);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string name = std::string(r.debug ? "verbose" : "quiet") +
                             ", " + std::to_string(r.refusals) + " refusals";
    EXPECT_EQ(result.is_empty(), r.empty) << name;
    EXPECT_EQ(run.progress.done, r.done) << name;
    int summaries = 0;
    for (std::size_t at = out.find("Solver Summary"); at != std::string::npos;
         at = out.find("Solver Summary", at + 1)) {
      ++summaries;
    }
    EXPECT_EQ(summaries, r.summaries) << name;
    // 50 % is offered again after the first refusal; the second offer is
    // taken, or refused with nothing offered after it.
    ASSERT_GE(offered.size(), 3u) << name;
    EXPECT_EQ(std::vector<int>(offered.begin(), offered.begin() + 3),
              (std::vector<int>{0, 1, 1}))
        << name;
    if (r.empty) {
      EXPECT_EQ(offered.size(), 3u) << name;
    } else {
      EXPECT_EQ(offered[3], 2) << name;
    }
  }
}

TEST(BlockSolverProgress, StopWithThrowingOnRaisesCancelledFromTheSolve) {
  const synthetic_scene scene = small_scene(3);
  int reports = 0;
  // The callback counts its calls in a local variable held by reference, so reports has to outlive
  // the run.
  block_run run(30, [&](int percent, double) {
    ++reports;
    return percent < 5;
  });
  try {
    run.solve(super_resolve_x3_block, scene.low, scene.guide);
    // Reached only if the solve returns normally. The failure is not fatal, so the checks after
    // the handler still run.
    ADD_FAILURE() << "no exception";
  } catch (const super_resolution_exception& e) {
    EXPECT_STREQ(e.what(), "cancelled");
  }
  // Reports 0 to 4 went on; the stop came at 5.
  EXPECT_EQ(reports, 6);
  // Nothing of the cancelled block lingers.
  block_run next;
  EXPECT_FALSE(
      next.solve(super_resolve_x3_block, scene.low, scene.guide).is_empty());
}

// The images are compared value for value, which relies on equal solves giving equal doubles;
// every run here is single-threaded and starts from a new state.
TEST(BlockSolverModes, ThreeSkipsOnlyTheRefinementAndNegativeModesRunInFull) {
  for (const factor_case& c : factor_cases()) {
    for (const int guide_bands : {1, 3}) {
      const synthetic_scene scene = small_scene(c.factor, guide_bands);
      const auto solve_in_mode = [&](int mode) {
        block_run run(10);
        run.options.block_mode = mode;
        return run.solve(c.solver, scene.low, scene.guide);
      };
      const CImg<double> full = solve_in_mode(0);
      // A single guide band gives every corner one candidate, so refining
      // changes nothing.
      EXPECT_EQ(same_values(solve_in_mode(3), full), guide_bands == 1);
      // Mode 7 has to meet the same expectation as mode 3, so larger values also run both solves
      // and leave out only the refinement.
      EXPECT_EQ(same_values(solve_in_mode(7), full), guide_bands == 1);
      // A negative mode takes the same path as mode 0, refinement included.
      EXPECT_TRUE(same_values(solve_in_mode(-1), full));
      // Without the weights solve the result differs even for a single guide band, so this check
      // does not depend on the refinement.
      EXPECT_FALSE(same_values(solve_in_mode(2), full));
    }
  }
}

// With no iterations the weights solve ends where it began, so running it in mode 0 and skipping
// it in mode 2 must both give the unfitted result.
TEST(BlockSolverModes, NoIterationLeavesEveryStartingValue) {
  for (const int mode : {0, 2}) {
    const synthetic_scene scene = small_scene(3);
    block_run run(0);
    run.options.block_mode = mode;
    const CImg<double> result =
        run.solve(super_resolve_x3_block, scene.low, scene.guide);
    EXPECT_TRUE(
        same_values(result, unfitted_result<3>(scene.low, scene.guide)));
  }
}

TEST(BlockSolverResult, LiesInTheCallersMemoryWhenGiven) {
  for (const factor_case& c : factor_cases()) {
    const synthetic_scene scene = small_scene(c.factor);
    block_run own;
    const CImg<double> expected = own.solve(c.solver, scene.low, scene.guide);
    // Without caller memory the returned image owns its buffer and can outlive the run.
    EXPECT_FALSE(expected.is_shared());

    // The size is taken from the first run, because the solver gets only a pointer and no length.
    // The fill of -1 makes an element that was never written stand out in the final comparison.
    std::vector<double> memory(expected.size(), -1.0);
    block_run shared;
    shared.options.output_data = memory.data();
    const CImg<double> result = shared.solve(c.solver, scene.low, scene.guide);
    // The result is a view of the caller's buffer, so the vector has to live at least as long as
    // the image.
    EXPECT_TRUE(result.is_shared());
    EXPECT_EQ(result.data(), memory.data());
    EXPECT_TRUE(same_values(result, expected));
  }
}

TEST(BlockSolverResult, HasTheLowBlocksInstancesAndBands) {
  const synthetic_scene scene = make_synthetic_scene(2, 2, 2, 2, 1);
  // Depth and band count are chosen to differ from each other, so exchanged dimensions in the
  // result would be noticed.
  CImg<double> low(2, 2, 3, 2);
  // Offsets of 5 for each instance and 9 for each band keep the planes apart. The result should be
  // 4 by 4, twice the low size, with the depth and bands of this image.
  cimg_forXYZC(low, x, y, z, c) low(x, y, z, c) =
      scene.low(x, y) + 5 * z + 9 * c;
  block_run run;
  const CImg<double> result =
      run.solve(super_resolve_x2_block, low, scene.guide);
  EXPECT_EQ(result.width(), 4);
  EXPECT_EQ(result.height(), 4);
  EXPECT_EQ(result.depth(), 3);
  EXPECT_EQ(result.spectrum(), 2);
}

TEST(BlockSolverMissingData, ANaNGuideSampleLeavesBothSolvesAtTheirStart) {
  for (const factor_case& c : factor_cases()) {
    synthetic_scene scene = small_scene(c.factor);
    // One missing sample, at x 1, y 2 in instance 0 of band 1, is enough to stop both solves for
    // the whole block, not just for its own band.
    scene.guide(1, 2, 0, 1) = std::nan("");
    block_run run;
    testing::internal::CaptureStderr();
    const CImg<double> result = run.solve(c.solver, scene.low, scene.guide);
    const std::string err = testing::internal::GetCapturedStderr();
    // The factor is a template argument of the helper but a runtime value in the table, so each
    // factor is named here.
    const CImg<double> expected =
        c.factor == 3 ? unfitted_result<3>(scene.low, scene.guide)
                      : unfitted_result<2>(scene.low, scene.guide);
    EXPECT_TRUE(same_values(result, expected));
    // Neither solve recorded an iteration: each top-up owes its full share.
    EXPECT_EQ(run.progress.done, 62);
    // Both failures reach standard error as errors; the library's warning
    // dump of the rejected evaluation does not.
    EXPECT_NE(err.find("Terminating: ParameterBlock"), std::string::npos)
        << err;
    // The two messages differ because the NaN sits in different places: the weights solve has the
    // corner means among its parameters, whereas the shared solve starts from finite weights and
    // meets the NaN only when it evaluates its terms.
    EXPECT_NE(err.find("Terminating: Residual and Jacobian evaluation failed"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("Error in evaluating the ResidualBlock"),
              std::string::npos)
        << err;
  }
}

#if TARVEK_SOLVER_LOG_HAS_THRESHOLD
// Lines that glog writes for an error or a fatal message, or once before
// its first message to an uninitialised log.
bool is_error_log_line(const std::string& line) {
  static const std::regex error(R"(^[EF]\d{8} )");
  return std::regex_search(line, error) ||
         line.rfind("WARNING: Logging before InitGoogleLogging()", 0) == 0;
}
#endif

// The library's minimal logging substitute is built to write errors only;
// through glog the engine holds everything below an error back.
TEST(BlockSolverLog, NormalSolvesWriteNothingToStandardError) {
#if TARVEK_SOLVER_LOG_HAS_THRESHOLD
  // The threshold is global to the process, so it is read before the solves and compared
  // afterwards: a solve must leave it as the program had set it.
  const int level = FLAGS_minloglevel;
#endif
  for (const factor_case& c : factor_cases()) {
    for (const bool inner_iterations : {false, true}) {
      const synthetic_scene scene = make_synthetic_scene(2, 2, c.factor, 2, 1);
      block_run run(10);
      run.options.use_inner_iterations = inner_iterations;
      testing::internal::CaptureStderr();
      run.solve(c.solver, scene.low, scene.guide);
      const std::string err = testing::internal::GetCapturedStderr();
      // Without inner iterations the demand is strict: not a single character may reach standard
      // error.
      if (!inner_iterations) {
        EXPECT_EQ(err, "");
        continue;
      }
#if TARVEK_SOLVER_LOG_HAS_THRESHOLD
      // Inner iterations order their blocks by address, so a solve may
      // now and then end on invalid steps, which the library reports as
      // an error; nothing below an error gets through.
      std::istringstream lines(err);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(is_error_log_line(line)) << line;
      }
#endif
    }
  }
#if TARVEK_SOLVER_LOG_HAS_THRESHOLD
  EXPECT_EQ(FLAGS_minloglevel, level);
#endif
}

TEST(BlockSolverInstances,
     ADeeperGuideThanTheLimitIsSolvedOnItsFirstInstances) {
  // One instance more than the limit is the smallest depth at which something has to be dropped.
  const int depth = TARVEK_MAX_NZ + 1;
  const synthetic_scene scene = make_synthetic_scene(1, 1, 3, 1, 1);
  CImg<double> deep(3, 3, depth, 1);
  // Each instance is one percent of the base brighter than the one before, so using the surplus
  // one would change the fitted values.
  cimg_forXYZ(deep, x, y, k) deep(x, y, k) = scene.guide(x, y) * (1 + 0.01 * k);
  // The upper crop coordinates are inclusive, so ending at TARVEK_MAX_NZ - 1 keeps exactly
  // TARVEK_MAX_NZ instances.
  const CImg<double> kept =
      deep.get_crop(0, 0, 0, 0, 2, 2, TARVEK_MAX_NZ - 1, 0);

  block_run deep_run(5), kept_run(5);
  // Capture ends before the second solve, so the warning count belongs to the deep guide alone.
  testing::internal::CaptureStderr();
  const CImg<double> deep_result =
      deep_run.solve(super_resolve_x3_block, scene.low, deep);
  const std::string err = testing::internal::GetCapturedStderr();
  const CImg<double> kept_result =
      kept_run.solve(super_resolve_x3_block, scene.low, kept);

  EXPECT_TRUE(same_values(deep_result, kept_result));
  // One warning per bounded corner: all 16 of the block.
  const std::string warning =
      "Warning: maximum number of time instances for each pixel is limited "
      "to " +
      std::to_string(TARVEK_MAX_NZ) + ", extra instances are ignored.";
  int warnings = 0;
  // Each search resumes one character behind the last match, so a warning is not counted twice. A
  // 3 by 3 guide has 4 * 4 = 16 corners.
  for (std::size_t at = err.find(warning); at != std::string::npos;
       at = err.find(warning, at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 16) << err;
}

}  // namespace
