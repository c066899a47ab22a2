// Synthesis of a block's result from fitted kernels, without a solver: the
// corner refinement, the data-floor clamp, the interpolation, the output
// memory and the flow of missing values.
#include "synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "bordered_coarse_images.h"
#include "corner_kernels.h"
#include "corner_values.h"

namespace {

using cimg_library::CImg;
using namespace super_resolution_details;

// The cap that the clamp puts on infinity: the largest double that is still finite.
const double kLargest = std::numeric_limits<double>::max();
const double kInfinity = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ClampToDataFloor, RaisesLowValuesCapsInfinityAndKeepsNaN) {
  struct row {
    double value, expected;
  };
  const std::vector<row> table = {{0.5, 2.0},           {-kInfinity, 2.0},
                                  {2.0, 2.0},           {3.5, 3.5},
                                  {kLargest, kLargest}, {kInfinity, kLargest}};
  // The extra last slot holds NaN. The table cannot cover it, because EXPECT_EQ fails for NaN even
  // against itself, so that slot is checked with isnan.
  CImg<double> values(static_cast<int>(table.size()) + 1, 1, 1, 1);
  for (std::size_t n = 0; n < table.size(); ++n) values(n) = table[n].value;
  values(table.size()) = kNaN;
  clamp_to_data_floor(values, 2.0);
  for (std::size_t n = 0; n < table.size(); ++n) {
    EXPECT_EQ(values(n), table[n].expected) << table[n].value;
  }
  EXPECT_TRUE(std::isnan(values(table.size())));
}

TEST(InterpolatePixels, WeightsTheFourCornersOrFallsBackToTheFloor) {
  // A 3 x 1 block, one instance and band; corners (X, Y) for X in 0 ... 3.
  CImg<double> corners(1, 4, 2, 1);
  // Pixel x reads corners x and x + 1 of both rows, so a block of W x H pixels needs (W + 1) x (H
  // + 1) corners: four across and two down for this 3 x 1 block.
  const double top[4] = {1, 2, 3, 0};
  const double bottom[4] = {5, 6, kNaN, 8};
  for (int X = 0; X < 4; ++X) {
    corners(0, X, 0) = top[X];
    corners(0, X, 1) = bottom[X];
  }
  CImg<double> weights(4, 3, 1, 1);
  const double p[4] = {0.1, 0.2, 0.3, 0.4};
  // The first index picks the corner: 0 top left, 1 top right, 2 bottom left, 3 bottom right. The
  // weights are unequal so that a swapped corner changes the result.
  cimg_forYZ(weights, x, y) for (int k = 0; k < 4; ++k) weights(k, x, y) = p[k];
  // The fill of -1 is neither the weighted mean nor the floor, so a pixel left unwritten shows.
  CImg<double> result(3, 1, 1, 1, -1.0);
  interpolate_pixels(corners, weights, 0.75, result);
  // 0.1 + 0.4 + 1.5 + 2.4 = 4.4. The comparison is exact, so the brackets also fix the order of
  // summation: another order may change the last bit.
  EXPECT_EQ(result(0, 0), ((1 * 0.1 + 2 * 0.2) + 5 * 0.3) + 6 * 0.4);
  EXPECT_EQ(result(1, 0), 0.75);  // a NaN corner
  EXPECT_EQ(result(2, 0), 0.75);  // a NaN corner and a zero corner
}

TEST(InterpolatePixels, TreatsANegativeCornerAsMissing) {
  CImg<double> corners(1, 2, 2, 1, 4.0);
  // The plain weighted mean would be 0.25 * (4 + 4 + 4 - 4) = 2, which is above the floor of 0.5.
  // Clamping that mean would therefore not give 0.5; the negative corner has to discard the whole
  // mean.
  corners(0, 1, 1) = -4.0;
  const CImg<double> weights(4, 1, 1, 1, 0.25);
  CImg<double> result(1, 1, 1, 1);
  interpolate_pixels(corners, weights, 0.5, result);
  EXPECT_EQ(result(0, 0), 0.5);
}

