// Updates of interpolation kernels: K weights that stay positive and sum to
// one. The solver moves a kernel in the K - 1 dimensional tangent space; one
// weight, the absorbing one, takes minus the sum of the step, and the kernel is
// then drawn back onto the simplex by eight fixed passes of
//
//   project onto sum one, raise every weight below 0.001 softly, normalise.
//
// There is no convergence test, so every update costs the same. The output is
// non-negative and sums to one within rounding; a weight can end slightly
// below 0.001, since the last normalisation follows the last threshold. A zero
// step is the identity only for kernels that already sum to one with every
// weight above the floor. Any NaN or infinity in the input makes every output
// NaN.
//
// Each functor is wrapped in a parameterisation with global size K and local
// size K - 1 (CachedJacobianParameterization<WeightsReparam, 4, 3> in the
// engine; ceres::AutoDiffLocalParameterization gives the same values).
#ifndef TARVEK_WEIGHT_KERNELS_H_
#define TARVEK_WEIGHT_KERNELS_H_

#include "soft_bounds.h"

namespace super_resolution_details {
namespace weight_kernel {

constexpr int kPasses = 8;
constexpr double kFloor = 0.001;  // both the bound and the margin

// Every weight but the absorbing one takes its own step component, in index
// order; the absorbing weight loses all of them, one at a time.
template <int K, int kAbsorbing, typename T>
void take_step(const T* x, const T* delta, T* w) {
  for (int i = 0; i < K; ++i) {
    if (i < kAbsorbing) w[i] = x[i] + delta[i];
    if (i > kAbsorbing) w[i] = x[i] + delta[i - 1];
  }
  w[kAbsorbing] = x[kAbsorbing];
  for (int j = 0; j < K - 1; ++j) w[kAbsorbing] = w[kAbsorbing] - delta[j];
}

// others[i] = the sum of every weight but w[i], from the lowest index up.
// Each sum continues the running sum of the weights before w[i], so the
// shared leading additions are made once and every sum keeps its order.
template <int K, typename T>
void sums_of_others(const T* w, T* others) {
  T sum = w[1];
  for (int j = 2; j < K; ++j) sum = sum + w[j];
  others[0] = sum;
  T before = w[0];  // w[0] + ... + w[i - 1]
  for (int i = 1; i < K; ++i) {
    sum = before;
    for (int j = i + 1; j < K; ++j) sum = sum + w[j];
    others[i] = sum;
    if (i + 1 < K) before = before + w[i];
  }
}

template <int K, typename T>
void normalise(T* w) {
  T total = w[0];
  for (int i = 1; i < K; ++i) total = total + w[i];
  for (int i = 0; i < K; ++i) w[i] = w[i] / total;
}

template <typename T>
void raise_above_floor(T& w) {
  w = soft_lower_bound(w, kFloor, kFloor);
}

// Adds (1 - sum) / 6 to every weight, in the form that fixes its rounding;
// shared by both six-weight kernels.
template <typename T>
void project_six(T* w) {
  T others[6];
  sums_of_others<6>(w, others);
  for (int i = 0; i < 6; ++i) w[i] = ((5.0 * w[i] - others[i]) + 1.0) / 6.0;
}

template <int K, int kAbsorbing, typename Kernel, typename T>
bool plus(const Kernel& kernel, const T* x, const T* delta, T* x_plus_delta) {
  T w[K];
  take_step<K, kAbsorbing>(x, delta, w);
  for (int pass = 0; pass < kPasses; ++pass) {
    kernel.project(w);
    for (int i = 0; i < K; ++i) kernel.soft_threshold(w[i]);
    normalise<K>(w);
  }
  for (int i = 0; i < K; ++i) x_plus_delta[i] = w[i];
  return true;
}

}  // namespace weight_kernel

// Four weights; the fourth absorbs the step.
struct WeightsReparam {
  template <typename T>
  bool operator()(const T* x, const T* delta, T* x_plus_delta) const {
    return weight_kernel::plus<4, 3>(*this, x, delta, x_plus_delta);
  }

  // Adds (1 - sum) / 4 to every weight, in the form that fixes its rounding.
  template <typename T>
  void project(T* w) const {
    T others[4];
    weight_kernel::sums_of_others<4>(w, others);
    for (int i = 0; i < 4; ++i) w[i] = (0.75 * w[i] - 0.25 * others[i]) + 0.25;
  }

  template <typename T>
  void soft_threshold(T& w) const {
    weight_kernel::raise_above_floor(w);
  }
};

// Six weights, 3 wide by 2 high; the middle of the bottom row absorbs.
struct WiniMiddle4Reparam {
  template <typename T>
  bool operator()(const T* x, const T* delta, T* x_plus_delta) const {
    return weight_kernel::plus<6, 4>(*this, x, delta, x_plus_delta);
  }

  template <typename T>
  void project(T* w) const {
    weight_kernel::project_six(w);
  }

  template <typename T>
  void soft_threshold(T& w) const {
    weight_kernel::raise_above_floor(w);
  }
};

// Six weights, 2 wide by 3 high; the right one of the middle row absorbs.
struct WiniMiddle3Reparam {
  template <typename T>
  bool operator()(const T* x, const T* delta, T* x_plus_delta) const {
    return weight_kernel::plus<6, 3>(*this, x, delta, x_plus_delta);
  }

  template <typename T>
  void project(T* w) const {
    weight_kernel::project_six(w);
  }

  template <typename T>
  void soft_threshold(T& w) const {
    weight_kernel::raise_above_floor(w);
  }
};

// Nine weights, 3 by 3; the centre absorbs.
struct WeightsReparamCenter {
  template <typename T>
  bool operator()(const T* x, const T* delta, T* x_plus_delta) const {
    return weight_kernel::plus<9, 4>(*this, x, delta, x_plus_delta);
  }

  // Adds (1 - sum) / 9 to every weight, in the form that fixes its rounding.
  template <typename T>
  void project(T* w) const {
    T others[9];
    weight_kernel::sums_of_others<9>(w, others);
    for (int i = 0; i < 9; ++i) w[i] = ((8.0 * w[i] - others[i]) + 1.0) / 9.0;
  }

  template <typename T>
  void soft_threshold(T& w) const {
    weight_kernel::raise_above_floor(w);
  }
};

}  // namespace super_resolution_details

#endif  // TARVEK_WEIGHT_KERNELS_H_
