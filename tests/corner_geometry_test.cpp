// The corner grid of a guide block: starting corner values, band ranges,
// the four kinds of corner with their cells and kernels, and the bordered
// coarse images the kernels read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "bordered_coarse_images.h"
#include "corner_kernels.h"
#include "corner_values.h"

namespace {

using cimg_library::CImg;
using namespace super_resolution_details;

const double kLargest = std::numeric_limits<double>::max();

// Values rise along x, then y, so high(2, 1) is 1 + 2 + 3 = 6. No two are equal, so a swapped axis
// or a wrong neighbour changes the means.
CImg<double> samples_one_to_nine() {
  CImg<double> high(3, 3, 1, 1);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) high(x, y) = 1 + x + 3 * y;
  }
  return high;
}

// The double comes by reference and is copied as bytes, because on some platforms loading it as a
// floating-point value would turn a signalling NaN into a quiet one.
std::uint64_t bits_of(const double& value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A corner is the mean of just the samples that touch it, so the divisor is 1, 2 or 4. Corner (0,
// 0) has sample 1 alone, corner (1, 0) has (1 + 2) / 2 = 1.5, and corner (1, 1) has (1 + 2 + 4 +
// 5) / 4 = 3.
TEST(CornerMeans, AverageTheSamplesAroundEachCornerOfAThreeByThreeBlock) {
  const CImg<double> corners = corner_means(samples_one_to_nine());
  ASSERT_EQ(corners.width(), 1);
  ASSERT_EQ(corners.height(), 4);
  ASSERT_EQ(corners.depth(), 4);
  ASSERT_EQ(corners.spectrum(), 1);
  const double expected[4][4] = {
      {1, 1.5, 2.5, 3}, {2.5, 3, 4, 4.5}, {5.5, 6, 7, 7.5}, {7, 7.5, 8.5, 9}};
  for (int Y = 0; Y < 4; ++Y) {
    for (int X = 0; X < 4; ++X) {
      EXPECT_EQ(corners(0, X, Y, 0), expected[Y][X]) << X << ", " << Y;
    }
  }
}

// The input axes are x, y, instance, band, and the result's are instance, X, Y, band. Instance 1
// of band 1 holds 111 and 112, so its middle corner is 111.5, and a sample from another group
// would shift it.
TEST(CornerMeans, KeepInstancesAndBandsApartWithTheInstanceAxisFirst) {
  CImg<double> high(2, 1, 2, 2);
  cimg_forXYZC(high, x, y, k, c) high(x, y, k, c) = 1 + x + 10 * k + 100 * c;
  const CImg<double> corners = corner_means(high);
  ASSERT_EQ(corners.width(), 2);
  ASSERT_EQ(corners.height(), 3);
  ASSERT_EQ(corners.depth(), 2);
  ASSERT_EQ(corners.spectrum(), 2);
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 2; ++k) {
      const double base = 10 * k + 100 * c;
      for (int Y = 0; Y < 2; ++Y) {
        EXPECT_EQ(corners(k, 0, Y, c), base + 1);
        EXPECT_EQ(corners(k, 1, Y, c), base + 1.5);
        EXPECT_EQ(corners(k, 2, Y, c), base + 2);
      }
    }
  }
}

TEST(CornerMeans, SpreadAMissingSampleToItsFourCornersOnly) {
  CImg<double> high = samples_one_to_nine();
  high(1, 1) = std::numeric_limits<double>::quiet_NaN();
  const CImg<double> corners = corner_means(high);
  for (int Y = 0; Y < 4; ++Y) {
    for (int X = 0; X < 4; ++X) {
      // Sample (1, 1) touches four corners. Its NaN must reach those means instead of being left
      // out of them, and the other twelve must stay numbers.
      const bool touches = (X == 1 || X == 2) && (Y == 1 || Y == 2);
      EXPECT_EQ(std::isnan(corners(0, X, Y, 0)), touches) << X << ", " << Y;
    }
  }
}