TEST(RefineCornerValues, UsesTheRatioOfTheNearestPredictionPerInstanceAndBand) {
  // Corner (0, 0) of a one-corner image; the candidates are two bands of one
  // instance, or two instances of one band.
  for (const bool bands : {true, false}) {
    // The images are laid out as (instance, X, Y, band), so the same two candidates lie along the
    // last axis in one run and along the first in the other.
    const int nz = bands ? 1 : 2, S = bands ? 2 : 1;
    CImg<double> predicted(nz, 1, 1, S), fitted(nz, 1, 1, S);
    const auto at = [&](CImg<double>& image, int n) -> double& {
      return bands ? image(0, 0, 0, n) : image(n, 0, 0, 0);
    };
    at(predicted, 0) = 10;
    at(predicted, 1) = 20;
    at(fitted, 0) = 12;
    at(fitted, 1) = 30;
    // The output equals prediction 0, whose ratio is 12 / 10 = 1.2, hence 12. Prediction 1 has the
    // ratio 30 / 20 = 1.5 and would give 15, and averaging the two ratios would give 13.5.
    CImg<double> output(1, 1, 1, 1, 10.0);
    refine_corner_values(output, predicted, fitted);
    EXPECT_NEAR(output(0), 12.0, 1e-12) << bands;
  }
}

TEST(RefineCornerValues, LeavesCornersWithOneCandidateOrNoSpreadAlone) {
  // Two corners along X, each with a single candidate. Applying its ratio would turn 10 into 12, 9
  // into 10.8 and 20 into 22, which the exact checks below rule out.
  CImg<double> predicted(1, 2, 1, 1), fitted(1, 2, 1, 1);
  predicted(0, 0) = 10;
  fitted(0, 0) = 12;
  predicted(0, 1) = 10;
  fitted(0, 1) = 11;
  // The output has two instances although the candidates have one; the two counts need not match.
  CImg<double> output(2, 2, 1, 1);
  output(0, 0) = 10;
  output(1, 0) = 9;
  output(0, 1) = 20;
  output(1, 1) = kNaN;
  refine_corner_values(output, predicted, fitted);
  EXPECT_EQ(output(0, 0), 10);
  EXPECT_EQ(output(1, 0), 9);
  EXPECT_EQ(output(0, 1), 20);
  EXPECT_TRUE(std::isnan(output(1, 1)));
}

// The inputs of a block synthesis before any fit: corner means as the fitted
// corner values, equal kernels and equal pixel weights.
template <int F>
struct unfitted_block {
  // The low block given to synthesise must be F times smaller than `high` on both axes, since the
  // weights take their size from `high`. Pixel weights of 0.25 make a pixel the plain mean of its
  // four corners.
  explicit unfitted_block(const CImg<double>& high)
      : fitted(corner_means(high)),
        guide_means(bordered_guide_means<F>(high)),
        shared_weights(starting_shared_weights<F>(high.width(), high.height())),
        pixel_weights(4, high.width(), high.height(), 1, 0.25) {}

  // Changes none of the inputs, so one block can serve several calls that differ only in their
  // options. With a null `output_data` the result owns its memory; otherwise the pointer must have
  // room for the whole result and outlive it.
  CImg<double> synthesise(const CImg<double>& low, double data_floor,
                          bool refine, double* output_data = nullptr) const {
    return synthesise_block<F>(low, fitted, guide_means, shared_weights,
                               pixel_weights,
                               {data_floor, refine, output_data});
  }

  CImg<double> fitted, guide_means, shared_weights, pixel_weights;
};

CImg<double> textured_guide(int W, int H, int depth, int bands) {
  CImg<double> high(W, H, depth, bands);
  cimg_forXYZC(high, x, y, k, c) {
    // The two waves move the value by at most 35 around 50 and the last term adds 0 to 15, so it
    // stays between 15 and 100. It must stay positive because interpolation takes a negative
    // corner for missing.
    high(x, y, k, c) = 50 + 20 * std::sin(0.7 * x + 0.3 * c) +
                       15 * std::cos(0.9 * y + k) + 5 * ((x * 7 + y * 3) % 4);
  }
  return high;
}

CImg<double> textured_low(int w, int h, int depth, int bands) {
  CImg<double> low(w, h, depth, bands);
  cimg_forXYZC(low, x, y, z, c) {
    // At least 40 everywhere, as expect_group_means needs positive values. The axes have different
    // steps, so mixing them up shows: (1, 0) gives 50 but (0, 1) gives 47.
    low(x, y, z, c) = 40 + 10 * x + 7 * y * y + 3 * z + 11 * c;
  }
  return low;
}

