/*
 * Checks how a low-resolution value takes detail from several guide bands: it is multiplied by a
 * weighted geometric mean of clamped ratios, where candidates closer to the value weigh more. The
 * first tests run that step on plain lists, the next ones the correction that scales each F by F
 * group to average to its low pixel, and the last ones the block function on whole images. NaN
 * marks a group that gets no usable value.
 */
#include "ratio_transfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ratio_transfer_block.h"
#include "synthetic_scene.h"

namespace {

using cimg_library::CImg;
using super_resolution_details::block_mean_correction;
using super_resolution_details::ratio_transfer;
using super_resolution_details::ratio_transfer_block;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Runs the transfer on candidates given as lists of references and numerators.
bool transfer(double v, const std::vector<double>& a, const std::vector<double>& b,
              double& out) {
  return ratio_transfer(
      v, static_cast<int>(a.size()), [&](int n) { return a[n]; },
      [&](int n) { return b[n]; }, out);
}

TEST(RatioTransfer, DoesNotApplyWithoutSpread) {
  struct no_spread_case {
    double v;
    std::vector<double> a, b;
  };
  const no_spread_case cases[] = {
      {10.0, {12.0}, {13.0}},                // one candidate
      {15.0, {10.0, 20.0}, {11.0, 21.0}},    // equal distances
      {kNaN, {10.0, 20.0}, {11.0, 21.0}},    // every distance NaN
      {10.0, {kNaN, 20.0}, {11.0, 21.0}},    // one distance left
  };
  for (const no_spread_case& c : cases) {
    double out = -1.0;
    EXPECT_FALSE(transfer(c.v, c.a, c.b, out)) << c.v;
    // When the transfer does not apply, it must leave out untouched, so the preset value survives.
    EXPECT_EQ(out, -1.0);
  }
}

// The ratio is numerator over reference, held between 0.75 and 1.25: 20 / 10 gives 12.5 and 2.5 /
// 10 gives 7.5. The limits must act before the logarithm, or zero and negative ratios would have
// no finite one.
TEST(RatioTransfer, NearestCandidateCarriesItsClampedRatio) {
  struct ratio_case {
    double numerator;
    double expected;
  };
  // References 10 and 20, v = 10: the first candidate weighs 1, the second 0
  // with ratio 1.
  const ratio_case cases[] = {
      {10.0, 10.0},  {11.0, 11.0}, {20.0, 12.5},  {2.5, 7.5},
      {kInf, 12.5},  {-kInf, 7.5}, {-10.0, 7.5}, {0.0, 7.5},
  };
  for (const ratio_case& c : cases) {
    double out = 0.0;
    ASSERT_TRUE(transfer(10.0, {10.0, 20.0}, {c.numerator, 20.0}, out));
    EXPECT_DOUBLE_EQ(out, c.expected) << c.numerator;
  }
}

TEST(RatioTransfer, WeighsRatiosGeometricallyByCloseness) {
  double out = 0.0;
  // Weights 1, 0 and 0.5; ratios 1.2, 1 and 0.8.
  ASSERT_TRUE(transfer(10.0, {10.0, 20.0, 15.0}, {12.0, 20.0, 12.0}, out));
  // Distances 0, 10 and 5 give the weights above. Dividing by their sum, 1.5, makes this a
  // weighted mean of logarithms; the result is about 10.48.
  EXPECT_DOUBLE_EQ(out, 10.0 * std::exp((std::log(1.2) + 0.5 * std::log(0.8)) / 1.5));
}

TEST(RatioTransfer, NaNOfAnyCandidatePoisonsTheValue) {
  double out = 0.0;
  // A weight of 0 does not shield the value, since 0 times NaN is NaN. In the second call the NaN
  // is a reference: the other two distances still have spread, so the transfer applies and yields
  // NaN.
  ASSERT_TRUE(transfer(10.0, {10.0, 20.0}, {10.0, kNaN}, out));  // weight 0
  EXPECT_TRUE(std::isnan(out));
  ASSERT_TRUE(transfer(10.0, {10.0, 20.0, kNaN}, {10.0, 20.0, 1.0}, out));
  EXPECT_TRUE(std::isnan(out));
}

template <int F>
void expect_groups_average_to_low(const CImg<double>& result, const CImg<double>& low) {
  cimg_forXYZC(low, i, j, z, c) {
    double sum = 0.0;
    for (int b = 0; b < F; ++b) {
      for (int a = 0; a < F; ++a) sum += result(F * i + a, F * j + b, z, c);
    }
    EXPECT_NEAR(sum / (F * F), low(i, j, z, c), 1e-12 * std::fabs(low(i, j, z, c)));
  }
}

TEST(BlockMeanCorrection, EveryGroupAveragesToItsLowPixel) {
  const synthetic_scene scene2 = make_synthetic_scene(5, 4, 2);
  CImg<double> result2 = scene2.guide.get_channels(0, 1);
  block_mean_correction<2>(result2, scene2.low);
  expect_groups_average_to_low<2>(result2, scene2.low);

  const synthetic_scene scene3 = make_synthetic_scene(4, 5, 3);
  CImg<double> result3 = scene3.guide.get_channels(0, 1);
  block_mean_correction<3>(result3, scene3.low);
  expect_groups_average_to_low<3>(result3, scene3.low);
}

// The left group holds only zeros, and no factor can raise its mean to 4, so its pixels become
// NaN. The right group sums to 4, a mean of 1, so it is scaled by 4: 1 becomes 4 and 3 becomes 12.
TEST(BlockMeanCorrection, GroupSummingToZeroTurnsNaN) {
  CImg<double> low(2, 1, 1, 1, 4.0);
  CImg<double> result(4, 2, 1, 1, 0.0);
  result(2, 0) = 1.0;
  result(3, 0) = -1.0;
  result(2, 1) = 1.0;
  result(3, 1) = 3.0;
  block_mean_correction<2>(result, low);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) EXPECT_TRUE(std::isnan(result(x, y))) << x << "," << y;
  }
  EXPECT_DOUBLE_EQ(result(2, 0), 4.0);
  EXPECT_DOUBLE_EQ(result(3, 1), 12.0);
}

