// A local parameterisation differentiated automatically with respect to the
// step only.
//
// ceres::AutoDiffLocalParameterization evaluates the functor on dual numbers
// that carry a derivative for every component of x and of delta, and then
// keeps the delta part. Dual-number arithmetic works component by component,
// so x entering with a zero derivative and delta alone carrying derivatives
// gives the same delta derivatives, bit for bit, at a fraction of the width.
//
// The wrapper is a ceres::Manifold set directly on its block, so the solver
// calls it without the adapter it puts around a LocalParameterization.
//
// The functor has the interface that AutoDiffLocalParameterization expects:
//   template <typename T> bool operator()(const T* x, const T* delta,
//                                         T* x_plus_delta) const;
#ifndef TARVEK_DELTA_AUTODIFF_PARAMETERIZATION_H_
#define TARVEK_DELTA_AUTODIFF_PARAMETERIZATION_H_

#include <ceres/jet.h>
#include <ceres/manifold.h>

#include <memory>

namespace super_resolution_details {

// The kGlobalSize x kLocalSize derivative of Plus at a zero step, row-major;
// the functor's answer.
template <int kGlobalSize, int kLocalSize, typename Functor>
bool delta_jacobian(const Functor& functor, const double* x,
                    double* jacobian) {
  using Dual = ceres::Jet<double, kLocalSize>;
  Dual x_dual[kGlobalSize];
  Dual delta_dual[kLocalSize];
  Dual moved[kGlobalSize];
  for (int i = 0; i < kGlobalSize; ++i) x_dual[i] = Dual(x[i]);
  for (int j = 0; j < kLocalSize; ++j) delta_dual[j] = Dual(0.0, j);
  if (!functor(x_dual, delta_dual, moved)) return false;
  for (int i = 0; i < kGlobalSize; ++i) {
    for (int j = 0; j < kLocalSize; ++j) {
      jacobian[i * kLocalSize + j] = moved[i].v[j];
    }
  }
  return true;
}

// Owns its functor. Holds no state of its own, so one object may serve many
// parameter blocks and many threads. The solver's trust-region path never
// asks for Minus; it answers failure.
template <typename Functor, int kGlobalSize, int kLocalSize>
class DeltaAutoDiffParameterization : public ceres::Manifold {
 public:
  DeltaAutoDiffParameterization() : functor_(new Functor) {}
  explicit DeltaAutoDiffParameterization(Functor* functor)
      : functor_(functor) {}

  bool Plus(const double* x, const double* delta,
            double* x_plus_delta) const override {
    return (*functor_)(x, delta, x_plus_delta);
  }

  bool PlusJacobian(const double* x, double* jacobian) const override {
    return delta_jacobian<kGlobalSize, kLocalSize>(*functor_, x, jacobian);
  }

  bool Minus(const double*, const double*, double*) const override {
    return false;
  }
  bool MinusJacobian(const double*, double*) const override { return false; }

  int AmbientSize() const override { return kGlobalSize; }
  int TangentSize() const override { return kLocalSize; }

 private:
  std::unique_ptr<Functor> functor_;
};

}  // namespace super_resolution_details

#endif  // TARVEK_DELTA_AUTODIFF_PARAMETERIZATION_H_