template <int F>
void expect_group_means(const CImg<double>& result, const CImg<double>& low) {
  cimg_forXYZC(low, i, j, z, c) {
    // With F = 3, low pixel (1, 0) covers the high pixels with x from 3 to 5 and y from 0 to 2.
    double sum = 0;
    for (int b = 0; b < F; ++b) {
      for (int a = 0; a < F; ++a) sum += result(F * i + a, F * j + b, z, c);
    }
    // The tolerance is relative to the low value, so a NaN or negative low value fails the check;
    // callers with a missing value have to do their own loop.
    EXPECT_NEAR(sum / (F * F), low(i, j, z, c), 1e-12 * low(i, j, z, c));
  }
}

TEST(SynthesiseBlock, OfAConstantLowBlockUnderOneGuideBandIsThatConstant) {
  const CImg<double> high = textured_guide(9, 6, 1, 1);
  // One guide band of one instance is a single candidate, so refining leaves the corners alone and
  // both passes must give 17.5.
  const unfitted_block<3> block(high);
  const CImg<double> low(3, 2, 1, 2, 17.5);
  for (const bool refine : {true, false}) {
    const CImg<double> result = block.synthesise(low, 0.01, refine);
    for (const double value : result) EXPECT_NEAR(value, 17.5, 1e-12);
  }
}

TEST(SynthesiseBlock, ClampsRefinedCornersBelowTheFloorBeforeInterpolating) {
  // One low pixel at the floor; the nearer guide band has a detail ratio of
  // 0.8 at the top-left corners, so refining takes those below the floor.
  const double floor = 1.0;
  CImg<double> fitted(1, 4, 4, 2), means(3, 3, 1, 2);
  means.get_shared_channel(0).fill(10.0);
  means.get_shared_channel(1).fill(20.0);
  cimg_forYZ(fitted, X, Y) {
    // Band 0 has the ratio 8 / 10 = 0.8 at the six corners with X + Y < 3 and 1 elsewhere. The low
    // value 1 is nearer to 10 than to 20, so refining takes those six corners to about 0.8.
    fitted(0, X, Y, 0) = X + Y < 3 ? 8.0 : 10.0;
    fitted(0, X, Y, 1) = 20.0;
  }
  const CImg<double> low(1, 1, 1, 1, floor);
  const CImg<double> result = synthesise_block<3>(
      low, fitted, means, starting_shared_weights<3>(3, 3),
      CImg<double>(4, 3, 3, 1, 0.25), {floor, true, nullptr});
  for (const double value : result) EXPECT_NEAR(value, floor, 1e-15);
  // The control run: a floor of 0.5 lets the 0.8 through. Pixel (0, 0) then has four corners near
  // 0.8 and pixel (2, 2) four near 1, about 0.2 apart, so the flat result above comes from the
  // clamp.
  const CImg<double> raised =
      synthesise_block<3>(low, fitted, means, starting_shared_weights<3>(3, 3),
                          CImg<double>(4, 3, 3, 1, 0.25), {0.5, true, nullptr});
  EXPECT_GT(raised(2, 2) - raised(0, 0), 0.1);
}

TEST(SynthesiseBlock, AveragesEveryGroupBackToItsLowValueForBothFactors) {
  const unfitted_block<3> x3(textured_guide(12, 9, 2, 3));
  const CImg<double> low3 = textured_low(4, 3, 2, 2);
  expect_group_means<3>(x3.synthesise(low3, 0.01, true), low3);
  const unfitted_block<2> x2(textured_guide(8, 6, 1, 4));
  const CImg<double> low2 = textured_low(4, 3, 1, 3);
  expect_group_means<2>(x2.synthesise(low2, 0.01, true), low2);
}

TEST(SynthesiseBlock, RefinesOnlyWhenAsked) {
  // Three guide bands give the refinement candidates that spread. With a single one, both results
  // would agree and the check at the end would fail.
  const unfitted_block<3> block(textured_guide(9, 9, 1, 3));
  const CImg<double> low = textured_low(3, 3, 1, 1);
  const CImg<double> refined = block.synthesise(low, 0.01, true);
  const CImg<double> unrefined = block.synthesise(low, 0.01, false);
  double largest_change = 0;
  cimg_forXYZC(refined, x, y, z, c) {
    largest_change = std::max(
        largest_change, std::fabs(refined(x, y, z, c) - unrefined(x, y, z, c)));
  }
  EXPECT_GT(largest_change, 1e-3);
}

