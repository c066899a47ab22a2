// The engine's own differentiation wrappers against the solver library's:
// the same values and derivatives, bit for bit, on points that reach every
// branch of the functors (soft zones, missing instances, NaN).
#include <ceres/autodiff_cost_function.h>
#include <ceres/autodiff_local_parameterization.h>
#include <ceres/dynamic_autodiff_cost_function.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cached_jacobian_parameterization.h"
#include "delta_autodiff_parameterization.h"
#include "flexible_shared_ratio_reparam.h"
#include "single_instance_value_constraint.h"
#include "soft_bound_reparam.h"
#include "weight_kernels.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace super_resolution_details {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Eigen 3.4 negates AVX (and AVX-512) packets as 0 - v, so -(+0) is +0 there
// but -0 in its SSE and scalar code, and Jets of different sizes fill packets
// differently.
#ifdef __AVX__
constexpr bool kZeroSignsMayDiffer = true;
#else
constexpr bool kZeroSignsMayDiffer = false;
#endif

// Bit for bit, but for what is the compiler's choice: the sign of a zero under
// AVX (above) and, with nans_match, the sign and payload of a NaN.
bool same_derivatives(const std::vector<double>& a,
                      const std::vector<double>& b, bool nans_match) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (kZeroSignsMayDiffer && a[i] == 0.0 && b[i] == 0.0) continue;
    if (nans_match && std::isnan(a[i]) && std::isnan(b[i])) continue;
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return false;
  }
  return true;
}

// The filler makes an entry that a wrapper fails to write differ from the library's result.
std::vector<double> jacobian_of(const ceres::LocalParameterization& p,
                                const std::vector<double>& x) {
  std::vector<double> j(p.GlobalSize() * p.LocalSize(), 12345.0);
  EXPECT_TRUE(p.ComputeJacobian(x.data(), j.data()));
  return j;
}

// Same layout through the other interface: one row per ambient coordinate, one column per tangent
// coordinate.
std::vector<double> jacobian_of(const ceres::Manifold& p,
                                const std::vector<double>& x) {
  std::vector<double> j(p.AmbientSize() * p.TangentSize(), 12345.0);
  EXPECT_TRUE(p.PlusJacobian(x.data(), j.data()));
  return j;
}

// Checks both wrappers against the library's on every point, then the cached
// one again in an order that makes it switch between points.
template <typename Functor, int G, int L>
void expect_library_bits(const Functor& functor,
                         const std::vector<std::vector<double>>& points,
                         bool nans_match = false) {
  const ceres::AutoDiffLocalParameterization<Functor, G, L> library(
      new Functor(functor));
  const DeltaAutoDiffParameterization<Functor, G, L> delta(
      new Functor(functor));
  const CachedJacobianParameterization<Functor, G, L> cached(
      new Functor(functor));
  const auto same = [nans_match](const std::vector<double>& a,
                                 const std::vector<double>& b) {
    return same_derivatives(a, b, nans_match);
  };
  std::vector<std::vector<double>> expected;
  for (const std::vector<double>& x : points) {
    expected.push_back(jacobian_of(library, x));
    EXPECT_TRUE(same(jacobian_of(delta, x), expected.back()));
    EXPECT_TRUE(same(jacobian_of(cached, x), expected.back()));
    EXPECT_TRUE(same(jacobian_of(cached, x), expected.back()));
  }
  for (std::size_t n = points.size(); n-- > 0;) {
    EXPECT_TRUE(same(jacobian_of(cached, points[n]), expected[n])) << n;
  }
}

// Six inputs for a kernel of K weights: equal weights adding up to 1, ones adding up to K, all
// weight on the first cell, uneven positive weights, the same with a very small one in the middle,
// and the same again with a NaN. push_back copies spread, so later edits leave the earlier points
// alone.
std::vector<std::vector<double>> kernel_points(int K) {
  std::vector<std::vector<double>> points;
  points.push_back(std::vector<double>(K, 1.0 / K));
  points.push_back(std::vector<double>(K, 1.0));
  std::vector<double> skewed(K, 0.0);
  skewed[0] = 1.0;
  points.push_back(skewed);
  std::vector<double> spread(K);
  for (int i = 0; i < K; ++i) spread[i] = 0.03 * (i + 1) - 0.05 * (i % 2);
  points.push_back(spread);
  spread[K / 2] = 0.0009;
  points.push_back(spread);
  spread[1] = kNaN;
  points.push_back(spread);
  return points;
}

// Each kernel has one step parameter fewer than it has weights, so these Jacobians are not square.
TEST(DifferentiationWrappers, WeightKernelsMatchTheLibrary) {
  expect_library_bits<WeightsReparam, 4, 3>({}, kernel_points(4));
  expect_library_bits<WiniMiddle4Reparam, 6, 5>({}, kernel_points(6));
  expect_library_bits<WiniMiddle3Reparam, 6, 5>({}, kernel_points(6));
  expect_library_bits<WeightsReparamCenter, 9, 8>({}, kernel_points(9));
}