// NaN samples are passed over, but an infinity counts, so band 1 has minus infinity as its
// minimum. The range spans both instances: the maximum 19 is 1 + 2 + 6 + 10, from the last sample
// of instance 1.
TEST(GuideBandRange, SpansTheFiniteSamplesOfEachBand) {
  CImg<double> high(3, 3, 2, 3);
  cimg_forXYZC(high, x, y, k, c) high(x, y, k, c) = 1 + x + 3 * y + 10 * k;
  cimg_forXYZ(high, x, y, k) high(x, y, k, 2) = std::nan("");
  high(1, 1, 0, 0) = std::nan("");
  high(0, 0, 1, 1) = -std::numeric_limits<double>::infinity();
  CImg<double> band_min, band_max;
  guide_band_range(high, band_min, band_max);
  ASSERT_EQ(band_min.width(), 3);
  ASSERT_EQ(band_max.width(), 3);
  EXPECT_EQ(band_min(0), 1);
  EXPECT_EQ(band_max(0), 19);
  EXPECT_EQ(band_min(1), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(band_max(1), 19);
  // A band of missing samples keeps the starting extremes.
  EXPECT_EQ(band_min(2), kLargest);
  EXPECT_EQ(band_max(2), -kLargest);
}

TEST(SoftMargins, AreATenthOfTheBoundComputedProductFirst) {
  CImg<double> band_min, band_max;
  guide_band_range(samples_one_to_nine(), band_min, band_max);
  EXPECT_EQ(band_min(0), 1);
  EXPECT_EQ(band_max(0), 9);
  // The comparison is exact because rounding depends on the order of operations: 1.0 - 0.9 * 1.0
  // gives 0.09999999999999998, while 0.1 * 1.0 would give 0.1.
  EXPECT_EQ(lower_soft_margin(1.0), 1.0 - 0.9 * 1.0);
  EXPECT_EQ(upper_soft_margin(9.0), 1.1 * 9.0 - 9.0);
  EXPECT_NEAR(lower_soft_margin(1.0), 0.1, 1e-15);
  EXPECT_NEAR(upper_soft_margin(9.0), 0.9, 1e-14);
}

TEST(BoundedReference, IsAFiniteReference) {
  EXPECT_TRUE(is_bounded_reference(0.0));
  EXPECT_TRUE(is_bounded_reference(kLargest));
  EXPECT_TRUE(is_bounded_reference(-kLargest));
  EXPECT_FALSE(is_bounded_reference(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(is_bounded_reference(-std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(is_bounded_reference(std::nan("")));
}

// One callback from for_each_corner. X and Y count corners of the guide block; i and j are X / F
// and Y / F, so on the right and bottom edges they reach one past the last low-resolution pixel.
struct visited_corner {
  int X, Y;
  corner_kind kind;
  int i, j;
};

template <int F>
std::vector<visited_corner> corners_of_block(int W, int H) {
  std::vector<visited_corner> corners;
  for_each_corner<F>(W, H, [&](int X, int Y, corner_kind kind, int i, int j) {
    corners.push_back({X, Y, kind, i, j});
  });
  return corners;
}

// The pixel's top-left corner comes first, then its top edge, left edge and inside, then the right
// edge, and the bottom edge with the far corner last. The comparison goes index by index, so the
// same sixteen corners in another order fail.
TEST(CornerKinds, AFactorThreeBlockOverOnePixelHasSixteenCornersInBuildOrder) {
  const std::vector<visited_corner> corners = corners_of_block<3>(3, 3);
  const corner_kind G = corner_kind::grid_corner,
                    Hm = corner_kind::horizontal_middle,
                    V = corner_kind::vertical_middle, I = corner_kind::inner;
  const std::vector<visited_corner> expected = {
      {0, 0, G, 0, 0}, {1, 0, Hm, 0, 0}, {2, 0, Hm, 0, 0}, {0, 1, V, 0, 0},
      {0, 2, V, 0, 0}, {1, 1, I, 0, 0},  {2, 1, I, 0, 0},  {1, 2, I, 0, 0},
      {2, 2, I, 0, 0}, {3, 0, G, 1, 0},  {3, 1, V, 1, 0},  {3, 2, V, 1, 0},
      {0, 3, G, 0, 1}, {1, 3, Hm, 0, 1}, {2, 3, Hm, 0, 1}, {3, 3, G, 1, 1}};
  // This has to stop the test, since the loop below would read past the end of a shorter list.
  ASSERT_EQ(corners.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    EXPECT_EQ(corners[n].X, expected[n].X) << n;
    EXPECT_EQ(corners[n].Y, expected[n].Y) << n;
    EXPECT_EQ(corners[n].kind, expected[n].kind) << n;
    EXPECT_EQ(corners[n].i, expected[n].i) << n;
    EXPECT_EQ(corners[n].j, expected[n].j) << n;
  }
}

// Works out the kind of each corner again from divisibility by F and holds it against what the
// walk reported. w and h count low-resolution pixels.
template <int F>
void expect_every_corner_once_by_kind(int w, int h) {
  const int W = F * w, H = F * h;
  std::map<corner_kind, int> count;
  std::vector<int> seen((W + 1) * (H + 1), 0);
  for (const visited_corner& corner : corners_of_block<F>(W, H)) {
    ++count[corner.kind];
    ++seen[corner.Y * (W + 1) + corner.X];
    // With F = 3, corner (3, 1) is on a column but not on a row, so it is a vertical middle;
    // corner (4, 5) is on neither, so it is inner.
    const bool on_column = corner.X % F == 0, on_row = corner.Y % F == 0;
    const corner_kind kind = on_column && on_row ? corner_kind::grid_corner
                             : on_row    ? corner_kind::horizontal_middle
                             : on_column ? corner_kind::vertical_middle
                                         : corner_kind::inner;
    EXPECT_EQ(corner.kind, kind) << corner.X << ", " << corner.Y;
    EXPECT_EQ(corner.i, corner.X / F);
    EXPECT_EQ(corner.j, corner.Y / F);
  }
  for (int n : seen) EXPECT_EQ(n, 1);
  // The four counts add up to the whole grid. For F = 3 over 4 by 2 pixels they are 15, 24, 20 and
  // 32, together 91 = 13 * 7.
  EXPECT_EQ(count[corner_kind::grid_corner], (w + 1) * (h + 1));
  EXPECT_EQ(count[corner_kind::horizontal_middle], (F - 1) * w * (h + 1));
  EXPECT_EQ(count[corner_kind::vertical_middle], (F - 1) * h * (w + 1));
  EXPECT_EQ(count[corner_kind::inner], (F - 1) * (F - 1) * w * h);
}

TEST(CornerKinds, CoverEveryCornerOnceForBothFactors) {
  expect_every_corner_once_by_kind<3>(1, 1);
  expect_every_corner_once_by_kind<3>(4, 2);
  expect_every_corner_once_by_kind<2>(1, 1);
  expect_every_corner_once_by_kind<2>(3, 5);
}

// dx and dy are offsets from bordered cell (i, j). The absorbing index follows from the row
// length: offset (1, 1) is entry 1 + 3 = 4 in kernels three cells wide and 1 + 2 = 3 in those two
// wide.
TEST(KernelCells, ListTheNeighbourhoodRowByRowWithPixelIJAtTheAbsorbingIndex) {
  struct expectation {
    corner_kind kind;
    std::vector<std::pair<int, int>> cells;
    int absorbing;
  };
  const std::vector<expectation> table = {
      {corner_kind::grid_corner, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 3},
      {corner_kind::horizontal_middle,
       {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}},
       4},
      {corner_kind::vertical_middle,
       {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}},
       3},
      {corner_kind::inner,
       {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}},
       4}};
  for (const expectation& row : table) {
    const kernel_cells& cells = cells_of(row.kind);
    ASSERT_EQ(cells.size, static_cast<int>(row.cells.size()));
    for (int n = 0; n < cells.size; ++n) {
      EXPECT_EQ(cells.dx[n], row.cells[n].first);
      EXPECT_EQ(cells.dy[n], row.cells[n].second);
    }
    // Bordered cell (i + 1, j + 1) is low-resolution pixel (i, j).
    EXPECT_EQ(cells.dx[row.absorbing], 1);
    EXPECT_EQ(cells.dy[row.absorbing], 1);
  }
}

// Weights are laid out as slot, X, Y, with nine slots per corner to fit the largest kernel. A
// smaller kernel uses its first K slots.
template <int F>
void expect_starting_kernels(int w, int h) {
  const int W = F * w, H = F * h;
  const CImg<double> weights = starting_shared_weights<F>(W, H);
  ASSERT_EQ(weights.width(), 9);
  ASSERT_EQ(weights.height(), W + 1);
  ASSERT_EQ(weights.depth(), H + 1);
  for (const visited_corner& corner : corners_of_block<F>(W, H)) {
    const int K = cells_of(corner.kind).size;
    for (int n = 0; n < K; ++n) {
      EXPECT_EQ(weights(n, corner.X, corner.Y), 1.0 / K);
    }
    // Compared by bits, since a NaN is unequal even to itself and isnan would also accept a quiet
    // one. A kernel sum that ran past K slots would become NaN.
    for (int n = K; n < 9; ++n) {
      EXPECT_EQ(bits_of(weights(n, corner.X, corner.Y)), 0x7FF4000000000000ULL);
    }
  }
}

TEST(StartingSharedWeights, AreEqualWeightsFollowedBySignallingNaNSlots) {
  EXPECT_EQ(starting_kernel_weight(corner_kind::grid_corner), 0.25);
  EXPECT_EQ(starting_kernel_weight(corner_kind::horizontal_middle), 1.0 / 6);
  EXPECT_EQ(starting_kernel_weight(corner_kind::inner), 1.0 / 9);
  expect_starting_kernels<3>(1, 1);
  expect_starting_kernels<3>(2, 3);
  expect_starting_kernels<2>(3, 2);
}

TEST(BorderedGuideMeans, RepeatTheNearestInteriorMean) {
  // Guide pixels equal to their group's mean 1, 2 / 3, 4.
  CImg<double> high(6, 6, 1, 1);
  // Integer division gives each 3 by 3 group one value: pixel (4, 1) gets 1 + 1 + 0 = 2. The 2 by
  // 2 means then gain a cell on each side.
  cimg_forXY(high, x, y) high(x, y) = 1 + x / 3 + 2 * (y / 3);
  const CImg<double> means = bordered_guide_means<3>(high);
  ASSERT_EQ(means.width(), 4);
  ASSERT_EQ(means.height(), 4);
  const double expected[4][4] = {
      {1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(means(x, y), expected[y][x]);
  }
}

// Pixels differ within a group here, so the averaging shows: the first group holds 0, 1, 4 and 5
// above its base, a mean of 2.5. Whole sums times 0.25 are exact, which allows equality checks.
TEST(BorderedGuideMeans, AreGroupMeansPerInstanceAndBand) {
  CImg<double> high(4, 2, 2, 2);
  cimg_forXYZC(high, x, y, k, c) high(x, y, k, c) =
      x + 4 * y + 10 * k + 100 * c;
  const CImg<double> means = bordered_guide_means<2>(high);
  ASSERT_EQ(means.width(), 4);
  ASSERT_EQ(means.height(), 3);
  ASSERT_EQ(means.depth(), 2);
  ASSERT_EQ(means.spectrum(), 2);
  cimg_forZC(means, k, l) {
    const double base = 10 * k + 100 * l;
    EXPECT_EQ(means(1, 1, k, l), (base * 4 + 0 + 1 + 4 + 5) * 0.25);
    EXPECT_EQ(means(2, 1, k, l), (base * 4 + 2 + 3 + 6 + 7) * 0.25);
    EXPECT_EQ(means(0, 0, k, l), means(1, 1, k, l));
    EXPECT_EQ(means(3, 2, k, l), means(2, 1, k, l));
  }
}

// Column 2 of low exists but lies outside the 2 by 2 pixels asked for, so the right border must
// repeat column 1 instead of reading it.
TEST(BorderedLow, ReadsOnlyTheBlockTheGuideCovers) {
  CImg<double> low(3, 2, 2, 1);
  cimg_forXYZC(low, x, y, z, c) low(x, y, z, c) = 1 + x + 3 * y + 10 * z;
  const CImg<double> padded = with_repeated_border(low, 2, 2);
  ASSERT_EQ(padded.width(), 4);
  ASSERT_EQ(padded.height(), 4);
  ASSERT_EQ(padded.depth(), 2);
  cimg_forXYZ(padded, x, y, z) {
    const int from_x = std::min(std::max(x - 1, 0), 1);
    const int from_y = std::min(std::max(y - 1, 0), 1);
    EXPECT_EQ(padded(x, y, z), low(from_x, from_y, z));
  }
}

// Weights of 1 / 6 and 1 / 9 are rounded, hence a tolerance relative to the value. Corners with
// fewer than nine cells carry NaN in their spare slots, so reading one of those would spoil the
// result.
TEST(KernelCornerValues, OfEqualWeightsOnAConstantImageAreThatConstant) {
  for (const double value : {7.25, 1e-3, 12345.678}) {
    const CImg<double> weights = starting_shared_weights<3>(6, 3);
    const CImg<double> coarse(4, 3, 2, 2, value);
    const CImg<double> corners = kernel_corner_values<3>(weights, coarse);
    ASSERT_EQ(corners.width(), 2);
    ASSERT_EQ(corners.height(), 7);
    ASSERT_EQ(corners.depth(), 4);
    ASSERT_EQ(corners.spectrum(), 2);
    for (const double corner : corners)
      EXPECT_NEAR(corner, value, 1e-12 * value);
  }
}

TEST(KernelCornerValues, WeightTheKindsCellsInOrder) {
  // A weight of 1 on one cell picks out that cell's value.
  CImg<double> coarse(4, 4, 1, 1);
  cimg_forXY(coarse, x, y) coarse(x, y) = 10 * y + x;
  // Seven corners each way make a 6 by 6 block of 2 by 2 pixels. Corner (4, 5) belongs to pixel
  // (1, 1), and slot 8 adds offset (2, 2), which lands on cell (3, 3) with value 33.
  CImg<double> weights(9, 7, 7, 1, 0.0);
  weights(3, 0, 0) = 1;  // grid corner (0, 0) -> bordered (1, 1)
  weights(2, 2, 0) = 1;  // horizontal middle (2, 0) -> bordered (2, 0)
  weights(4, 0, 1) = 1;  // vertical middle (0, 1) -> bordered (0, 2)
  weights(8, 4, 5) = 1;  // inner (4, 5) of pixel (1, 1) -> bordered (3, 3)
  const CImg<double> corners = kernel_corner_values<3>(weights, coarse);
  EXPECT_EQ(corners(0, 0, 0), 11);
  EXPECT_EQ(corners(0, 2, 0), 2);
  EXPECT_EQ(corners(0, 0, 1), 20);
  EXPECT_EQ(corners(0, 4, 5), 33);
}

}  // namespace
