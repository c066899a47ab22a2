// Solves a grid of blocks on the threads of one OpenMP region and writes
// each block's own part of the answer into the shared result.
#ifndef TARVEK_PARALLEL_BLOCK_LOOP_H_
#define TARVEK_PARALLEL_BLOCK_LOOP_H_

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>

#include "block_context.h"
#include "progress.h"
#include "tarvek.h"
#include "thread_team.h"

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
// nothing; returns whether the block was written.
template <typename BlockSolver>
bool solve_and_write_block(const cimg_library::CImg<double>& low,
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
  if (block.is_empty()) return false;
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
  return true;
}

// Why the blocks stop before the last one: the first exception of the
// region, kept to be raised after it, or a quiet stop, whose result is
// empty. Either tells the blocks still running, through the progress state,
// to stop.
class early_stop {
 public:
  explicit early_stop(display_progress_info* progress) : progress_(progress) {}

  void fail(std::exception_ptr failure) {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (!failure_) failure_ = failure;
    }
    stop();
  }
  void stop() {
    stopped_.store(true);
    if (progress_ != nullptr) request_stop(*progress_);
  }
  // Also true as soon as the caller has said stop with throwing on, before
  // that exception has reached the region, or a second time in a row.
  bool happened() const {
    return stopped_.load() ||
           (progress_ != nullptr && stop_was_requested(*progress_));
  }
  void raise_if_failed() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  display_progress_info* progress_;
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::exception_ptr failure_;
};

// How long the idle calling thread waits for a report to be wanted before it
// reports anyway: only a percentage refused with throwing off, and offered
// again, is reported this way.
constexpr std::chrono::milliseconds kReportPeriod(100);

// On the calling thread, once no block is left for it: reports what the
// other threads count, whenever one of them reaches a percentage or ends a
// block, and offers a refused percentage again, until the last block has
// ended or the run stops. Can raise "cancelled".
inline void report_while_others_solve(display_progress_info& progress,
                                      const std::atomic<std::int64_t>& ended,
                                      std::int64_t blocks,
                                      const early_stop& stop) {
  idle_reporter idle(progress);
  while (!stop.happened()) {
    display_percent_incr(0, progress);
    if (ended.load() >= blocks) return;
    idle.wait_for_report(kReportPeriod);
  }
}

}  // namespace block_loop_internal

// Solves the nbx x nby blocks on the calling thread's default number of
// OpenMP threads, or on one thread a block when there are fewer blocks,
// handing out one block at a time in increasing order. The own parts are
// disjoint, so `result` is written without a lock. Returns false after a
// quiet stop.
//
// With a progress callback, the calling thread (the only one that reports)
// goes on reporting once no block is left for it, until the last block ends;
// a count on another thread that reaches a percentage then waits until it
// has been offered to the callback. Without one, no thread waits on anything
// but the region's end.
//
// A quiet stop (a second stop answer in a row with throwing off, or a block
// that came back empty) and an exception raised inside a block or in a
// report (a cancellation or any other) stay in the region: no further block
// starts, blocks running on other threads end at their next counted solver
// iteration, and the first exception is raised again here once every thread
// has stopped. `result` then holds whatever the finished blocks wrote.
template <typename BlockSolver>
bool parallel_block_loop(const cimg_library::CImg<double>& low,
                         const cimg_library::CImg<double>& high,
                         const super_resolve_options& options, int low_width,
                         int low_height, BlockSolver block_solver,
                         double value_offset,
                         cimg_library::CImg<double>& result, int scale_factor,
                         int nbx, int nby, int block_overlap) {
  using namespace block_loop_internal;
  const std::int64_t blocks = static_cast<std::int64_t>(nbx) * nby;
  display_progress_info* progress =
      options.block_context != nullptr ? options.block_context->progress_info
                                       : nullptr;
  const bool reporting = progress != nullptr && progress->progress_callback;
  std::atomic<std::int64_t> next_block(0), ended(0);
  early_stop stop(progress);
#pragma omp parallel num_threads(block_team_size(blocks))
  {
    while (!stop.happened()) {
      const std::int64_t i = next_block.fetch_add(1);
      if (i >= blocks) break;
      try {
        const block_extent e =
            block_extent_of(i, low_width, low_height, nbx, nby, block_overlap);
        if (!solve_and_write_block(low, high, options, block_solver,
                                   value_offset, result, scale_factor, e)) {
          stop.stop();
        }
      } catch (...) {
        stop.fail(std::current_exception());
      }
      ++ended;
      if (reporting) want_report(*progress);
    }
    if (reporting && omp_get_thread_num() == 0) {
      try {
        report_while_others_solve(*progress, ended, blocks, stop);
      } catch (...) {
        stop.fail(std::current_exception());
      }
    }
  }
  stop.raise_if_failed();
  return !stop.happened();
}

}  // namespace super_resolution_details

#endif  // TARVEK_PARALLEL_BLOCK_LOOP_H_
