// A delta-differentiated parameterisation for ONE parameter block, which
// remembers the last point it was differentiated at.
//
// The solver asks for the Jacobian each time it sets a block's state, for
// residual-only evaluations as well, and sets the same state twice for every
// accepted step. When x is bit for bit the last one, the remembered Jacobian
// is returned; it is what the functor would compute again.
//
// The memory is mutable state behind a const interface: attach each object
// to a single parameter block, never share it between blocks or threads.
#ifndef TARVEK_CACHED_JACOBIAN_PARAMETERIZATION_H_
#define TARVEK_CACHED_JACOBIAN_PARAMETERIZATION_H_

#include <cstring>

#include "delta_autodiff_parameterization.h"

namespace super_resolution_details {

template <typename Functor, int kGlobalSize, int kLocalSize>
class CachedJacobianParameterization
    : public DeltaAutoDiffParameterization<Functor, kGlobalSize, kLocalSize> {
  using Base = DeltaAutoDiffParameterization<Functor, kGlobalSize, kLocalSize>;

 public:
  using Base::Base;

  bool PlusJacobian(const double* x, double* jacobian) const override {
    constexpr std::size_t kPointBytes = sizeof(double) * kGlobalSize;
    constexpr std::size_t kJacobianBytes =
        sizeof(double) * kGlobalSize * kLocalSize;
    if (!remembered_ || std::memcmp(x, point_, kPointBytes) != 0) {
      remembered_ = false;
      if (!Base::PlusJacobian(x, jacobian_)) return false;
      std::memcpy(point_, x, kPointBytes);
      remembered_ = true;
    }
    std::memcpy(jacobian, jacobian_, kJacobianBytes);
    return true;
  }

 private:
  mutable bool remembered_ = false;
  mutable double point_[kGlobalSize];
  mutable double jacobian_[kGlobalSize * kLocalSize];
};

}  // namespace super_resolution_details

#endif  // TARVEK_CACHED_JACOBIAN_PARAMETERIZATION_H_
