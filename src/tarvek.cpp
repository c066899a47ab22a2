// The engine: super_resolve() and everything behind it, in one unit.
#include "tarvek.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "block_context.h"
#include "block_grid.h"
#include "block_solver.h"
#include "corner_vector_factory.h"
#include "finite_extremes.h"
#include "input_magnitude_limit.h"
#include "magnitude_scaling.h"
#include "parallel_block_loop.h"
#include "progress.h"
#include "thread_team.h"
#include "value_shift.h"

namespace super_resolution_details {

// The one copy of the corner-vector factory's chain; every other user links it.
template ceres::Manifold*
FlexibleSharedRatioReparam::createNZ<1>(int, FlexibleSharedRatioReparam**);

cimg_library::CImg<double> super_resolve_x2_block(
    const cimg_library::CImg<double>& low,
    const cimg_library::CImg<double>& high,
    const super_resolve_options& options) {
  return solve_block<2>(low, high, options);
}

cimg_library::CImg<double> super_resolve_x3_block(
    const cimg_library::CImg<double>& low,
    const cimg_library::CImg<double>& high,
    const super_resolve_options& options) {
  return solve_block<3>(low, high, options);
}

}  // namespace super_resolution_details

namespace {

using cimg_library::CImg;
using super_resolution_details::block_grid;
using super_resolution_details::block_solve_context;
using super_resolution_details::display_progress_info;
using super_resolution_details::end_display_percent;
using super_resolution_details::finite_extremes;
using super_resolution_details::find_finite_extremes;
using super_resolution_details::init_display_percent;
using super_resolution_details::magnitude_scaling_exponent;
using super_resolution_details::value_shift;
using super_resolution_details::with_infinities_missing;

using block_solver_function = CImg<double> (*)(const CImg<double>&,
                                               const CImg<double>&,
                                               const super_resolve_options&);

// A failure before any progress report: raised, or with throwing off an
// empty image.
CImg<double> quiet_failure(const super_resolve_options& options,
                           const char* message) {
  if (!options.throw_on_error) return CImg<double>();
  throw super_resolution_exception(message);
}

// Every value times 2^exponent, one at a time: the power itself may lie
// beyond the double range.
void scale_by_power_of_two(CImg<double>& image, int exponent) {
  cimg_for(image, p, double) *p = std::ldexp(*p, exponent);
}

// The values a run solves: the input itself, or a copy when an infinity has
// to become a NaN or the values have to be scaled by 2^exponent.
const CImg<double>& solved_values(const CImg<double>& image, bool has_infinity,
                                  int exponent, CImg<double>& copy) {
  if (!has_infinity && exponent == 0) return image;
  if (has_infinity) {
    copy = with_infinities_missing(image);
  } else {
    copy.assign(image, false);
  }
  if (exponent != 0) scale_by_power_of_two(copy, exponent);
  return copy;
}

// A result of the run's shape with every value `value`: a view over the
// caller's memory when given, else an image of its own.
CImg<double> filled_result(const CImg<double>& low, const CImg<double>& high,
                           double* output_data, double value) {
  CImg<double> result;
  if (output_data != nullptr) {
    result.assign(output_data, high.width(), high.height(), low.depth(),
                  low.spectrum(), true);
  } else {
    result.assign(high.width(), high.height(), low.depth(), low.spectrum());
  }
  result.fill(value);
  return result;
}

// The whole image as one block; the solver keeps the run's thread count.
CImg<double> solve_single_block(const CImg<double>& low,
                                const CImg<double>& high,
                                super_resolve_options& options,
                                block_solver_function block_solver,
                                const value_shift& shift) {
  display_progress_info progress = init_display_percent(
      2 * static_cast<std::int64_t>(options.max_iterations) + 2,
      options.progress_callback, options.throw_on_error);
  block_solve_context context{shift.data_floor, &progress};
  options.block_context = &context;
  CImg<double> result;
  if (shift.value_offset == 0) {
    result = block_solver(low, high, options);
  } else {
    result = block_solver(low + shift.value_offset, high + shift.value_offset,
                          options);
    result -= shift.value_offset;
  }
  if (!end_display_percent(progress)) return CImg<double>();
  return result;
}

// The grid of blocks on `threads` threads, each block solved single-threaded
// into memory of its own and copied into the run's result. Empty after a
// quiet stop; the caller's memory then holds the parts of the blocks that
// were written.
CImg<double> solve_block_grid(const CImg<double>& low, const CImg<double>& high,
                              super_resolve_options& options,
                              block_solver_function block_solver,
                              int scale_factor, const value_shift& shift,
                              block_grid grid, int threads) {
  // Blocks beyond the last column or row own no pixel, and those that own
  // pixels have the extents of a grid of one block per column or row.
  grid.nbx = std::min(grid.nbx, low.width());
  grid.nby = std::min(grid.nby, low.height());
  // The grid was chosen from the count asked for; the team is only what the
  // runtime can surely start.
  omp_set_num_threads(super_resolution_details::bounded_thread_count(threads));
  options.num_threads = 1;
  CImg<double> result = filled_result(low, high, options.output_data, 0.0);
  options.output_data = nullptr;
  const std::int64_t blocks = static_cast<std::int64_t>(grid.nbx) * grid.nby;
  display_progress_info progress = init_display_percent(
      2 * blocks * (static_cast<std::int64_t>(options.max_iterations) + 1),
      options.progress_callback, options.throw_on_error);
  block_solve_context context{shift.data_floor, &progress};
  options.block_context = &context;
  const bool blocks_went_on = super_resolution_details::parallel_block_loop(
      low, high, options, low.width(), low.height(), block_solver,
      shift.value_offset, result, scale_factor, grid.nbx, grid.nby, 1);
  if (!end_display_percent(progress) || !blocks_went_on) return CImg<double>();
  return result;
}

}  // namespace

