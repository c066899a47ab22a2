// The terms of the shared-initialisation problem: a point's shared weights,
// applied to the guide means around it, should reproduce its fitted corner
// value. One term per point, time instance and band.
//
// residual = coefficients . weights - target, summed in index order. There is
// no guard: a non-finite target, coefficient or weight gives a non-finite
// residual.
#ifndef TARVEK_SHARED_CONSTRAINTS_H_
#define TARVEK_SHARED_CONSTRAINTS_H_

#include <ceres/autodiff_cost_function.h>

namespace super_resolution_details {
namespace shared_term {

template <int K, typename T>
T residual(const double (&coefficients)[K], double target, const T* w) {
  T sum = coefficients[0] * w[0] + coefficients[1] * w[1];
  for (int k = 2; k < K; ++k) sum = sum + coefficients[k] * w[k];
  return sum - target;
}

}  // namespace shared_term

// The terms are aggregates, filled at creation:
//   new SharedCornerConstraint{target, {c0, c1, c2, c3}}
// and wrapped in ceres::AutoDiffCostFunction<..., 1, K>.

// A point on a corner of the low-resolution grid: 2 x 2 guide means.
struct SharedCornerConstraint {
  double target;
  double coefficients[4];

  template <typename T>
  bool operator()(const T* w, T* residual) const {
    residual[0] = shared_term::residual(coefficients, target, w);
    return true;
  }
};

// A point on a low-resolution grid line: 3 x 2 or 2 x 3 guide means.
struct SharedMiddleConstraint {
  double target;
  double coefficients[6];

  template <typename T>
  bool operator()(const T* w, T* residual) const {
    residual[0] = shared_term::residual(coefficients, target, w);
    return true;
  }
};

// A point inside a low-resolution pixel: 3 x 3 guide means.
struct SharedInnerConstraint {
  double target;
  double coefficients[9];

  template <typename T>
  bool operator()(const T* w, T* residual) const {
    residual[0] = shared_term::residual(coefficients, target, w);
    return true;
  }
};

}  // namespace super_resolution_details

#endif  // TARVEK_SHARED_CONSTRAINTS_H_
