/*
 * Checks the functors that turn K weights and a step of K - 1 components into K new weights, which
 * for finite input are positive and sum to one. One weight, the absorbing one, has no step
 * component and takes the negative sum of the others. Family ties a kernel to its size and
 * absorbing index and runs it through the Ceres wrapper, so the typed tests repeat the same checks
 * for each kernel. The later tests pin worked numbers and call soft_threshold and project
 * directly. Many bounds rest on a floor of 0.001, below which a weight is bent towards zero
 * instead of cut off.
 */
#include "weight_kernels.h"

#include <ceres/autodiff_local_parameterization.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace super_resolution_details {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The size and the absorbing index are stated by hand and must agree with the kernel: with a wrong
// index the tests would look for the small weight and the row of -1 in the wrong place.
template <typename Kernel, int kSize, int kAbsorbingIndex>
struct Family {
  using Functor = Kernel;
  static constexpr int K = kSize;
  static constexpr int absorbing = kAbsorbingIndex;
  using Wrapper = ceres::AutoDiffLocalParameterization<Kernel, kSize, kSize - 1>;

  static std::vector<double> plus(std::vector<double> x,
                                  std::vector<double> delta) {
    const Wrapper p;
    // No valid weight is this large, so an output that the kernel leaves unwritten is noticed.
    std::vector<double> out(K, 12345.0);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_TRUE(p.Plus(x.data(), delta.data(), out.data()));
    return out;
  }
};

using Kernels = ::testing::Types<Family<WeightsReparam, 4, 3>,
                                 Family<WiniMiddle4Reparam, 6, 4>,
                                 Family<WiniMiddle3Reparam, 6, 3>,
                                 Family<WeightsReparamCenter, 9, 4>>;

template <typename F>
class WeightKernelTest : public ::testing::Test {};
TYPED_TEST_SUITE(WeightKernelTest, Kernels);

double sum(const std::vector<double>& w) {
  double s = 0.0;
  for (double v : w) s += v;
  return s;
}

// Exact for four weights, where every step of the arithmetic is exact.
void expect_all_equal_to_one_over_k(const std::vector<double>& w) {
  const int K = static_cast<int>(w.size());
  for (int i = 0; i < K; ++i) {
    if (K == 4) {
      EXPECT_EQ(w[i], 0.25) << i;
    } else {
      EXPECT_NEAR(w[i], 1.0 / K, 1e-15) << i;
    }
  }
}

TYPED_TEST(WeightKernelTest, SizesMatchTheKernel) {
  const typename TypeParam::Wrapper p;
  EXPECT_EQ(p.GlobalSize(), TypeParam::K);
  EXPECT_EQ(p.LocalSize(), TypeParam::K - 1);
}

TYPED_TEST(WeightKernelTest, EqualWeightsAndZeroStepStay) {
  const int K = TypeParam::K;
  const auto w = TypeParam::plus(std::vector<double>(K, 1.0 / K),
                                 std::vector<double>(K - 1, 0.0));
  expect_all_equal_to_one_over_k(w);
}

TYPED_TEST(WeightKernelTest, ZeroStepBringsAnyPositiveSumToOne) {
  const int K = TypeParam::K;
  // The ones sum to K, so even a zero step has to rescale them: four ones become 0.25 each.
  const auto w = TypeParam::plus(std::vector<double>(K, 1.0),
                                 std::vector<double>(K - 1, 0.0));
  expect_all_equal_to_one_over_k(w);
}

// Step 0.5 on weight 0 drives the absorbing weight negative: it ends just
// below the floor, and the untouched weights stay equal to one another.
TYPED_TEST(WeightKernelTest, StepThatDrivesTheAbsorbingWeightNegative) {
  const int K = TypeParam::K;
  const int a = TypeParam::absorbing;
  std::vector<double> delta(K - 1, 0.0);
  // This takes the absorbing weight to 1/K - 0.5, which is -0.25 for K = 4 and about -0.39 for K =
  // 9.
  delta[0] = 0.5;
  const auto w = TypeParam::plus(std::vector<double>(K, 1.0 / K), delta);
  EXPECT_NEAR(sum(w), 1.0, 1e-15);
  EXPECT_GT(w[a], 0.0);
  EXPECT_LT(w[a], 0.001);
  EXPECT_GT(w[a], 0.0008);
  // The reference must be neither weight 0 nor the absorbing one: the last weight, or index 1
  // where the absorbing weight is itself the last, as for K = 4.
  const double rest = w[K - 1 == a ? 1 : K - 1];
  for (int i = 1; i < K; ++i) {
    if (i != a) EXPECT_NEAR(w[i], rest, 1e-15) << i;
  }
  // Weight 0 started at 1/K + 0.5 against 1/K for the others.
  EXPECT_NEAR(w[0] / rest, (1.0 / K + 0.5) * K, 1e-12);
}

