// Counts one progress unit per solver iteration and turns a stop answer into
// the end of the solve.
#ifndef TARVEK_TARVEK_CERES_CALLBACK_H_
#define TARVEK_TARVEK_CERES_CALLBACK_H_

#include <ceres/iteration_callback.h>

#include "progress.h"

namespace super_resolution_details {

// Answers SOLVER_TERMINATE_SUCCESSFULLY when the caller said stop with
// throwing off, so the solve ends keeping its current estimate; with throwing
// on, "cancelled" leaves through ceres::Solve instead. On the other threads of
// a run that is stopping it answers the same, so their solves end at the next
// iteration. Never aborts. Does not own the progress state.
class TarvekCERESCallback : public ceres::IterationCallback {
 public:
  explicit TarvekCERESCallback(display_progress_info* info)
      : progress_info(info) {}
  ~TarvekCERESCallback() override {}

  ceres::CallbackReturnType operator()(
      const ceres::IterationSummary& /*summary*/) override {
    return display_percent(*progress_info)
               ? ceres::SOLVER_CONTINUE
               : ceres::SOLVER_TERMINATE_SUCCESSFULLY;
  }

  display_progress_info* progress_info;
};

}  // namespace super_resolution_details

#endif  // TARVEK_TARVEK_CERES_CALLBACK_H_
