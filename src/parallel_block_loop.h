// Solves a grid of blocks on the threads of one OpenMP region and writes
// each block's own part of the answer into the shared result.
#ifndef TARVEK_PARALLEL_BLOCK_LOOP_H_
#define TARVEK_PARALLEL_BLOCK_LOOP_H_

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>

#include "tarvek.h"

namespace super_resolution_details {

// A block in low-resolution pixels, ends exclusive: the extent that is
// solved (the block's own part plus the margin, within the image) and the
// own part that is written back. Own parts tile the image; one may be empty
// when the grid has more blocks than the image has columns or rows.
struct block_extent {
  int x0, x1, y0, y1;
  int own_x0, own_x1, own_y0, own_y1;
};

// Block `index` of an nbx x nby grid, x fastest.
inline block_extent block_extent_of(std::int64_t index, int low_width,
                                    int low_height, int nbx, int nby,
                                    int block_overlap) {
  const std::int64_t bx = index % nbx, by = index / nbx;
  block_extent e;
  e.own_x0 = static_cast<int>(bx * low_width / nbx);
  e.own_x1 = static_cast<int>((bx + 1) * low_width / nbx);
  e.own_y0 = static_cast<int>(by * low_height / nby);
  e.own_y1 = static_cast<int>((by + 1) * low_height / nby);
  e.x0 = std::max(e.own_x0 - block_overlap, 0);
  e.x1 = std::min(e.own_x1 + block_overlap, low_width);
  e.y0 = std::max(e.own_y0 - block_overlap, 0);
  e.y1 = std::min(e.own_y1 + block_overlap, low_height);
  return e;
}

namespace block_loop_internal {

// Crops block `e` from both images, shifts the crops, solves them and writes
// the own part, shifted back, into `result`. An empty block result writes
// nothing.
template <typename BlockSolver>
void solve_and_write_block(const cimg_library::CImg<double>& low,
                           const cimg_library::CImg<double>& high,
                           const super_resolve_options& options,
                           BlockSolver& block_solver, double value_offset,
                           cimg_library::CImg<double>& result,
                           int scale_factor, const block_extent& e) {
  const int f = scale_factor;
  cimg_library::CImg<double> high_crop =
      high.get_crop(f * e.x0, f * e.y0, 0, 0, f * e.x1 - 1, f * e.y1 - 1,
                    high.depth() - 1, high.spectrum() - 1);
  cimg_library::CImg<double> low_crop =
      low.get_crop(e.x0, e.y0, 0, 0, e.x1 - 1, e.y1 - 1, low.depth() - 1,
                   low.spectrum() - 1);
  if (value_offset != 0) {
    high_crop += value_offset;
    low_crop += value_offset;
  }
  const cimg_library::CImg<double> block =
      block_solver(low_crop, high_crop, options);
  if (block.is_empty()) return;
  for (int c = 0; c < result.spectrum(); ++c) {
    for (int z = 0; z < result.depth(); ++z) {
      for (int y = f * e.own_y0; y < f * e.own_y1; ++y) {
        for (int x = f * e.own_x0; x < f * e.own_x1; ++x) {
          result(x, y, z, c) =
              block(x - f * e.x0, y - f * e.y0, z, c) - value_offset;
        }
      }
    }
  }
}

}  // namespace block_loop_internal

// Solves the nbx x nby blocks on the calling thread's default number of
// OpenMP threads, handing out one block at a time in increasing order. The
// own parts are disjoint, so `result` is written without a lock.
//
// An exception raised inside a block (a cancellation or any other) stays in
// the region: no further block starts, blocks already running finish, and
// the first exception is raised again here once every thread has stopped.
// `result` then holds whatever the finished blocks wrote.
template <typename BlockSolver>
void parallel_block_loop(const cimg_library::CImg<double>& low,
                         const cimg_library::CImg<double>& high,
                         const super_resolve_options& options, int low_width,
                         int low_height, BlockSolver block_solver,
                         double value_offset,
                         cimg_library::CImg<double>& result, int scale_factor,
                         int nbx, int nby, int block_overlap) {
  const std::int64_t blocks = static_cast<std::int64_t>(nbx) * nby;
  std::atomic<bool> failed(false);
  std::exception_ptr failure;
#pragma omp parallel for schedule(dynamic, 1)
  for (std::int64_t i = 0; i < blocks; ++i) {
    if (failed.load()) continue;
    try {
      const block_extent e =
          block_extent_of(i, low_width, low_height, nbx, nby, block_overlap);
      block_loop_internal::solve_and_write_block(low, high, options,
                                                 block_solver, value_offset,
                                                 result, scale_factor, e);
    } catch (...) {
#pragma omp critical(tarvek_block_failure)
      {
        if (!failure) failure = std::current_exception();
      }
      failed.store(true);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace super_resolution_details

#endif  // TARVEK_PARALLEL_BLOCK_LOOP_H_
