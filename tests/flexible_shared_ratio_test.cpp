/*
 * Checks how a corner vector is updated and how its manifold is made. The functor adds the step,
 * draws the ratios of values to references towards their mean, then applies soft bounds, and it
 * writes -1 for instances whose reference is not finite. The early tests call it directly through
 * CornerVector::plus; the later ones go through createNZ, which returns a manifold and hands back
 * a pointer to the functor inside it. That functor has to be filled through the pointer before the
 * manifold gives useful results. Counts outside 1 to the build's limit yield null and a warning on
 * stderr.
 */
#include "flexible_shared_ratio_reparam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace super_resolution_details {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Far above the values used here, so the upper bound stays out of play unless a test sets one.
constexpr double kFar = 1e300;
constexpr int kLimit = TARVEK_MAX_NZ;

#ifdef TARVEK_EXPECTED_MAX_NZ
// When the build states the limit it intended, a mismatch stops compilation instead of testing the
// wrong range.
static_assert(TARVEK_MAX_NZ == TARVEK_EXPECTED_MAX_NZ,
              "the build's instance limit did not reach this test");
#endif

// A corner vector whose instances share one pair of bounds.
struct CornerVector {
  std::vector<double> references;
  double lower = 0.0;
  double lower_margin = 0.0;
  double upper = kFar;
  double upper_margin = 0.0;

  // Replaces all five vectors with ones of the same length. That length must be the functor's
  // instance count; flexibility is left as it was.
  void fill(FlexibleSharedRatioReparam* f) const {
    const std::size_t n = references.size();
    f->references = references;
    f->lower_bounds.assign(n, lower);
    f->lower_margins.assign(n, lower_margin);
    f->upper_bounds.assign(n, upper);
    f->upper_margins.assign(n, upper_margin);
  }

  std::vector<double> plus(std::vector<double> x,
                           std::vector<double> delta) const {
    FlexibleSharedRatioReparam f(static_cast<int>(references.size()));
    fill(&f);
    // The filler would show up in the result if the functor skipped an instance.
    std::vector<double> out(x.size(), 12345.0);
    EXPECT_TRUE(f(x.data(), delta.data(), out.data()));
    return out;
  }
};

// Must match the captured stderr in full, line break included. The number is the build's limit,
// not the count that was asked for.
std::string warning_line(int limit) {
  return "Warning: maximum number of time instances for each pixel is "
         "limited to " +
         std::to_string(limit) +
         ", extra instances are ignored. You can change this limit by "
         "defining TARVEK_MAX_NZ to another limit.\n";
}

TEST(FlexibleSharedRatioTest, ConstructorSizesEveryVector) {
  const FlexibleSharedRatioReparam f(3);
  for (const auto* v : {&f.lower_bounds, &f.upper_bounds, &f.references,
                        &f.lower_margins, &f.upper_margins}) {
    EXPECT_EQ(*v, std::vector<double>(3, 0.0));
  }
  EXPECT_EQ(f.flexibility, 0.3);
}

TEST(FlexibleSharedRatioTest, RatiosDrawnIntoTheBandThenBounded) {
  CornerVector v;
  v.references = {100.0, 200.0};
  // The ratios are 40 / 100 = 0.4 and 320 / 200 = 1.6, with mean 1. Their distance of 0.6 shrinks
  // to 0.2, within the flexibility of 0.3, and the ratios 0.8 and 1.2 give 80 and 240.
  const auto banded = v.plus({40.0, 320.0}, {0.0, 0.0});
  EXPECT_NEAR(banded[0], 80.0, 1e-12);
  EXPECT_NEAR(banded[1], 240.0, 1e-12);

  v.lower = 84.0;
  v.lower_margin = 4.0;
  v.upper = 232.0;
  v.upper_margin = 8.0;
  // Bounds act after the band: 80 is 4 below its bound and 240 is 8 above its own. Each distance
  // equals the margin and is halved, which gives 84 - 2 = 82 and 232 + 4 = 236.
  const auto bounded = v.plus({40.0, 320.0}, {0.0, 0.0});
  EXPECT_NEAR(bounded[0], 82.0, 1e-12);
  EXPECT_NEAR(bounded[1], 236.0, 1e-12);
  // The same values reached through a step.
  const auto stepped = v.plus({30.0, 300.0}, {10.0, 20.0});
  EXPECT_NEAR(stepped[0], 82.0, 1e-12);
  EXPECT_NEAR(stepped[1], 236.0, 1e-12);
}