cimg_library::CImg<double> super_resolve(const cimg_library::CImg<double>& low,
                                         const cimg_library::CImg<double>& high,
                                         super_resolve_options options) {
  using namespace super_resolution_details;
  int scale_factor;
  block_solver_function block_solver;
  if (high.width() == 2 * low.width() && high.height() == 2 * low.height()) {
    scale_factor = 2;
    block_solver = super_resolve_x2_block;
  } else if (high.width() == 3 * low.width() &&
             high.height() == 3 * low.height()) {
    scale_factor = 3;
    block_solver = super_resolve_x3_block;
  } else {
    return quiet_failure(
        options,
        "Error: super-resolution can only double or triple the resolution, "
        "mismatched low-resolution and high-resolution data sizes");
  }

  const finite_extremes low_extremes = find_finite_extremes(low);
  const finite_extremes high_extremes = find_finite_extremes(high);
  const double low_min = low_extremes.min, high_min = high_extremes.min;
  const double low_max = low_extremes.max, high_max = high_extremes.max;
  const double vmin = low_min < high_min ? low_min : high_min;
  const double vmax = low_max > high_max ? low_max : high_max;
  if (!std::isfinite(vmin)) {
    return quiet_failure(options,
                         "Error: super-resolution needs at least one finite "
                         "value, but every low-resolution and high-resolution "
                         "value is missing (NaN or infinite)");
  }
  if (vmin == vmax) {
    display_progress_info progress = init_display_percent(
        1, options.progress_callback, options.throw_on_error);
    if (!end_display_percent(progress)) return CImg<double>();
    return filled_result(low, high, options.output_data, vmin);
  }
  // Within the limit, the range and the shifted values are finite too.
  static_assert(largest_input_magnitude == 1e306,
                "the message below names the limit");
  if (vmin < -largest_input_magnitude || vmax > largest_input_magnitude) {
    return quiet_failure(options,
                         "Error: super-resolution takes finite values of "
                         "magnitude at most 1e306, but a low-resolution or "
                         "high-resolution value lies outside that range");
  }
  // From this magnitude up, the data floor stays far above underflow.
  static_assert(smallest_largest_magnitude == 1e-300,
                "the message below names the limit");
  if (std::max(-vmin, vmax) < smallest_largest_magnitude) {
    return quiet_failure(options,
                         "Error: super-resolution needs a finite value of "
                         "magnitude at least 1e-300, but every finite "
                         "low-resolution and high-resolution value is "
                         "smaller in magnitude");
  }
  // Everything from here on is solved in the scaled units; scaling by a
  // power of two leaves every value and the shift exact.
  const int exponent = magnitude_scaling_exponent(std::max(-vmin, vmax));
  const value_shift shift = choose_value_shift(std::ldexp(vmin, exponent),
                                               std::ldexp(vmax, exponent));
  CImg<double> low_copy, high_copy;
  const CImg<double>& low_data =
      solved_values(low, low_extremes.has_infinity, exponent, low_copy);
  const CImg<double>& high_data =
      solved_values(high, high_extremes.has_infinity, exponent, high_copy);

  int threads = options.num_threads;
  if (threads <= 0) {
    threads = omp_get_max_threads();
    options.num_threads = threads;
  }
  // A negative limit would leave the progress budget at or below zero.
  options.max_iterations = std::max(options.max_iterations, 0);

  const block_grid grid =
      choose_block_grid(low.width(), low.height(), threads,
                        options.block_size_hint, options.nbx, options.nby);
  // Decided before the grid is fitted to the image: a grid that only becomes
  // 1 x 1 there stays on the grid path and keeps its results.
  CImg<double> result =
      grid.nbx == 1 && grid.nby == 1
          ? solve_single_block(low_data, high_data, options, block_solver,
                               shift)
          : solve_block_grid(low_data, high_data, options, block_solver,
                             scale_factor, shift, grid, threads);
  if (exponent != 0) scale_by_power_of_two(result, -exponent);
  return result;
}
