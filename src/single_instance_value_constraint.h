// The data term of a guide with one time instance, at fixed sizes: one
// residual over four corner values and four weights. The same operations in
// the same order as DynamicHighResValueConstraint, which it runs, without the
// dynamic wrapper's bookkeeping per evaluation.
#ifndef TARVEK_SINGLE_INSTANCE_VALUE_CONSTRAINT_H_
#define TARVEK_SINGLE_INSTANCE_VALUE_CONSTRAINT_H_

#include "high_res_value_constraint.h"

namespace super_resolution_details {

// Wrapped in ceres::AutoDiffCostFunction<SingleInstanceValueConstraint, 1,
// 1, 1, 1, 1, 4>; `term` holds exactly one guide value.
struct SingleInstanceValueConstraint {
  DynamicHighResValueConstraint term;

  template <typename T>
  bool operator()(const T* top_left, const T* top_right, const T* bottom_left,
                  const T* bottom_right, const T* weights,
                  T* residual) const {
    const T* const parameters[5] = {top_left, top_right, bottom_left,
                                    bottom_right, weights};
    return term(parameters, residual);
  }
};

}  // namespace super_resolution_details

#endif  // TARVEK_SINGLE_INSTANCE_VALUE_CONSTRAINT_H_
