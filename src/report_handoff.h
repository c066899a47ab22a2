// How a count on a block thread reaches the calling thread, the only one
// that reports, while the calling thread has no block of its own.
//
// Such a count that reaches a percentage not reported yet wakes the calling
// thread and waits until it has offered that percentage to the callback, so
// that the report, and a stop answered there, take effect before the block
// that reached it counts again. Everything here is guarded by the progress
// lock, which both condition variables release while they wait.
#ifndef TARVEK_REPORT_HANDOFF_H_
#define TARVEK_REPORT_HANDOFF_H_

#include <condition_variable>
#include <cstdint>

namespace super_resolution_details {

struct report_handoff {
  // The calling thread waits for reports to make; no block thread waits
  // unless this is set.
  bool reporter_idle = false;
  // Something to report: a percentage reached, or a block ended.
  bool report_wanted = false;
  // Reports the idle calling thread has made; a waiting count watches it.
  std::int64_t reports_made = 0;
  // The highest percentage a count has handed off, so that each is handed
  // off once.
  std::int64_t highest_handed_off = 0;
  // The calling thread waits here for report_wanted.
  std::condition_variable_any wake_reporter;
  // Counts waiting for a report wait here.
  std::condition_variable_any report_made;
};

}  // namespace super_resolution_details

#endif  // TARVEK_REPORT_HANDOFF_H_
