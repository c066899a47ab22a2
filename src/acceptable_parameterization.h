// Whether the solver library will take a parameterisation on a parameter
// block without ending the process.
//
// ceres::Problem::SetParameterization computes the parameterisation's
// Jacobian at the block's current values at once, and a CHECK ends the
// process unless that succeeds and leaves every entry finite and unequal to
// the library's marker of an unwritten entry. The same test, made first,
// lets the engine leave such a block unbounded instead.
#ifndef TARVEK_ACCEPTABLE_PARAMETERIZATION_H_
#define TARVEK_ACCEPTABLE_PARAMETERIZATION_H_

#include <ceres/local_parameterization.h>

#include <cmath>
#include <vector>

namespace super_resolution_details {

// The value with which the library fills a Jacobian before it is computed.
constexpr double kUnwrittenJacobianEntry = 1e302;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

inline bool is_acceptable_at(const ceres::LocalParameterization& parameterization,
                             const double* values) {
  std::vector<double> jacobian(
      static_cast<std::size_t>(parameterization.GlobalSize()) *
          static_cast<std::size_t>(parameterization.LocalSize()),
      kUnwrittenJacobianEntry);
  if (!parameterization.ComputeJacobian(values, jacobian.data())) return false;
  for (const double entry : jacobian) {
    if (!std::isfinite(entry) || entry == kUnwrittenJacobianEntry) return false;
  }
  return true;
}

#pragma GCC diagnostic pop

}  // namespace super_resolution_details

#endif  // TARVEK_ACCEPTABLE_PARAMETERIZATION_H_
