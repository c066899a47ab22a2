/*
 * Runs is_acceptable_at() on manifolds at a given point and compares its verdict with the expected
 * one. The first test feeds it a scripted 2 x 1 Jacobian, one case per way of passing or failing.
 * The other two wrap real functors in DeltaAutoDiffParameterization, so the Jacobian comes from
 * their own arithmetic at the start point.
 */
#include "acceptable_parameterization.h"

#include <ceres/manifold.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "delta_autodiff_parameterization.h"
#include "flexible_shared_ratio_reparam.h"
#include "soft_bound_reparam.h"

namespace {

using super_resolution_details::DeltaAutoDiffParameterization;
using super_resolution_details::FlexibleSharedRatioReparam;
using super_resolution_details::is_acceptable_at;
using super_resolution_details::SoftBoundReparam;

// A 2 x 1 manifold whose Jacobian is set by the test.
class scripted_parameterization : public ceres::Manifold {
 public:
  scripted_parameterization(bool succeeds, int entries_written, double entry)
      : succeeds_(succeeds), entries_written_(entries_written), entry_(entry) {}
  // The true derivative here is (1, 0), but PlusJacobian() reports the scripted entries instead,
  // so the two need not agree.
  bool Plus(const double* x, const double* delta,
            double* x_plus_delta) const override {
    x_plus_delta[0] = x[0] + delta[0];
    x_plus_delta[1] = x[1];
    return true;
  }
  // Entries from entries_written_ on keep whatever the caller had in the buffer. The count must
  // not exceed 2, the size of the 2 x 1 Jacobian.
  bool PlusJacobian(const double*, double* jacobian) const override {
    for (int i = 0; i < entries_written_; ++i) jacobian[i] = entry_;
    return succeeds_;
  }
  bool Minus(const double*, const double*, double*) const override {
    return false;
  }
  bool MinusJacobian(const double*, double*) const override { return false; }
  int AmbientSize() const override { return 2; }
  int TangentSize() const override { return 1; }

 private:
  bool succeeds_;
  int entries_written_;
  double entry_;
};

TEST(AcceptableParameterization, NeedsASuccessfulFullyWrittenFiniteJacobian) {
  struct jacobian_case {
    const char* what;
    bool succeeds;
    int entries_written;
    double entry;
    bool acceptable;
  };
  const double kInf = std::numeric_limits<double>::infinity();
  // An all-zero Jacobian is finite and so accepted, whatever its rank. 1e302 is finite too, so a
  // check for NaN and infinity alone would let the last case through.
  const jacobian_case cases[] = {
      {"finite", true, 2, 0.5, true},
      {"zero", true, 2, 0.0, true},
      {"reported failure", false, 2, 0.5, false},
      {"NaN", true, 2, std::nan(""), false},
      {"infinite", true, 2, kInf, false},
      {"one entry unwritten", true, 1, 0.5, false},
      {"the library's unwritten marker", true, 2, 1e302, false},
  };
  const double x[2] = {1.0, 2.0};
  for (const jacobian_case& c : cases) {
    const scripted_parameterization p(c.succeeds, c.entries_written, c.entry);
    EXPECT_EQ(is_acceptable_at(p, x), c.acceptable) << c.what;
  }
}

// A corner vector whose reference is 0 divides 0 by 0 at its start, as with
// subnormal data whose floor underflows.
TEST(AcceptableParameterization, RefusesACornerVectorWithAZeroReference) {
  // The wrapper directly, not the factory: one size, not the whole chain.
  auto* functor = new FlexibleSharedRatioReparam(2);
  const DeltaAutoDiffParameterization<FlexibleSharedRatioReparam, 2, 2> p(
      functor);
  // Set through the raw pointer after p is built; the second expectation relies on p seeing such
  // later changes.
  functor->lower_bounds = {1.0, 1.0};
  functor->upper_bounds = {9.0, 9.0};
  functor->lower_margins = {0.1, 0.1};
  functor->upper_margins = {0.9, 0.9};
  functor->references = {4.0, 5.0};
  const double start[2] = {4.0, 5.0};
  EXPECT_TRUE(is_acceptable_at(p, start));
  // Only the first reference and start value change, so the refusal comes from that zero.
  functor->references = {0.0, 5.0};
  const double zero_start[2] = {0.0, 5.0};
  EXPECT_FALSE(is_acceptable_at(p, zero_start));
}

TEST(AcceptableParameterization, TakesASoftBoundWithinAndBelowItsRange) {
  const DeltaAutoDiffParameterization<SoftBoundReparam, 1, 1> p(
      new SoftBoundReparam{1.0, 9.0, 0.1, 0.9});
  // 0.95 lies just under the bound of 1.0: a start slightly out of range must still be accepted.
  const double inside = 5.0, below = 0.95;
  EXPECT_TRUE(is_acceptable_at(p, &inside));
  EXPECT_TRUE(is_acceptable_at(p, &below));
}

}  // namespace
