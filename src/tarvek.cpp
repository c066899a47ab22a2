// The engine: super_resolve() and everything behind it, in one unit.
#include "tarvek.h"

#include "block_solver.h"

namespace super_resolution_details {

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
