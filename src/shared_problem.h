// The shared-initialisation problem of a block: one kernel per corner that
// rebuilds the corner's fitted value, in every guide instance and band, from
// the guide means around it. The kernels capture only the local geometry of
// the detail, so the synthesis can apply them to the low block.
//
// The solver works in place on slots 0 ... K - 1 of each corner in
// shared_weights (9, W + 1, H + 1, 1); the problem owns every term and
// parameterisation added to it.
#ifndef TARVEK_SHARED_PROBLEM_H_
#define TARVEK_SHARED_PROBLEM_H_

#include <ceres/ceres.h>

#include "cached_jacobian_parameterization.h"
#include "corner_kernels.h"
#include "shared_constraints.h"
#include "tarvek.h"
#include "weight_kernels.h"

namespace super_resolution_details {

// The term asking a kernel of kind K to rebuild `target` from the kind's
// cells of guide_means (., ., k, l) around position (i, j).
template <typename Constraint, int K>
ceres::CostFunction* shared_kernel_term(
    double target, const cimg_library::CImg<double>& guide_means,
    const kernel_cells& cells, int i, int j, int k, int l) {
  auto* term = new Constraint;
  term->target = target;
  for (int n = 0; n < K; ++n) {
    term->coefficients[n] = guide_means(i + cells.dx[n], j + cells.dy[n], k, l);
  }
  return new ceres::AutoDiffCostFunction<Constraint, 1, K>(term);
}

inline ceres::CostFunction* shared_kernel_term(
    corner_kind kind, double target,
    const cimg_library::CImg<double>& guide_means, int i, int j, int k, int l) {
  const kernel_cells& cells = cells_of(kind);
  switch (kind) {
    case corner_kind::grid_corner:
      return shared_kernel_term<SharedCornerConstraint, 4>(target, guide_means,
                                                           cells, i, j, k, l);
    case corner_kind::horizontal_middle:
    case corner_kind::vertical_middle:
      return shared_kernel_term<SharedMiddleConstraint, 6>(target, guide_means,
                                                           cells, i, j, k, l);
    case corner_kind::inner:
      break;
  }
  return shared_kernel_term<SharedInnerConstraint, 9>(target, guide_means,
                                                      cells, i, j, k, l);
}

// A new kernel parameterisation of the kind, for one corner's block: it
// remembers that block's last Jacobian, so no two blocks share one.
inline ceres::Manifold* new_kernel_parameterization(corner_kind kind) {
  switch (kind) {
    case corner_kind::grid_corner:
      return new CachedJacobianParameterization<WeightsReparam, 4, 3>;
    case corner_kind::horizontal_middle:
      return new CachedJacobianParameterization<WiniMiddle4Reparam, 6, 5>;
    case corner_kind::vertical_middle:
      return new CachedJacobianParameterization<WiniMiddle3Reparam, 6, 5>;
    case corner_kind::inner:
      break;
  }
  return new CachedJacobianParameterization<WeightsReparamCenter, 9, 8>;
}

// One term per corner, guide instance and band, with the fitted corner
// value as its target. Each corner's kernel parameterisation is set once,
// right after the corner's first term has added its block.
template <int F>
void build_shared_problem(
    ceres::Problem& problem,
    const cimg_library::CImg<double>& fitted_corner_values,
    const cimg_library::CImg<double>& guide_means,
    cimg_library::CImg<double>& shared_weights) {
  const int W = shared_weights.height() - 1, H = shared_weights.depth() - 1;
  cimg_forZC(guide_means, k, l) {
    const bool first_terms = k == 0 && l == 0;
    for_each_corner<F>(W, H, [&](int X, int Y, corner_kind kind, int i, int j) {
      double* weights = shared_weights.data(0, X, Y);
      problem.AddResidualBlock(
          shared_kernel_term(kind, fitted_corner_values(k, X, Y, l),
                             guide_means, i, j, k, l),
          nullptr, weights);
      if (first_terms) {
        problem.SetManifold(weights, new_kernel_parameterization(kind));
      }
    });
  }
}

}  // namespace super_resolution_details

#endif  // TARVEK_SHARED_PROBLEM_H_