TEST(FlexibleSharedRatioTest, MissingInstancesAreHeldAtMinusOne) {
  CornerVector v;
  v.references = {kNaN, kInf, -kInf};
  EXPECT_EQ(v.plus({5.0, 6.0, 7.0}, {1.0, 2.0, 3.0}),
            (std::vector<double>{-1.0, -1.0, -1.0}));

  // One present instance is its own mean, so only its bounds act.
  v.references = {kNaN, 5.0, kInf};
  v.lower = 1.0;
  v.lower_margin = 0.5;
  // The step brings the value to 0.2 + 0.3 = 0.5, which is 0.5 below the bound. With a margin of
  // 0.5, half of that remains: 1 - 0.25 = 0.75.
  const auto single = v.plus({9.0, 0.2, 9.0}, {0.0, 0.3, 0.0});
  EXPECT_EQ(single[0], -1.0);
  EXPECT_NEAR(single[1], 0.75, 1e-15);
  EXPECT_EQ(single[2], -1.0);
}

TEST(FlexibleSharedRatioTest, EmptyVectorWritesNothing) {
  const FlexibleSharedRatioReparam f(0);
  double x = 1.0, delta = 2.0, out = 12345.0;
  EXPECT_TRUE(f(&x, &delta, &out));
  EXPECT_EQ(out, 12345.0);
}

// Distance and margin are both zero at both bounds, and the result must be exactly 10, not NaN.
TEST(FlexibleSharedRatioTest, ValueOnItsBoundStaysWithZeroMargin) {
  CornerVector v;
  v.references = {10.0, 10.0};
  v.lower = 10.0;
  v.upper = 10.0;
  EXPECT_EQ(v.plus({10.0, 10.0}, {0.0, 0.0}),
            (std::vector<double>{10.0, 10.0}));
}

// The ratios 0.5 and -0.5 have mean 0, and both end up there. Bounds still act afterwards: 0 is 10
// below the bound of 10, and a margin of 10 lets half of that through, giving 5.
TEST(FlexibleSharedRatioTest, ZeroMeanRatioCollapsesToZero) {
  CornerVector v;
  v.references = {100.0, 200.0};
  EXPECT_EQ(v.plus({50.0, -100.0}, {0.0, 0.0}),
            (std::vector<double>{0.0, 0.0}));
  v.lower = 10.0;
  v.lower_margin = 10.0;
  EXPECT_EQ(v.plus({50.0, -100.0}, {0.0, 0.0}),
            (std::vector<double>{5.0, 5.0}));
}

// A NaN value is not a missing instance, because the reference decides that, so it stays NaN
// instead of becoming -1. The ratios 0.5 and 4 are far apart, yet both values come back unchanged.
TEST(FlexibleSharedRatioTest, NaNValueLeavesTheOthersUnbanded) {
  CornerVector v;
  v.references = {100.0, 200.0, 400.0};
  const auto out = v.plus({kNaN, 100.0, 1600.0}, {0.0, 0.0, 0.0});
  EXPECT_TRUE(std::isnan(out[0]));
  EXPECT_EQ(out[1], 100.0);
  EXPECT_EQ(out[2], 1600.0);
}

// Jacobian of Plus at a zero step, row-major, through the real wrapper.
std::vector<double> jacobian(const ceres::Manifold& p, const std::vector<double>& x) {
  const int n = p.AmbientSize();
  std::vector<double> j(n * n, 12345.0);
  EXPECT_TRUE(p.PlusJacobian(x.data(), j.data()));
  return j;
}