TYPED_TEST(WeightKernelTest, NonFiniteInputMakesEveryWeightNaN) {
  const int K = TypeParam::K;
  struct Poison {
    bool in_x;
    int index;
    double value;
  };
  // The indices exist for each K: K - 1 is the last weight and K - 2 the last step component.
  const Poison cases[] = {{true, 0, kNaN},    {true, K - 1, kInf},
                          {true, 1, -kInf},   {false, 0, kNaN},
                          {false, K - 2, kInf}, {false, 1, -kInf}};
  for (const Poison& c : cases) {
    std::vector<double> x(K, 1.0 / K);
    std::vector<double> delta(K - 1, 0.0);
    (c.in_x ? x : delta)[c.index] = c.value;
    const auto w = TypeParam::plus(x, delta);
    for (int i = 0; i < K; ++i) {
      EXPECT_TRUE(std::isnan(w[i])) << (c.in_x ? "x" : "delta") << "["
                                    << c.index << "] = " << c.value
                                    << ", output " << i;
    }
  }
}

// At equal weights: +1 where a weight meets its own step component, -1 along
// the absorbing weight's row, 0 elsewhere.
TYPED_TEST(WeightKernelTest, JacobianAtEqualWeights) {
  const int K = TypeParam::K;
  const int a = TypeParam::absorbing;
  const typename TypeParam::Wrapper p;
  const std::vector<double> x(K, 1.0 / K);
  std::vector<double> jacobian(K * (K - 1), 12345.0);
  ASSERT_TRUE(p.ComputeJacobian(x.data(), jacobian.data()));
  for (int i = 0; i < K; ++i) {
    for (int j = 0; j < K - 1; ++j) {
      double expected = 0.0;
      if (i == a) expected = -1.0;
      // The step skips the absorbing weight, so weights after it use the component one lower. With
      // K = 9 and a = 4, row 5 has its 1 in column 4; with K = 4 and a = 3 no row comes after, and
      // the first three form the identity.
      if (i < a && j == i) expected = 1.0;
      if (i > a && j == i - 1) expected = 1.0;
      // The Jacobian is stored row by row, K rows of K - 1 values.
      const double value = jacobian[i * (K - 1) + j];
      if (K == 4) {
        EXPECT_EQ(value, expected) << i << ", " << j;
      } else {
        EXPECT_NEAR(value, expected, 1e-14) << i << ", " << j;
      }
    }
  }
}

using Four = Family<WeightsReparam, 4, 3>;

TEST(WeightsReparamTest, NegativeAbsorbingWeightEndsBelowTheFloor) {
  const auto w = Four::plus({0.25, 0.25, 0.25, 0.25}, {0.5, 0.0, 0.0});
  // The step gives 0.75, 0.25, 0.25 and -0.25. With the negative weight brought near zero the sum
  // is about 1.25, so 0.75 / 1.25 = 0.6 and 0.25 / 1.25 = 0.2.
  EXPECT_NEAR(w[0], 0.6, 1e-3);
  EXPECT_NEAR(w[1], 0.2, 1e-3);
  EXPECT_EQ(w[1], w[2]);
  EXPECT_NEAR(w[3], 0.0009, 1e-4);
}

TEST(WeightsReparamTest, LargeStepsBothWaysAreMirrorImages) {
  const auto up = Four::plus({0.25, 0.25, 0.25, 0.25}, {100.0, 0.0, 0.0});
  EXPECT_LT(up[0], 1.0);
  EXPECT_GT(up[0], 0.99);
  for (int i : {1, 2}) {
    // An untouched 0.25 out of a sum of about 100.75 is 0.0025, still above the floor.
    EXPECT_GT(up[i], 0.002) << i;
    EXPECT_LT(up[i], 0.003) << i;
  }
  EXPECT_LT(up[3], 0.001);
  EXPECT_GT(up[3], 0.0);
  EXPECT_NEAR(sum(up), 1.0, 1e-15);

  // Now weight 0 falls to -99.75 and the absorbing weight rises to 100.25, so the two swap roles.
  const auto down = Four::plus({0.25, 0.25, 0.25, 0.25}, {-100.0, 0.0, 0.0});
  EXPECT_NEAR(down[0], up[3], 1e-15);
  EXPECT_NEAR(down[1], up[1], 1e-15);
  EXPECT_NEAR(down[2], up[2], 1e-15);
  EXPECT_NEAR(down[3], up[0], 1e-15);
}

