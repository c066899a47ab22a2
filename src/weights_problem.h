// The weights problem of a block: corner values of the guide block and four
// weights per guide pixel, such that every guide sample is the weighted sum
// of its pixel's four corner values,
//
//   high(x, y, k, c) ~ w0 V(x, y) + w1 V(x + 1, y) + w2 V(x, y + 1)
//                      + w3 V(x + 1, y + 1),
//
// with corner values per instance and band and weights shared by all of
// them. The solver works in place on corner_values (nz, W + 1, H + 1, S) and
// pixel_weights (4, W, H, 1); the problem owns every term and
// parameterisation added to it.
#ifndef TARVEK_WEIGHTS_PROBLEM_H_
#define TARVEK_WEIGHTS_PROBLEM_H_

#include <ceres/ceres.h>

#include <memory>
#include <vector>

#include "acceptable_parameterization.h"
#include "cached_jacobian_parameterization.h"
#include "corner_values.h"
#include "delta_autodiff_parameterization.h"
#include "flexible_shared_ratio_reparam.h"
#include "high_res_value_constraint.h"
#include "single_instance_value_constraint.h"
#include "soft_bound_reparam.h"
#include "tarvek.h"
#include "weight_kernels.h"

namespace super_resolution_details {

// The data term of one guide pixel and band over nz instances: fixed sizes
// for a single instance, the dynamic wrapper otherwise.
inline ceres::CostFunction* pixel_term(const cimg_library::CImg<double>& high,
                                       int x, int y, int c) {
  const int nz = high.depth();
  if (nz == 1) {
    auto* term = new SingleInstanceValueConstraint;
    term->term.high_res_values.assign(1, high(x, y, 0, c));
    return new ceres::AutoDiffCostFunction<SingleInstanceValueConstraint, 1, 1,
                                           1, 1, 1, 4>(term);
  }
  auto* term = new DynamicHighResValueConstraint;
  term->high_res_values.resize(nz);
  for (int k = 0; k < nz; ++k) term->high_res_values[k] = high(x, y, k, c);
  auto* cost =
      new ceres::DynamicAutoDiffCostFunction<DynamicHighResValueConstraint, 8>(
          term);
  for (int corner = 0; corner < 4; ++corner) cost->AddParameterBlock(nz);
  cost->AddParameterBlock(4);
  cost->SetNumResiduals(nz);
  return cost;
}

// One data term per guide pixel and band, over the pixel's four corner
// blocks and its weight block.
inline void add_pixel_terms(ceres::Problem& problem,
                            const cimg_library::CImg<double>& high,
                            cimg_library::CImg<double>& corner_values,
                            cimg_library::CImg<double>& pixel_weights) {
  cimg_forC(high, c) {
    cimg_forXY(high, x, y) {
      const std::vector<double*> blocks = {
          corner_values.data(0, x, y, c), corner_values.data(0, x + 1, y, c),
          corner_values.data(0, x, y + 1, c),
          corner_values.data(0, x + 1, y + 1, c), pixel_weights.data(0, x, y)};
      problem.AddResidualBlock(pixel_term(high, x, y, c), nullptr, blocks);
    }
  }
}

// Single-instance corners: one soft bound per band, the band's range, shared
// by all of the band's bounded corners. A band without one (all of its
// samples missing) gets none, and so does a corner at which the solver
// library would not take it.
inline void bound_single_instance_corners(
    ceres::Problem& problem, cimg_library::CImg<double>& corner_values,
    const cimg_library::CImg<double>& corner_references,
    const cimg_library::CImg<double>& band_min,
    const cimg_library::CImg<double>& band_max) {
  using bound_parameterization =
      DeltaAutoDiffParameterization<SoftBoundReparam, 1, 1>;
  cimg_forC(corner_values, c) {
    std::unique_ptr<bound_parameterization> unattached(
        new bound_parameterization(new SoftBoundReparam{
            band_min(c), band_max(c), lower_soft_margin(band_min(c)),
            upper_soft_margin(band_max(c))}));
    bound_parameterization* parameterization = unattached.get();
    cimg_forYZ(corner_values, X, Y) {
      if (!is_bounded_reference(corner_references(0, X, Y, c))) continue;
      double* corner = corner_values.data(0, X, Y, c);
      if (!is_acceptable_at(*parameterization, corner)) continue;
      problem.SetManifold(corner, parameterization);
      unattached.release();
    }
  }
}

// The parameterisation of one multi-instance corner vector. A guide deeper
// than the factory serves is asked for in full, so that the factory warns,
// for this corner, that the instances beyond its limit are ignored; the
// corner then gets the parameterisation of the `kept` instances the block
// solves on. Null only if `kept` itself is out of the factory's range.
template <typename CornerVector>
ceres::Manifold* corner_vector_parameterization(
    int guide_depth, int kept, CornerVector** functor) {
  ceres::Manifold* parameterization =
      CornerVector::template createNZ<1>(guide_depth, functor);
  if (parameterization == nullptr && kept != guide_depth) {
    parameterization = CornerVector::template createNZ<1>(kept, functor);
  }
  return parameterization;
}

// Multi-instance corners: each bounded corner vector keeps its instances'
// ratios to their references together, within the band's range. A corner
// vector at which the solver library would not take it stays unbounded.
template <typename CornerVector = FlexibleSharedRatioReparam>
void bound_corner_vectors(ceres::Problem& problem, int guide_depth,
                          cimg_library::CImg<double>& corner_values,
                          const cimg_library::CImg<double>& corner_references,
                          const cimg_library::CImg<double>& band_min,
                          const cimg_library::CImg<double>& band_max) {
  const int nz = corner_values.width();
  cimg_forC(corner_values, c) {
    cimg_forYZ(corner_values, X, Y) {
      if (!is_bounded_reference(corner_references(0, X, Y, c))) continue;
      CornerVector* vector = nullptr;
      ceres::Manifold* parameterization =
          corner_vector_parameterization(guide_depth, nz, &vector);
      if (parameterization == nullptr) continue;
      for (int k = 0; k < nz; ++k) {
        vector->lower_bounds[k] = band_min(c);
        vector->upper_bounds[k] = band_max(c);
        vector->references[k] = corner_references(k, X, Y, c);
      }
      for (std::size_t k = 0; k < vector->lower_bounds.size(); ++k) {
        vector->lower_margins[k] = lower_soft_margin(vector->lower_bounds[k]);
        vector->upper_margins[k] = upper_soft_margin(vector->upper_bounds[k]);
      }
      double* corner = corner_values.data(0, X, Y, c);
      if (!is_acceptable_at(*parameterization, corner)) {
        delete parameterization;
        continue;
      }
      problem.SetManifold(corner, parameterization);
    }
  }
}

// Every pixel's four weights stay positive and sum to one. Each weight
// block has a kernel object of its own, which remembers its last Jacobian.
inline void constrain_pixel_weights(ceres::Problem& problem,
                                    cimg_library::CImg<double>& pixel_weights) {
  using kernel_parameterization =
      CachedJacobianParameterization<WeightsReparam, 4, 3>;
  cimg_forYZ(pixel_weights, x, y) {
    problem.SetManifold(pixel_weights.data(0, x, y),
                                new kernel_parameterization);
  }
}

// Builds the whole problem; guide_depth is the depth of the guide as given,
// `high` the instances of it that the block solves on. A template so that
// the factory's chain of TARVEK_MAX_NZ instantiations is compiled only where
// blocks are solved, not wherever this header is included.
template <typename CornerVector = FlexibleSharedRatioReparam>
void build_weights_problem(ceres::Problem& problem,
                           const cimg_library::CImg<double>& high,
                           int guide_depth,
                           cimg_library::CImg<double>& corner_values,
                           const cimg_library::CImg<double>& corner_references,
                           const cimg_library::CImg<double>& band_min,
                           const cimg_library::CImg<double>& band_max,
                           cimg_library::CImg<double>& pixel_weights) {
  add_pixel_terms(problem, high, corner_values, pixel_weights);
  if (high.depth() <= 1) {
    bound_single_instance_corners(problem, corner_values, corner_references,
                                  band_min, band_max);
  } else {
    bound_corner_vectors<CornerVector>(problem, guide_depth, corner_values,
                                       corner_references, band_min, band_max);
  }
  constrain_pixel_weights(problem, pixel_weights);
}

}  // namespace super_resolution_details

#endif  // TARVEK_WEIGHTS_PROBLEM_H_