TEST(FlexibleSharedRatioTest, JacobianMatchesPlusAndZeroesMissingRows) {
  FlexibleSharedRatioReparam* f = nullptr;
  std::unique_ptr<ceres::Manifold> p(
      FlexibleSharedRatioReparam::createNZ<1>(3, &f));
  ASSERT_NE(p, nullptr);
  CornerVector v;
  v.references = {100.0, kNaN, 200.0};
  v.lower = 84.0;
  v.lower_margin = 4.0;
  v.upper = 232.0;
  v.upper_margin = 8.0;
  v.fill(f);
  const std::vector<double> x = {40.0, 7.0, 320.0};
  const std::vector<double> j = jacobian(*p, x);

  // Row 1 of the 3 by 3 matrix starts at index 3. Indices 1 and 7 are column 1 in the other rows:
  // a step in the missing instance moves nothing else.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(j[3 + c], 0.0) << c;
  EXPECT_EQ(j[1], 0.0);
  EXPECT_EQ(j[7], 0.0);
  // Central differences of Plus. The band couples both present instances.
  const double h = 1e-5;
  for (int row : {0, 2}) {
    for (int col : {0, 2}) {
      std::vector<double> up(3, 0.0), down(3, 0.0), d(3, 0.0);
      std::vector<double> out_up(3), out_down(3);
      d[col] = h;
      p->Plus(x.data(), d.data(), out_up.data());
      d[col] = -h;
      p->Plus(x.data(), d.data(), out_down.data());
      const double numeric = (out_up[row] - out_down[row]) / (2.0 * h);
      EXPECT_NEAR(j[row * 3 + col], numeric, 1e-6) << row << ", " << col;
      EXPECT_NE(j[row * 3 + col], 0.0) << row << ", " << col;
    }
  }
}

TEST(CreateNZTest, ServesEverySizeUpToTheLimit) {
  for (int nz = 1; nz <= kLimit; ++nz) {
    FlexibleSharedRatioReparam* f = nullptr;
    std::unique_ptr<ceres::Manifold> p(
        FlexibleSharedRatioReparam::createNZ<1>(nz, &f));
    ASSERT_NE(p, nullptr) << nz;
    ASSERT_NE(f, nullptr) << nz;
    EXPECT_EQ(p->AmbientSize(), nz);
    EXPECT_EQ(p->TangentSize(), nz);
    EXPECT_EQ(f->lower_bounds.size(), static_cast<std::size_t>(nz));
    EXPECT_EQ(f->flexibility, 0.3);
  }
}

// What is written through the handed-back pointer is what Plus and the
// Jacobian then use.
TEST(CreateNZTest, HandsBackTheFunctorItUses) {
  // Covers both ends of the range and the smallest size with more than one instance.
  for (int nz : {1, 2, kLimit}) {
    FlexibleSharedRatioReparam* f = nullptr;
    std::unique_ptr<ceres::Manifold> p(
        FlexibleSharedRatioReparam::createNZ<1>(nz, &f));
    ASSERT_NE(p, nullptr) << nz;
    f->references.assign(nz, kNaN);
    const std::vector<double> x(nz, 3.0), delta(nz, 1.0);
    std::vector<double> out(nz, 12345.0);
    ASSERT_TRUE(p->Plus(x.data(), delta.data(), out.data()));
    EXPECT_EQ(out, std::vector<double>(nz, -1.0)) << nz;
    EXPECT_EQ(jacobian(*p, x), std::vector<double>(nz * nz, 0.0)) << nz;

    f->references.assign(nz, 2.0);
    // The constructor leaves the upper bounds at 0, which would pull the value 4 down. With the
    // bound out of the way, equal ratios of 2 are already at their mean, so 3 + 1 = 4 comes back
    // exactly.
    f->upper_bounds.assign(nz, kFar);
    ASSERT_TRUE(p->Plus(x.data(), delta.data(), out.data()));
    EXPECT_EQ(out, std::vector<double>(nz, 4.0)) << nz;
  }
}

TEST(CreateNZTest, OutOfRangeWarnsOnceAndLeavesThePointer) {
  FlexibleSharedRatioReparam sentinel(1);
  // Zero, a negative count and the first count past the limit. The sentinel shows that a refused
  // call does not even reset the caller's pointer to null.
  for (int nz : {0, -1, kLimit + 1}) {
    FlexibleSharedRatioReparam* f = &sentinel;
    testing::internal::CaptureStderr();
    ceres::Manifold* p =
        FlexibleSharedRatioReparam::createNZ<1>(nz, &f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning_line(kLimit))
        << nz;
    EXPECT_EQ(p, nullptr) << nz;
    EXPECT_EQ(f, &sentinel) << nz;
  }
}

// The warning is not held back after its first use, so two refused calls print two identical
// lines.
TEST(CreateNZTest, WarnsOnEveryCall) {
  FlexibleSharedRatioReparam* f = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(FlexibleSharedRatioReparam::createNZ<1>(kLimit + 1, &f), nullptr);
  EXPECT_EQ(FlexibleSharedRatioReparam::createNZ<1>(kLimit + 7, &f), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning_line(kLimit) + warning_line(kLimit));
  EXPECT_EQ(f, nullptr);
}

}  // namespace
}  // namespace super_resolution_details