TEST(WeightsReparamTest, ZeroStepMovesWeightsBelowTheFloor) {
  // The zeros lie below the floor and are lifted, so a zero step is not the identity for such
  // weights. A second call lifts them further, still short of 0.001, and weight 0 pays for it.
  const auto once = Four::plus({1.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
  EXPECT_LT(once[0], 1.0);
  EXPECT_GT(once[0], 0.99);
  for (int i : {1, 2, 3}) {
    EXPECT_EQ(once[i], once[1]) << i;
    EXPECT_LT(once[i], 0.001) << i;
    EXPECT_GT(once[i], 0.0) << i;
  }
  const auto twice = Four::plus(once, {0.0, 0.0, 0.0});
  EXPECT_LT(twice[0], once[0]);
  for (int i : {1, 2, 3}) {
    EXPECT_GT(twice[i], once[i]) << i;
    EXPECT_LT(twice[i], 0.001) << i;
  }
}

TEST(WeightKernelFamilyTest, SameStepOnTheLargerKernels) {
  const double sixth = 1.0 / 6.0;
  const double ninth = 1.0 / 9.0;
  const std::vector<double> six(6, sixth);
  const auto middle4 = Family<WiniMiddle4Reparam, 6, 4>::plus(
      six, {0.5, 0.0, 0.0, 0.0, 0.0});
  const auto middle3 = Family<WiniMiddle3Reparam, 6, 3>::plus(
      six, {0.5, 0.0, 0.0, 0.0, 0.0});
  const auto center = Family<WeightsReparamCenter, 9, 4>::plus(
      std::vector<double>(9, ninth), {0.5, 0, 0, 0, 0, 0, 0, 0});

  // 1/6 + 0.5 = 2/3 against four untouched weights of 1/6 sums to 4/3, hence 0.5 and 0.125.
  EXPECT_NEAR(middle4[0], 0.5, 1e-3);
  EXPECT_NEAR(middle4[1], 0.125, 1e-3);
  EXPECT_LT(middle4[4], 0.001);
  // The same kernel with the small weight at index 3 instead of 4.
  const int order[] = {0, 1, 2, 4, 3, 5};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(middle3[i], middle4[order[i]], 1e-15) << i;
  }

  // Here 0.611 and seven weights of 0.111 sum to 1.389, hence 0.44 and 0.08.
  EXPECT_NEAR(center[0], 0.44, 5e-3);
  EXPECT_NEAR(center[1], 0.08, 1e-3);
  EXPECT_LT(center[4], 0.001);
}

TEST(WeightKernelFamilyTest, SoftThresholdAtAndBelowTheFloor) {
  const WeightsReparam kernel;
  // soft_threshold changes its argument in place; taking `w` by value lets the checks pass
  // literals.
  const auto threshold = [&](double w) {
    kernel.soft_threshold(w);
    return w;
  };
  EXPECT_EQ(threshold(0.001), 0.001);
  EXPECT_EQ(threshold(0.5), 0.5);
  // The values below the floor follow 0.001 * 0.001 / (0.002 - w): 0.000001 / 0.002 = 0.0005 at 0.
  // At w = 0.001 the formula gives 0.001, so it joins the identity without a jump.
  EXPECT_EQ(threshold(0.0), 0.0005);
  EXPECT_NEAR(threshold(-1.0), 0.001 * 0.001 / 1.002, 1e-18);
  EXPECT_TRUE(std::isnan(threshold(kNaN)));
  // The formula alone would tend to 0 here; NaN is expected so that an infinite input does not
  // pass for a small weight.
  EXPECT_TRUE(std::isnan(threshold(-kInf)));
  // Just below the floor the formula meets the identity.
  EXPECT_NEAR(threshold(0.001 - 1e-12), 0.001 - 1e-12, 1e-20);
}

TEST(WeightKernelFamilyTest, ProjectMovesEveryWeightByTheSameAmount) {
  double four[4] = {0.1, 0.2, 0.3, 0.6};  // sum 1.2
  // The excess of 0.2 is shared out evenly, 0.05 off each of the four. The six weights below fall
  // short by 0.6 and gain 0.1 each.
  WeightsReparam().project(four);
  EXPECT_NEAR(four[0], 0.05, 1e-15);
  EXPECT_NEAR(four[3], 0.55, 1e-15);
  double six[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.4};
  WiniMiddle3Reparam().project(six);
  EXPECT_NEAR(six[0], 0.1, 1e-15);
  EXPECT_NEAR(six[5], 0.5, 1e-15);
  double nine[9] = {0.0};
  WeightsReparamCenter().project(nine);
  for (double w : nine) EXPECT_NEAR(w, 1.0 / 9.0, 1e-15);
}

}  // namespace
}  // namespace super_resolution_details

#pragma GCC diagnostic pop
