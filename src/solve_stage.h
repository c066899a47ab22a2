// How a block solver runs each of its two solves: the solver settings they
// share, the iteration callback that counts progress, and the procedure
// around ceres::Solve with its progress top-up and verbose output.
#ifndef TARVEK_SOLVE_STAGE_H_
#define TARVEK_SOLVE_STAGE_H_

#include <ceres/ceres.h>
#include <glog/logging.h>

#include <iostream>
#include <memory>

#include "block_context.h"
#include "progress.h"
#include "quiet_solver_log.h"
#include "tarvek.h"
#include "tarvek_ceres_callback.h"

namespace super_resolution_details {

// The settings of both solves of a block. Everything not set here keeps the
// library's default; the sparse back end is pinned to Eigen's, the only one
// the engine was tuned with.
inline ceres::Solver::Options block_solver_settings(
    const super_resolve_options& options) {
  ceres::Solver::Options settings;
  settings.linear_solver_type = ceres::ITERATIVE_SCHUR;
  settings.preconditioner_type = ceres::SCHUR_JACOBI;
  settings.use_nonmonotonic_steps = true;
  settings.max_num_iterations = options.max_iterations;
  settings.function_tolerance = options.tolerance;
  settings.parameter_tolerance = options.tolerance;
  settings.num_threads = options.num_threads;
  settings.use_inner_iterations = options.use_inner_iterations;
  settings.minimizer_progress_to_stdout = options.debug_progress;
  settings.sparse_linear_algebra_library_type = ceres::EIGEN_SPARSE;
  return settings;
}

// The options of both problems of a block. The engine adds every residual
// block over distinct, non-overlapping runs of its working images, with the
// sizes its terms declare, so the library's checks against duplicate or
// aliasing parameter blocks can never fire; the library still owns what is
// added and still refuses non-finite starting values.
inline ceres::Problem::Options block_problem_options() {
  ceres::Problem::Options options;
  options.disable_all_safety_checks = true;
  return options;
}

// The block's iteration callback, appended to the settings; none in verbose
// mode, where the solver's own table is printed instead.
inline std::unique_ptr<TarvekCERESCallback> attach_progress_callback(
    const super_resolve_options& options, ceres::Solver::Options& settings) {
  std::unique_ptr<TarvekCERESCallback> callback;
  display_progress_info* progress = options.block_context->progress_info;
  if (progress != nullptr && !options.debug_progress) {
    callback.reset(new TarvekCERESCallback(progress));
    settings.callbacks.push_back(callback.get());
  }
  return callback;
}

// Units still owed after a solve that recorded `records` iterations, of its
// share of max_iterations + 1. A single record counts as none; 0 means no
// top-up is made.
inline int progress_top_up(int records, int max_iterations) {
  const int counted = records == 1 ? 0 : records;
  return counted <= max_iterations ? max_iterations + 1 - counted : 0;
}

// The library refuses to start from non-finite parameters without logging
// it; the refusal is reported as the library reports its other failures.
inline void report_refused_solve(const ceres::Solver::Summary& summary) {
  const bool minimizer_ran = summary.minimizer_time_in_seconds >= 0.0;
  const bool options_accepted = summary.preprocessor_time_in_seconds >= 0.0;
  if (summary.termination_type == ceres::FAILURE && options_accepted &&
      !minimizer_ran) {
    LOG(ERROR) << "Terminating: " << summary.message;
  }
}

// One solve of a block: the stage message, the solve, the top-up and the full
// report. Returns false, having printed no report, once the run is stopping,
// without solving when it already was. A single stop answer at the top-up
// leaves the block going on: only a second one in a row stops the run.
inline bool run_solve_stage(const char* message, ceres::Problem& problem,
                            const ceres::Solver::Options& settings,
                            ceres::Solver::Summary& summary,
                            const super_resolve_options& options) {
  display_progress_info& progress = *options.block_context->progress_info;
  // A stopping run discards this block's result.
  if (stop_was_requested(progress)) return false;
  if (options.debug_progress) std::cout << message << std::endl;
  {
    const quiet_solver_log quiet;
    ceres::Solve(settings, &problem, &summary);
    report_refused_solve(summary);
  }
  const int records = static_cast<int>(summary.iterations.size());
  const int top_up = progress_top_up(records, options.max_iterations);
  if (top_up > 0) display_percent_incr(top_up, progress);
  if (stop_was_requested(progress)) return false;
  if (options.debug_progress) std::cout << summary.FullReport() << std::endl;
  return true;
}

}  // namespace super_resolution_details

#endif  // TARVEK_SOLVE_STAGE_H_
