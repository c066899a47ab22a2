// Keeps the solver library's informational and warning log off standard
// error while the engine solves.
//
// Through glog, the library writes every severity to standard error until
// the host initialises glog; a rejected evaluation alone dumps a long warning
// there. Only its error and fatal messages belong on standard error, so the
// threshold is raised while any solve of the engine runs and the host's own
// setting is restored when the last one ends: nothing outlasts a call.
//
// Builds of the library with its minimal logging substitute filter at
// compile time and have no threshold; there the guard does nothing.
#ifndef TARVEK_QUIET_SOLVER_LOG_H_
#define TARVEK_QUIET_SOLVER_LOG_H_

#include <glog/logging.h>

#include <mutex>

#if __has_include(<ceres/internal/miniglog/glog/logging.h>)
#define TARVEK_SOLVER_LOG_HAS_THRESHOLD 0
#else
#define TARVEK_SOLVER_LOG_HAS_THRESHOLD 1
#endif

namespace super_resolution_details {

class quiet_solver_log {
 public:
  quiet_solver_log() {
#if TARVEK_SOLVER_LOG_HAS_THRESHOLD
    std::lock_guard<std::mutex> hold(state().mutex);
    if (state().active++ == 0) {
      state().saved_level = FLAGS_minloglevel;
      if (FLAGS_minloglevel < google::GLOG_ERROR) {
        FLAGS_minloglevel = google::GLOG_ERROR;
      }
    }
#endif
  }
  quiet_solver_log(const quiet_solver_log&) = delete;
  quiet_solver_log& operator=(const quiet_solver_log&) = delete;
  ~quiet_solver_log() {
#if TARVEK_SOLVER_LOG_HAS_THRESHOLD
    std::lock_guard<std::mutex> hold(state().mutex);
    if (--state().active == 0) FLAGS_minloglevel = state().saved_level;
#endif
  }

 private:
  struct shared_state {
    std::mutex mutex;
    int active = 0;
    int saved_level = 0;
  };
  static shared_state& state() {
    static shared_state instance;
    return instance;
  }
};

}  // namespace super_resolution_details

#endif  // TARVEK_QUIET_SOLVER_LOG_H_
