// Progress counting and cancellation of one run of super_resolve().
//
// Work is counted in units (one per solver iteration). Whole percentages of
// the run's total are reported to the caller's callback, each exactly once and
// in increasing order, and only from OpenMP thread 0, the thread that called
// super_resolve(). A false answer cancels: it raises "cancelled" when throwing
// is on, otherwise it is returned to whoever counted, and the same percentage
// is offered again at the next report. Once a run is stopping (cancelled with
// throwing on, or failed), every later count answers false, so that blocks on
// other threads end at their next solver iteration.
#ifndef TARVEK_PROGRESS_H_
#define TARVEK_PROGRESS_H_

#include <omp.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "tarvek.h"

namespace super_resolution_details {

// The progress state of one run, shared by all of its threads. With an empty
// callback nothing is counted and no lock exists. A non-empty callback is
// called once with (0, 0.0) on construction; its answer is ignored. The
// percentage is exact for every 64-bit count and budget (whole_percent).
struct display_progress_info {
  display_progress_info(std::int64_t total_units,
                        std::function<bool(int, double)> callback,
                        bool throw_on_stop)
      : total(total_units), progress_callback(std::move(callback)) {
    if (!progress_callback) return;
    throw_on_cancel = throw_on_stop;
    start_time = std::chrono::steady_clock::now();
    omp_init_lock(&lock);
    try {
      progress_callback(0, 0.0);
    } catch (...) {
      omp_destroy_lock(&lock);
      throw;
    }
  }
  // The lock lives inside the record, so the record never moves.
  display_progress_info(const display_progress_info&) = delete;
  display_progress_info& operator=(const display_progress_info&) = delete;
  // Releases the lock of a run that ended by an exception before
  // end_display_percent() was reached.
  ~display_progress_info() {
    if (progress_callback) omp_destroy_lock(&lock);
  }

  int next_percent = 1;
  std::int64_t done = 0;
  std::int64_t total;
  std::chrono::steady_clock::time_point start_time;
  std::function<bool(int, double)> progress_callback;
  bool throw_on_cancel = false;
  omp_lock_t lock;
  // Set once the run's result will be discarded; read outside the lock.
  std::atomic<bool> stop_requested{false};
};

namespace progress_internal {

// Holds an OpenMP lock until released or until the scope is left, also by an
// exception raised inside the caller's callback.
class held_lock {
 public:
  explicit held_lock(omp_lock_t* lock) : lock_(lock) { omp_set_lock(lock_); }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;
  ~held_lock() { release(); }
  void release() {
    if (lock_ != nullptr) omp_unset_lock(lock_);
    lock_ = nullptr;
  }

 private:
  omp_lock_t* lock_;
};

// floor(done * 100 / total) for done >= 0 and total > 0, exact for every
// 64-bit count: done * 100, which overflows past INT64_MAX / 100, is never
// formed. The remainder of done / total is multiplied by 100 bit by bit, kept
// as a quotient and a remainder below total, so nothing exceeds
// 2 * total < 2^64. Saturates at INT64_MAX, once done / total passes 9.2e16.
inline std::int64_t whole_percent(std::int64_t done, std::int64_t total) {
  const std::uint64_t units = static_cast<std::uint64_t>(done);
  const std::uint64_t budget = static_cast<std::uint64_t>(total);
  const std::uint64_t whole_runs = units / budget;
  const std::uint64_t part = units % budget;
  constexpr std::uint64_t kMaxWholeRuns = (INT64_MAX - 99) / 100;
  if (whole_runs > kMaxWholeRuns) return INT64_MAX;
  // quotient * budget + remainder is the partial product of part and 100.
  std::uint64_t quotient = 0, remainder = 0;
  const auto reduce = [&] {
    if (remainder >= budget) {
      remainder -= budget;
      ++quotient;
    }
  };
  for (int bit = 6; bit >= 0; --bit) {  // 100 is 1100100 in binary
    quotient *= 2;
    remainder *= 2;
    reduce();
    if ((100 >> bit) & 1) {
      remainder += part;
      reduce();
    }
  }
  return static_cast<std::int64_t>(whole_runs * 100 + quotient);
}

// done + n for n >= 0, held at INT64_MAX instead of overflowing.
inline std::int64_t saturating_add(std::int64_t done, std::int64_t n) {
  return n > INT64_MAX - done ? INT64_MAX : done + n;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return static_cast<double>(milliseconds) / 1000.0;
}

}  // namespace progress_internal

// Starts a run of `total` units. The record is built directly in the
// caller's variable (guaranteed copy elision), never copied.
inline display_progress_info init_display_percent(
    std::int64_t total, std::function<bool(int, double)> callback,
    bool throw_on_cancel) {
  return display_progress_info(total, std::move(callback), throw_on_cancel);
}

// Tells every thread of the run that its result will be discarded.
inline void request_stop(display_progress_info& info) {
  info.stop_requested.store(true);
}

inline bool stop_was_requested(const display_progress_info& info) {
  return info.stop_requested.load();
}

// Adds n units and, on thread 0, reports every whole percentage newly
// reached (with n 0, those that other threads counted). Returns false when
// the callback said stop and throwing is off, or when the run is stopping;
// raises super_resolution_exception("cancelled") when the callback said stop
// and throwing is on.
inline bool display_percent_incr(std::int64_t n, display_progress_info& info) {
  if (!info.progress_callback) return true;
  progress_internal::held_lock held(&info.lock);
  info.done = progress_internal::saturating_add(info.done, n);
  if (stop_was_requested(info)) return false;
  if (omp_get_thread_num() != 0) return true;
  const std::int64_t percent =
      progress_internal::whole_percent(info.done, info.total);
  while (percent >= info.next_percent) {
    const double seconds = progress_internal::seconds_since(info.start_time);
    if (!info.progress_callback(info.next_percent, seconds)) {
      if (info.throw_on_cancel) request_stop(info);
      held.release();
      if (info.throw_on_cancel) throw super_resolution_exception("cancelled");
      return false;
    }
    ++info.next_percent;
  }
  return true;
}

inline bool display_percent(display_progress_info& info) {
  return display_percent_incr(1, info);
}

// Counts whatever is missing up to the total and reports every percentage
// not yet reported, then destroys the lock; from then on the record counts
// and reports nothing. Can raise "cancelled". The report is made even when
// nothing is missing: other threads may have counted the last units, and
// only this thread reports them.
inline void end_display_percent(display_progress_info& info) {
  if (!info.progress_callback) return;
  display_percent_incr(info.done < info.total ? info.total - info.done : 0,
                       info);
  omp_destroy_lock(&info.lock);
  info.progress_callback = nullptr;
}

}  // namespace super_resolution_details

#endif  // TARVEK_PROGRESS_H_
