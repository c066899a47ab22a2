// How many threads the engine asks the OpenMP runtime for at once.
//
// A team far larger than the machine, such as a thread count of INT_MAX, is
// not refused by the runtime: it fails to allocate or to start the threads
// and ends the process. The engine therefore never asks for more than the
// bound below, and never for more threads than it has blocks to hand out.
#ifndef TARVEK_THREAD_TEAM_H_
#define TARVEK_THREAD_TEAM_H_

#include <omp.h>

#include <algorithm>
#include <cstdint>

namespace super_resolution_details {

// Threads the runtime can surely start: a few per processor, at least 64
// however few processors this process may use, and never more than the
// runtime's own limit (OMP_THREAD_LIMIT).
inline int startable_thread_count() {
  const int per_processor = 4 * std::max(omp_get_num_procs(), 1);
  return std::max(std::min(std::max(per_processor, 64), omp_get_thread_limit()),
                  1);
}

// `requested` threads, lowered to what the runtime can surely start.
inline int bounded_thread_count(int requested) {
  return std::min(requested, startable_thread_count());
}

// The team that hands out `blocks` blocks: no thread more than there are
// blocks, nor than the calling thread's default count.
inline int block_team_size(std::int64_t blocks) {
  return static_cast<int>(
      std::max<std::int64_t>(std::min<std::int64_t>(omp_get_max_threads(), blocks), 1));
}

}  // namespace super_resolution_details

#endif  // TARVEK_THREAD_TEAM_H_
