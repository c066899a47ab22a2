// The block solvers: one low-resolution block and its guide block in, the
// block's super-resolved pixels out.
//
// A block is solved in four stages: corner values and pixel weights are
// fitted to the guide (the weights problem), a kernel per corner is fitted to
// rebuild those corner values from the guide's coarse means (the shared
// problem), the kernels are applied to the low block and refined by the
// guide's detail ratios, and the pixels are interpolated and rescaled to
// their low-resolution means.
#ifndef TARVEK_BLOCK_SOLVER_H_
#define TARVEK_BLOCK_SOLVER_H_

#include <ceres/ceres.h>

#include <iostream>
#include <memory>

#include "block_context.h"
#include "bordered_coarse_images.h"
#include "corner_kernels.h"
#include "corner_values.h"
#include "flexible_shared_ratio_reparam.h"
#include "ratio_transfer_block.h"
#include "shared_problem.h"
#include "solve_stage.h"
#include "synthesis.h"
#include "tarvek.h"
#include "tarvek_ceres_callback.h"
#include "weights_problem.h"

namespace super_resolution_details {

cimg_library::CImg<double> super_resolve_x2_block(
    const cimg_library::CImg<double>& low,
    const cimg_library::CImg<double>& high,
    const super_resolve_options& options);
cimg_library::CImg<double> super_resolve_x3_block(
    const cimg_library::CImg<double>& low,
    const cimg_library::CImg<double>& high,
    const super_resolve_options& options);

template <int F>
struct stage_messages;
template <>
struct stage_messages<3> {
  static constexpr const char* weights = "Solving the x3 weights";
  static constexpr const char* skipped_weights =
      "Skipping x3 weights optimization, using 1/4 and average shared values";
  static constexpr const char* shared = "Solving the x3 shared initialization";
};
template <>
struct stage_messages<2> {
  static constexpr const char* weights = "Solving the x2 weights";
  static constexpr const char* skipped_weights =
      "Skipping x2 weights optimization, using 1/4 and average shared values";
  static constexpr const char* shared = "Solving the x2 shared initialization";
};

// The instances of the guide block that the block solves on: all of them,
// or the first TARVEK_MAX_NZ when it has more, since no corner-vector
// parameterisation exists beyond that. `kept` holds the copy when one is
// needed.
inline const cimg_library::CImg<double>& solved_instances(
    const cimg_library::CImg<double>& high, cimg_library::CImg<double>& kept) {
  if (high.depth() <= TARVEK_MAX_NZ) return high;
  kept = high.get_crop(0, 0, 0, 0, high.width() - 1, high.height() - 1,
                       TARVEK_MAX_NZ - 1, high.spectrum() - 1);
  return kept;
}

// Returns the block result (W, H, low depth, low bands), over output_data
// when that is set; an empty image once the run is stopping. block_mode 1
// runs the ratio transfer alone, 2 skips the weights solve, 3 and above skip
// the final refinement.
template <int F>
cimg_library::CImg<double> solve_block(const cimg_library::CImg<double>& low,
                                       const cimg_library::CImg<double>& guide,
                                       const super_resolve_options& options) {
  if (options.block_mode == 1) return ratio_transfer_block<F>(low, guide);
  cimg_library::CImg<double> kept;
  const cimg_library::CImg<double>& high = solved_instances(guide, kept);
  const int W = high.width(), H = high.height();

  cimg_library::CImg<double> pixel_weights(4, W, H, 1, 0.25);
  ceres::Solver::Options settings = block_solver_settings(options);
  const std::unique_ptr<TarvekCERESCallback> callback =
      attach_progress_callback(options, settings);
  ceres::Solver::Summary summary;

  ceres::Problem weights_problem(block_problem_options());
  cimg_library::CImg<double> corner_values = corner_means(high);
  const cimg_library::CImg<double> corner_references(corner_values);
  cimg_library::CImg<double> band_min, band_max;
  guide_band_range(high, band_min, band_max);
  build_weights_problem(weights_problem, high, guide.depth(), corner_values,
                        corner_references, band_min, band_max, pixel_weights);
  if (options.block_mode == 2) {
    if (options.debug_progress) {
      std::cout << stage_messages<F>::skipped_weights << std::endl;
    }
  } else if (!run_solve_stage(stage_messages<F>::weights, weights_problem,
                              settings, summary, options)) {
    return cimg_library::CImg<double>();
  }

  const cimg_library::CImg<double> fitted_corner_values(corner_values);
  const cimg_library::CImg<double> guide_means = bordered_guide_means<F>(high);
  cimg_library::CImg<double> shared_weights = starting_shared_weights<F>(W, H);
  ceres::Problem shared_problem(block_problem_options());
  build_shared_problem<F>(shared_problem, fitted_corner_values, guide_means,
                          shared_weights);
  if (!run_solve_stage(stage_messages<F>::shared, shared_problem, settings,
                       summary, options)) {
    return cimg_library::CImg<double>();
  }

  const synthesis_settings synthesis = {options.block_context->data_floor,
                                        options.block_mode <= 2,
                                        options.output_data};
  return synthesise_block<F>(low, fitted_corner_values, guide_means,
                             shared_weights, pixel_weights, synthesis);
}

}  // namespace super_resolution_details

#endif  // TARVEK_BLOCK_SOLVER_H_
