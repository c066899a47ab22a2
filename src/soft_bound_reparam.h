// The update of a single bounded value: the stored value plus the step, kept
// softly within [lower_bound, upper_bound].
//
// The parameter block holds the bounded value itself, so every Plus applies
// the bounds again: a value already inside a soft zone moves towards its bound
// even under a zero step. The lower bound is applied first, and the upper test
// sees its result.
#ifndef TARVEK_SOFT_BOUND_REPARAM_H_
#define TARVEK_SOFT_BOUND_REPARAM_H_

#include "soft_bounds.h"

namespace super_resolution_details {

// Filled at creation, e.g. new SoftBoundReparam{lower, upper, below, above};
// read-only afterwards. Wrapped in
// DeltaAutoDiffParameterization<SoftBoundReparam, 1, 1> in the engine;
// ceres::AutoDiffLocalParameterization, up to Ceres 2.1, gives the same
// values.
struct SoftBoundReparam {
  double lower_bound;
  double upper_bound;
  double lower_margin;  // width of the soft zone below lower_bound
  double upper_margin;  // width of the soft zone above upper_bound

  template <typename T>
  bool operator()(const T* x, const T* delta, T* x_plus_delta) const {
    T y = x[0] + delta[0];
    y = soft_lower_bound(y, lower_bound, lower_margin);
    y = soft_upper_bound(y, upper_bound, upper_margin);
    x_plus_delta[0] = y;
    return true;
  }
};

}  // namespace super_resolution_details

#endif  // TARVEK_SOFT_BOUND_REPARAM_H_