TEST(DifferentiationWrappers, SoftBoundMatchesTheLibrary) {
  const SoftBoundReparam bound{10.0, 20.0, 1.0, 2.0};
  expect_library_bits<SoftBoundReparam, 1, 1>(
      bound, {{15.0}, {10.0}, {9.5}, {-990.0}, {25.0}, {kNaN}});
  // At -inf the derivative is a NaN (inf * 0) whose sign is the compiler's:
  // clang may move the negation in bound - quotient onto the factor
  // 1 / denominator, which is 0 there, instead of the NaN.
  expect_library_bits<SoftBoundReparam, 1, 1>(bound, {{-kInf}},
                                              /*nans_match=*/true);
}

// All instances share the same bounds and margins, and flexibility keeps the value the constructor
// gave it. A NaN or infinite reference marks an instance as missing.
FlexibleSharedRatioReparam corner_vector(const std::vector<double>& refs) {
  FlexibleSharedRatioReparam f(static_cast<int>(refs.size()));
  f.references = refs;
  f.lower_bounds.assign(refs.size(), 84.0);
  f.lower_margins.assign(refs.size(), 4.0);
  f.upper_bounds.assign(refs.size(), 232.0);
  f.upper_margins.assign(refs.size(), 8.0);
  return f;
}

// The first vector has a missing instance between two present ones. Its points put both values
// outside the bounds 84 and 232, then on their references, then only the last one outside. The
// second vector has no present instance, and the third has one, tried inside, below and above the
// bounds.
TEST(DifferentiationWrappers, CornerVectorMatchesTheLibrary) {
  expect_library_bits<FlexibleSharedRatioReparam, 3, 3>(
      corner_vector({100.0, kNaN, 200.0}),
      {{40.0, 7.0, 320.0}, {100.0, 1.0, 200.0}, {90.0, 5.0, 250.0}});
  expect_library_bits<FlexibleSharedRatioReparam, 2, 2>(
      corner_vector({kInf, kNaN}), {{3.0, 4.0}});
  expect_library_bits<FlexibleSharedRatioReparam, 1, 1>(
      corner_vector({150.0}), {{150.0}, {80.0}, {240.0}});
}

// The fixed-size data term against the dynamic one it replaces for one
// instance: residual and every derivative, bit for bit.
TEST(DifferentiationWrappers, SingleInstanceTermMatchesTheDynamicOne) {
  struct point {
    double guide;
    double corners[4];
  };
  // The first two points give ordinary residuals. The others have a non-finite guide value, a
  // negative corner or a zero corner, for which the dynamic term gives zeros.
  const point points[] = {{2.0, {1.0, 2.0, 3.0, 4.0}},
                          {2.5, {1.5, 0.7, 3.25, 1e-3}},
                          {kNaN, {1.0, 2.0, 3.0, 4.0}},
                          {kInf, {1.0, 2.0, 3.0, 4.0}},
                          {2.0, {1.0, -1.0, 3.0, 4.0}},
                          {2.0, {1.0, 2.0, 0.0, 4.0}}};
  const double weights[4] = {0.4, 0.3, 0.2, 0.1};
  for (const point& p : points) {
    auto* dynamic_term = new DynamicHighResValueConstraint;
    dynamic_term->high_res_values = {p.guide};
    ceres::DynamicAutoDiffCostFunction<DynamicHighResValueConstraint, 8>
        dynamic(dynamic_term);
    // With one instance, each corner block has a single entry. The sizes 1, 1, 1, 1, 4 must match
    // the template arguments of the fixed term below.
    for (int n = 0; n < 4; ++n) dynamic.AddParameterBlock(1);
    dynamic.AddParameterBlock(4);
    dynamic.SetNumResiduals(1);
    auto* fixed_term = new SingleInstanceValueConstraint;
    fixed_term->term.high_res_values = {p.guide};
    ceres::AutoDiffCostFunction<SingleInstanceValueConstraint, 1, 1, 1, 1, 1,
                                4>
        fixed(fixed_term);

    const double* blocks[5] = {&p.corners[0], &p.corners[1], &p.corners[2],
                               &p.corners[3], weights};
    // Four corner derivatives and four weight derivatives share one array of eight. The two arrays
    // start with different fillers, so an entry that either term leaves unwritten shows as a
    // mismatch.
    std::vector<double> d_jac(8, 7.0), f_jac(8, 9.0);
    double* d_ptrs[5] = {&d_jac[0], &d_jac[1], &d_jac[2], &d_jac[3],
                         &d_jac[4]};
    double* f_ptrs[5] = {&f_jac[0], &f_jac[1], &f_jac[2], &f_jac[3],
                         &f_jac[4]};
    std::vector<double> d_res(1), f_res(1), value_only(1);
    ASSERT_TRUE(dynamic.Evaluate(blocks, d_res.data(), d_ptrs));
    ASSERT_TRUE(fixed.Evaluate(blocks, f_res.data(), f_ptrs));
    // Passing no Jacobians makes the term compute with plain doubles, and that path must give the
    // same residual bits.
    ASSERT_TRUE(fixed.Evaluate(blocks, value_only.data(), nullptr));
    EXPECT_TRUE(same_bits(f_res, d_res)) << p.guide;
    EXPECT_TRUE(same_bits(value_only, d_res)) << p.guide;
    EXPECT_TRUE(same_bits(f_jac, d_jac)) << p.guide;
  }
}

}  // namespace
}  // namespace super_resolution_details

#pragma GCC diagnostic pop
