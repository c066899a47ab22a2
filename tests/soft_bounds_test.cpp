/*
 * Checks two functions that return a value inside its bound unchanged and squeeze one outside it
 * into a margin beyond the bound, first directly, then through Ceres as the Plus step of a
 * one-value parameterization. Below a lower bound L with margin s the result is L - s * (L - y) /
 * (s + L - y), and above an upper bound it is the mirror image. The helpers plus() and jacobian()
 * run the parameterization on single doubles, so the expected numbers can be worked out by hand.
 */
#include "soft_bounds.h"

#include <ceres/autodiff_local_parameterization.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "soft_bound_reparam.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace super_resolution_details {
namespace {

using BoundedValue = ceres::AutoDiffLocalParameterization<SoftBoundReparam, 1, 1>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double plus(const ceres::LocalParameterization& p, double x, double delta) {
  // Far from the expected results, so a call that returns true without writing shows up as a wrong
  // number.
  double out = 12345.0;
  EXPECT_TRUE(p.Plus(&x, &delta, &out));
  return out;
}

double jacobian(const ceres::LocalParameterization& p, double x) {
  double j = 12345.0;
  // The derivative of Plus with respect to the step, taken at step 0. With both sizes 1 it is a
  // single number.
  EXPECT_TRUE(p.ComputeJacobian(&x, &j));
  return j;
}

TEST(SoftBoundsTest, LowerBoundRaisesIntoItsMargin) {
  EXPECT_EQ(soft_lower_bound(0.0, 0.001, 0.001), 0.0005);
  EXPECT_EQ(soft_lower_bound(12.0, 10.0, 1.0), 12.0);
  EXPECT_EQ(soft_lower_bound(10.0, 10.0, 1.0), 10.0);
  // Excess and margin are both 1, so the result is 10 - 1 * 1 / (1 + 1).
  EXPECT_DOUBLE_EQ(soft_lower_bound(9.0, 10.0, 1.0), 9.5);
  for (double y : {9.999, 9.0, 0.0, -1e3}) {
    const double bounded = soft_lower_bound(y, 10.0, 1.0);
    EXPECT_GT(bounded, 9.0) << y;
    EXPECT_LT(bounded, 10.0) << y;
    // Strictly increasing outside the bound too, where a hard clamp would give 10 for both inputs.
    EXPECT_GT(bounded, soft_lower_bound(y - 1.0, 10.0, 1.0)) << y;
  }
  // Far below, rounding reaches the edge of the zone but never passes it.
  EXPECT_GE(soft_lower_bound(-1e300, 10.0, 1.0), 9.0);
}

TEST(SoftBoundsTest, UpperBoundLowersIntoItsMargin) {
  EXPECT_EQ(soft_upper_bound(18.0, 20.0, 2.0), 18.0);
  EXPECT_EQ(soft_upper_bound(20.0, 20.0, 2.0), 20.0);
  // 5 above the bound with margin 2 gives 20 + 2 * 5 / (2 + 5).
  EXPECT_DOUBLE_EQ(soft_upper_bound(25.0, 20.0, 2.0), 20.0 + 10.0 / 7.0);
  for (double y : {20.001, 25.0, 1e3, 1e9}) {
    const double bounded = soft_upper_bound(y, 20.0, 2.0);
    EXPECT_GE(bounded, 20.0) << y;
    EXPECT_LE(bounded, 22.0) << y;
  }
}

TEST(SoftBoundsTest, ZeroMarginClampsWithoutNaN) {
  EXPECT_EQ(soft_lower_bound(5.0, 10.0, 0.0), 10.0);
  EXPECT_EQ(soft_upper_bound(25.0, 20.0, 0.0), 20.0);
  // Here the formula would be 0 / 0, so a value equal to the bound has to count as inside.
  EXPECT_EQ(soft_lower_bound(10.0, 10.0, 0.0), 10.0);
  EXPECT_EQ(soft_upper_bound(20.0, 20.0, 0.0), 20.0);
}

TEST(SoftBoundsTest, NonFiniteInputs) {
  EXPECT_TRUE(std::isnan(soft_lower_bound(kNaN, 10.0, 1.0)));
  EXPECT_TRUE(std::isnan(soft_upper_bound(kNaN, 20.0, 1.0)));
  // Comparisons with NaN are false, so a NaN bound acts as no bound and the value passes through.
  EXPECT_EQ(soft_lower_bound(5.0, kNaN, 1.0), 5.0);
  EXPECT_EQ(soft_upper_bound(25.0, kNaN, 1.0), 25.0);
  EXPECT_TRUE(std::isnan(soft_lower_bound(5.0, 10.0, kNaN)));
  EXPECT_TRUE(std::isnan(soft_upper_bound(25.0, 20.0, kNaN)));
  // An infinite excess makes the fraction infinity over infinity, so the result is NaN and not the
  // edge of the margin.
  EXPECT_TRUE(std::isnan(soft_lower_bound(-kInf, 10.0, 1.0)));
  EXPECT_TRUE(std::isnan(soft_upper_bound(kInf, 20.0, 1.0)));
}

struct PlusCase {
  double x;
  double delta;
  double expected;
};

TEST(SoftBoundReparamTest, PlusKeepsTheSumSoftlyInRange) {
  // The fields are lower bound, upper bound, lower margin and upper margin. The parameterization
  // owns the functor.
  const BoundedValue p(new SoftBoundReparam{10.0, 20.0, 1.0, 2.0});
  EXPECT_EQ(p.GlobalSize(), 1);
  EXPECT_EQ(p.LocalSize(), 1);
  const PlusCase cases[] = {
      {12.0, -3.0, 9.5},
      {15.0, 10.0, 20.0 + 10.0 / 7.0},
      {15.0, 0.0, 15.0},
      {10.0, 0.0, 10.0},
      {20.0, 0.0, 20.0},
      {9.5, 0.0, 10.0 - 1.0 / 3.0},  // a zero step still moves it
      {-990.0, 0.0, 10.0 - 1000.0 / 1001.0},
  };
  for (const PlusCase& c : cases) {
    EXPECT_NEAR(plus(p, c.x, c.delta), c.expected, 1e-13)
        << c.x << " + " << c.delta;
  }
  EXPECT_GT(plus(p, -990.0, 0.0), 9.0);
}

TEST(SoftBoundReparamTest, NonFiniteSumsGiveNaN) {
  const BoundedValue p(new SoftBoundReparam{10.0, 20.0, 1.0, 2.0});
  EXPECT_TRUE(std::isnan(plus(p, kNaN, 0.0)));
  EXPECT_TRUE(std::isnan(plus(p, 15.0, kNaN)));
  EXPECT_TRUE(std::isnan(plus(p, 15.0, -kInf)));
  EXPECT_TRUE(std::isnan(plus(p, kInf, 0.0)));
}

TEST(SoftBoundReparamTest, BoundsInTheWrongOrderApplyBothInTurn) {
  const BoundedValue p(new SoftBoundReparam{20.0, 10.0, 1.0, 1.0});
  // The lower bound goes first: 15 becomes 20 - 5/6, which is 55/6 above 10, and the upper bound
  // turns that into 10 + (55/6) / (61/6). The other order would end near 19.1.
  EXPECT_NEAR(plus(p, 15.0, 0.0), 10.0 + 55.0 / 61.0, 1e-13);
}

TEST(SoftBoundReparamTest, JacobianIsOneInsideAndTheSlopeOutside) {
  const BoundedValue p(new SoftBoundReparam{10.0, 20.0, 1.0, 2.0});
  EXPECT_EQ(jacobian(p, 15.0), 1.0);
  // At a bound the outside slope is s^2 / s^2 = 1, so the two pieces join without a kink.
  EXPECT_EQ(jacobian(p, 10.0), 1.0);
  EXPECT_EQ(jacobian(p, 20.0), 1.0);
  // s^2 / (s + L - x)^2 below, s^2 / (x + s - U)^2 above.
  EXPECT_NEAR(jacobian(p, 9.5), 1.0 / (1.5 * 1.5), 1e-14);
  EXPECT_NEAR(jacobian(p, 21.0), 4.0 / 9.0, 1e-14);
  EXPECT_NEAR(jacobian(p, -990.0), 1.0 / (1001.0 * 1001.0), 1e-18);
}

}  // namespace
}  // namespace super_resolution_details

#pragma GCC diagnostic pop