TEST(SynthesiseBlock, HasTheLowBlocksInstancesAndBandsWhateverTheGuideHas) {
  // Instances and bands differ between the guide (3 and 5) and the low block (2 and 1), so a size
  // taken from the wrong input fails.
  const unfitted_block<2> block(textured_guide(4, 4, 3, 5));
  const CImg<double> low = textured_low(2, 2, 2, 1);
  const CImg<double> result = block.synthesise(low, 0.01, true);
  EXPECT_EQ(result.width(), 4);
  EXPECT_EQ(result.height(), 4);
  EXPECT_EQ(result.depth(), 2);
  EXPECT_EQ(result.spectrum(), 1);
}

TEST(SynthesiseBlock, BuildsTheResultInTheCallersMemoryWhenGiven) {
  const unfitted_block<3> block(textured_guide(6, 3, 1, 2));
  const CImg<double> low = textured_low(2, 1, 1, 2);
  // 6 x 3 pixels in one instance and two bands make 36 values. The shared result does not own
  // them, so this vector has to outlive it.
  std::vector<double> memory(6 * 3 * 2, -5.0);
  const CImg<double> result = block.synthesise(low, 0.01, true, memory.data());
  EXPECT_TRUE(result.is_shared());
  EXPECT_EQ(result.data(), memory.data());
  const CImg<double> own = block.synthesise(low, 0.01, true);
  EXPECT_FALSE(own.is_shared());
  for (std::size_t n = 0; n < memory.size(); ++n) EXPECT_EQ(memory[n], own[n]);
}

TEST(SynthesiseBlock,
     TurnsTheGroupOfAMissingLowValueNaNAndFloorsItsNeighbours) {
  const unfitted_block<3> block(textured_guide(9, 9, 1, 1));
  CImg<double> low = textured_low(3, 3, 1, 1);
  low(1, 1) = kNaN;
  const CImg<double> result = block.synthesise(low, 0.01, true);
  cimg_forXY(result, x, y) {
    const bool under_missing = x / 3 == 1 && y / 3 == 1;
    // Checks both directions: the nine pixels with x and y from 3 to 5 are NaN, and no other pixel
    // is.
    EXPECT_EQ(std::isnan(result(x, y)), under_missing) << x << ", " << y;
  }
  // Every other group still averages to its value; those touching the
  // missing pixel were floored and rescaled, so they are flat.
  cimg_forXY(low, i, j) {
    if (i == 1 && j == 1) continue;
    double sum = 0;
    for (int b = 0; b < 3; ++b)
      for (int a = 0; a < 3; ++a) sum += result(3 * i + a, 3 * j + b);
    EXPECT_NEAR(sum / 9, low(i, j), 1e-12 * low(i, j));
  }
  EXPECT_EQ(result(0, 0), result(2, 2));
}

TEST(SynthesiseBlock, FloorsThePixelsOfCornersThatAMissingGuideMeanTurnsNaN) {
  // With three guide bands the other two candidates spread, so the NaN mean
  // makes every refined corner around the first low pixel NaN and the
  // pixels there fall back to the floor: the corrected group is flat.
  CImg<double> high = textured_guide(6, 6, 1, 3);
  high(0, 0, 0, 1) = kNaN;
  const unfitted_block<3> block(high);
  const CImg<double> low = textured_low(2, 2, 1, 1);
  const CImg<double> refined = block.synthesise(low, 0.01, true);
  const CImg<double> unrefined = block.synthesise(low, 0.01, false);
  expect_group_means<3>(refined, low);
  expect_group_means<3>(unrefined, low);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x)
      EXPECT_NEAR(refined(x, y), low(0, 0), 1e-12 * low(0, 0));
  }
  // The same block without refinement keeps its texture in this group, which ties the flat result
  // to the refining step.
  EXPECT_GT(std::fabs(unrefined(0, 0) - unrefined(2, 2)), 1e-3);
}

}  // namespace
