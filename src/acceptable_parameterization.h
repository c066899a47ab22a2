// Whether the solver library will take a manifold on a parameter block
// without ending the process.
//
// ceres::Problem::SetManifold computes the manifold's Plus Jacobian at the
// block's current values at once, and a CHECK ends the process unless that
// succeeds and leaves every entry finite and unequal to the library's marker
// of an unwritten entry. The same test, made first, lets the engine leave
// such a block unbounded instead.
#ifndef TARVEK_ACCEPTABLE_PARAMETERIZATION_H_
#define TARVEK_ACCEPTABLE_PARAMETERIZATION_H_

#include <ceres/manifold.h>

#include <cmath>
#include <vector>

namespace super_resolution_details {

// The value with which the library fills a Jacobian before it is computed.
constexpr double kUnwrittenJacobianEntry = 1e302;

inline bool is_acceptable_at(const ceres::Manifold& manifold,
                             const double* values) {
  std::vector<double> jacobian(
      static_cast<std::size_t>(manifold.AmbientSize()) *
          static_cast<std::size_t>(manifold.TangentSize()),
      kUnwrittenJacobianEntry);
  if (!manifold.PlusJacobian(values, jacobian.data())) return false;
  for (const double entry : jacobian) {
    if (!std::isfinite(entry) || entry == kUnwrittenJacobianEntry) return false;
  }
  return true;
}

}  // namespace super_resolution_details

#endif  // TARVEK_ACCEPTABLE_PARAMETERIZATION_H_