// A guide whose bands are each constant over the block.
CImg<double> constant_band_guide(int width, int height, const std::vector<double>& bands) {
  CImg<double> guide(width, height, 1, static_cast<int>(bands.size()));
  cimg_forXYZC(guide, x, y, z, c) guide(x, y, z, c) = bands[c];
  return guide;
}

bool all_nan(const CImg<double>& image) {
  cimg_for(image, p, double) if (!std::isnan(*p)) return false;
  return true;
}

// One guide band means one candidate, which has no spread, so the transfer never applies.
TEST(RatioTransferBlock, SingleGuideBandLeavesEveryGroupNaN) {
  const synthetic_scene scene = make_synthetic_scene(3, 2, 3, 1, 2);
  EXPECT_TRUE(all_nan(ratio_transfer_block<3>(scene.low, scene.guide)));
}

// 15 lies 5 away from both bands, so its group stays NaN. 12 lies 2 and 8 away, and with guide
// pixels equal to their group means the ratios are 1, which leaves 12.
TEST(RatioTransferBlock, EquidistantGuideBandsLeaveTheGroupNaN) {
  const CImg<double> guide = constant_band_guide(4, 2, {10.0, 20.0});
  CImg<double> low(2, 1, 1, 1);
  low(0, 0) = 15.0;
  low(1, 0) = 12.0;
  const CImg<double> result = ratio_transfer_block<2>(low, guide);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) EXPECT_TRUE(std::isnan(result(x, y)));
    for (int x = 2; x < 4; ++x) EXPECT_DOUBLE_EQ(result(x, y), 12.0);
  }
}

TEST(RatioTransferBlock, GuideEqualToItsMeansReproducesTheLowValue) {
  const CImg<double> guide = constant_band_guide(6, 6, {10.0, 20.0});
  const CImg<double> low(2, 2, 1, 1, 10.0);
  const CImg<double> result = ratio_transfer_block<3>(low, guide);
  cimg_forXY(result, x, y) EXPECT_DOUBLE_EQ(result(x, y), 10.0);
}

TEST(RatioTransferBlock, NaNGuidePixelPoisonsOnlyItsGroup) {
  const synthetic_scene scene = make_synthetic_scene(3, 2, 2, 3, 1);
  CImg<double> guide = scene.guide;
  // One NaN pixel makes that band's group mean NaN, which spoils the four result pixels of the
  // group, while its neighbours stay finite.
  guide(3, 1, 0, 2) = kNaN;  // low-resolution pixel (1, 0)
  const CImg<double> result = ratio_transfer_block<2>(scene.low, guide);
  cimg_forXY(result, x, y) {
    EXPECT_EQ(std::isnan(result(x, y)), x / 2 == 1 && y / 2 == 0) << x << "," << y;
  }
}

TEST(RatioTransferBlock, ResultTakesTheLowDepthAndBands) {
  const synthetic_scene scene = make_synthetic_scene(3, 3, 2, 2, 3);
  CImg<double> guide(6, 6, 3, 2);
  // The guide gets 3 slices and 2 bands against 2 slices and 3 bands in low, so sizes taken from
  // the wrong image show up. Slices differ in value, so mixing up those of low would break the
  // averages checked below.
  cimg_forXYZC(guide, x, y, z, c) guide(x, y, z, c) = scene.guide(x, y, 0, c) + 5.0 * z;
  CImg<double> low(3, 3, 2, 3);
  cimg_forXYZC(low, x, y, z, c) low(x, y, z, c) = scene.low(x, y, 0, c) * (1.0 + z);
  const CImg<double> result = ratio_transfer_block<2>(low, guide);
  EXPECT_EQ(result.width(), 6);
  EXPECT_EQ(result.height(), 6);
  EXPECT_EQ(result.depth(), 2);
  EXPECT_EQ(result.spectrum(), 3);
  expect_groups_average_to_low<2>(result, low);
}

}  // namespace
