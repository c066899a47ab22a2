// Progress counting and cancellation of one run of super_resolve().
//
// Work is counted in units (one per solver iteration). Whole percentages of
// the run's total are reported to the caller's callback, each exactly once and
// in increasing order, and only from OpenMP thread 0, the thread that called
// super_resolve(). A false answer cancels: it raises "cancelled" when throwing
// is on. Otherwise it is returned to whoever counted, so that the solve in
// progress ends early, and the same percentage is offered again at the next
// report; a second false answer in a row stops the run quietly. Once a run is
// stopping (cancelled, failed, or stopped quietly), the callback is not called
// again and every later count answers false, so that blocks on other threads
// end at their next solver iteration.
#ifndef TARVEK_PROGRESS_H_
#define TARVEK_PROGRESS_H_

#include <omp.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "report_handoff.h"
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
  // Stop answers in a row, reset by a go-on; the second stops the run. Only
  // the calling thread, the one that reports, changes it.
  int refused_in_a_row = 0;
  report_handoff handoff;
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
  // For the condition variables, which release the lock while they wait.
  void lock() { omp_set_lock(lock_); }
  void unlock() { omp_unset_lock(lock_); }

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

// Marks the run as stopping and wakes every thread that waits for a report.
// The caller holds the lock.
inline void stop_holding_lock(display_progress_info& info) {
  info.stop_requested.store(true);
  info.handoff.wake_reporter.notify_all();
  info.handoff.report_made.notify_all();
}

// After a report by the idle calling thread: releases the counts that wait
// for it.
inline void note_report_made(display_progress_info& info) {
  if (!info.handoff.reporter_idle) return;
  ++info.handoff.reports_made;
  info.handoff.report_made.notify_all();
}

// On a thread other than the calling one, after a count that took the run to
// `percent`: while the calling thread is idle, a percentage not reported yet
// is handed to it, and the count returns once it has been offered. Returns
// false when the run is stopping.
inline bool hand_off(display_progress_info& info, held_lock& held,
                     std::int64_t percent) {
  report_handoff& handoff = info.handoff;
  if (!handoff.reporter_idle || percent < info.next_percent ||
      percent <= handoff.highest_handed_off) {
    return true;
  }
  handoff.highest_handed_off = percent;
  handoff.report_wanted = true;
  handoff.wake_reporter.notify_one();
  const std::int64_t made = handoff.reports_made;
  handoff.report_made.wait(held, [&] {
    return handoff.reports_made != made || !handoff.reporter_idle ||
           info.stop_requested.load();
  });
  return !info.stop_requested.load();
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
  if (!info.progress_callback) {
    info.stop_requested.store(true);
    return;
  }
  progress_internal::held_lock held(&info.lock);
  progress_internal::stop_holding_lock(info);
}

inline bool stop_was_requested(const display_progress_info& info) {
  return info.stop_requested.load();
}

// Adds n units and, on thread 0, reports every whole percentage newly
// reached (with n 0, those that other threads counted, and a percentage
// refused before). On another thread, while thread 0 has no block, a newly
// reached percentage is first handed to thread 0 to report. Returns false
// when the callback said stop and throwing is off, or when the run is
// stopping; raises super_resolution_exception("cancelled") when the callback
// said stop and throwing is on.
inline bool display_percent_incr(std::int64_t n, display_progress_info& info) {
  using namespace progress_internal;
  if (!info.progress_callback) return true;
  held_lock held(&info.lock);
  info.done = saturating_add(info.done, n);
  if (stop_was_requested(info)) return false;
  const std::int64_t percent = whole_percent(info.done, info.total);
  if (omp_get_thread_num() != 0) return hand_off(info, held, percent);
  while (percent >= info.next_percent) {
    const double seconds = seconds_since(info.start_time);
    if (!info.progress_callback(info.next_percent, seconds)) {
      ++info.refused_in_a_row;
      if (info.throw_on_cancel || info.refused_in_a_row >= 2) {
        stop_holding_lock(info);
      }
      note_report_made(info);
      held.release();
      if (info.throw_on_cancel) throw super_resolution_exception("cancelled");
      return false;
    }
    info.refused_in_a_row = 0;
    ++info.next_percent;
  }
  note_report_made(info);
  return true;
}

inline bool display_percent(display_progress_info& info) {
  return display_percent_incr(1, info);
}

// While it lives, the calling thread has no block and reports for the
// others: their counts hand it the percentages they reach.
class idle_reporter {
 public:
  explicit idle_reporter(display_progress_info& info) : info_(info) {
    const progress_internal::held_lock held(&info_.lock);
    info_.handoff.reporter_idle = true;
  }
  idle_reporter(const idle_reporter&) = delete;
  idle_reporter& operator=(const idle_reporter&) = delete;
  ~idle_reporter() {
    const progress_internal::held_lock held(&info_.lock);
    info_.handoff.reporter_idle = false;
    info_.handoff.report_made.notify_all();
  }

  // Returns once a report is wanted, the run is stopping, or `period` has
  // passed.
  void wait_for_report(std::chrono::milliseconds period) {
    report_handoff& handoff = info_.handoff;
    progress_internal::held_lock held(&info_.lock);
    handoff.wake_reporter.wait_for(held, period, [&] {
      return handoff.report_wanted || info_.stop_requested.load();
    });
    handoff.report_wanted = false;
  }

 private:
  display_progress_info& info_;
};

// Asks the calling thread, if it is idle, for a report: a block has ended.
inline void want_report(display_progress_info& info) {
  if (!info.progress_callback) return;
  const progress_internal::held_lock held(&info.lock);
  info.handoff.report_wanted = true;
  info.handoff.wake_reporter.notify_one();
}

// Counts whatever is missing up to the total and reports every percentage
// not yet reported, then destroys the lock; from then on the record counts
// and reports nothing. The report is made even when nothing is missing:
// other threads may have counted the last units, and only this thread
// reports them. A percentage refused there, or left refused before, is
// offered again at once, so that every stop answer has a next one. Returns
// false when the run has stopped quietly; can raise "cancelled".
inline bool end_display_percent(display_progress_info& info) {
  if (!info.progress_callback) return !stop_was_requested(info);
  display_percent_incr(info.done < info.total ? info.total - info.done : 0,
                       info);
  while (info.refused_in_a_row == 1 && !stop_was_requested(info)) {
    display_percent_incr(0, info);
  }
  omp_destroy_lock(&info.lock);
  info.progress_callback = nullptr;
  return !stop_was_requested(info);
}

}  // namespace super_resolution_details

#endif  // TARVEK_PROGRESS_H_
