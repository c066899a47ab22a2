// The block solvers: one low-resolution block and its guide block in, the
// block's super-resolved pixels out.
#ifndef TARVEK_BLOCK_SOLVER_H_
#define TARVEK_BLOCK_SOLVER_H_

#include <stdexcept>

#include "ratio_transfer_block.h"
#include "tarvek.h"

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
cimg_library::CImg<double> solve_block(const cimg_library::CImg<double>& low,
                                       const cimg_library::CImg<double>& high,
                                       const super_resolve_options& options) {
  if (options.block_mode == 1) return ratio_transfer_block<F>(low, high);
  throw std::logic_error("the full block pipeline is not available yet");
}

}  // namespace super_resolution_details

#endif  // TARVEK_BLOCK_SOLVER_H_
