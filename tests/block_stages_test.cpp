// The two solver problems of a block, built stage by stage: their terms,
// parameter blocks and parameterisations, and what the frame does with them.
// The only test that instantiates the problems itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "block_solver.h"
#include "synthetic_scene.h"

namespace {

using cimg_library::CImg;
using namespace super_resolution_details;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The weights problem of one guide block with its working images.
struct weights_stage {
  // Corner values and references start equal, but only the values are parameters that a solve may
  // move. The band ranges must be filled before the problem is built, since the bounds are made
  // from them.
  explicit weights_stage(const CImg<double>& high)
      : pixel_weights(4, high.width(), high.height(), 1, 0.25),
        corner_values(corner_means(high)),
        corner_references(corner_values) {
    guide_band_range(high, band_min, band_max);
    build_weights_problem(problem, high, high.depth(), corner_values,
                          corner_references, band_min, band_max, pixel_weights);
  }

  // A corner vector is known to the problem by the address of its first instance. Null means that
  // no bound was attached to it.
  const ceres::Manifold* corner_parameterization(int X, int Y,
                                                              int c) {
    return problem.GetManifold(corner_values.data(0, X, Y, c));
  }

  // Members are initialised in this order, and corner_references copies corner_values, so it has
  // to come after it.
  CImg<double> pixel_weights, corner_values, corner_references, band_min,
      band_max;
  // The problem holds pointers into the images above. Declared last, it is destroyed first, while
  // they still exist; for the same reason a stage must not be copied.
  ceres::Problem problem;
};

// Values run from 1 at the top left to 9 at the bottom right, the same in every instance and band,
// so band ranges and corner means are easy to work out by hand.
CImg<double> one_to_nine(int depth = 1, int bands = 1) {
  CImg<double> high(3, 3, depth, bands);
  cimg_forXYZC(high, x, y, k, c) high(x, y, k, c) = 1 + x + 3 * y;
  return high;
}

// With d = L - y the result is L - d * s / (s + d): it equals L at the bound and approaches L - s
// far below it. For y = -5, L = 1 and s = 0.1 that is 1 - 0.6 / 6.1, about 0.902. The tests
// compare exactly, so the order of the operations matters.
double soft_lower(double y, double L, double s) {
  return L - ((L - y) * s) / ((s + L) - y);
}

TEST(WeightsProblem, OneBandBlockHasATermPerPixelAndOneBoundForAllCorners) {
  weights_stage stage(one_to_nine());
  EXPECT_EQ(stage.problem.NumResidualBlocks(), 9);
  EXPECT_EQ(stage.problem.NumParameterBlocks(), 16 + 9);
  EXPECT_EQ(stage.problem.NumResiduals(), 9);

  // With a single instance the bound depends only on the band's range, so all 16 corners can share
  // one object.
  const ceres::Manifold* bound =
      stage.corner_parameterization(0, 0, 0);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->AmbientSize(), 1);
  for (int Y = 0; Y <= 3; ++Y) {
    for (int X = 0; X <= 3; ++X) {
      EXPECT_EQ(stage.corner_parameterization(X, Y, 0), bound);
    }
  }
  // Bounds 1 and 9 with margins of a tenth.
  double x = 5, delta = -10, moved;
  bound->Plus(&x, &delta, &moved);
  // The step leads to 5 - 10 = -5, below the minimum. The margin is written as 1 - 0.9 * 1 and not
  // as 0.1, because the two round differently and the comparison is exact.
  EXPECT_EQ(moved, soft_lower(-5, 1, 1 - 0.9 * 1));
  delta = 3;
  bound->Plus(&x, &delta, &moved);
  // 5 + 3 = 8 lies between 1 and 9, so the step passes unchanged.
  EXPECT_EQ(moved, 8);

  const ceres::Manifold* kernel =
      stage.problem.GetManifold(stage.pixel_weights.data(0, 0, 0));
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(kernel->AmbientSize(), 4);
  EXPECT_EQ(kernel->TangentSize(), 3);
  // Each weight block has a kernel object of its own (it caches per block),
  // all of them the same update.
  std::set<const ceres::Manifold*> kernels;
  const double w[4] = {0.4, 0.3, 0.2, 0.1}, step[3] = {0.05, -0.1, 0.2};
  double expected[4], moved_w[4];
  kernel->Plus(w, step, expected);
  cimg_forYZ(stage.pixel_weights, px, py) {
    const ceres::Manifold* own =
        stage.problem.GetManifold(stage.pixel_weights.data(0, px, py));
    ASSERT_NE(own, nullptr);
    kernels.insert(own);
    EXPECT_EQ(own->TangentSize(), 3);
    own->Plus(w, step, moved_w);
    // Comparing the bytes demands the very same doubles from every kernel object, not just close
    // ones.
    EXPECT_EQ(std::memcmp(moved_w, expected, sizeof expected), 0);
  }
  EXPECT_EQ(kernels.size(), 9u);
}

TEST(WeightsProblem, EachTermReadsItsPixelsFourCornersInWeightOrder) {
  CImg<double> high = one_to_nine(2, 2);
  // Steps of 10 for each instance and 100 for each band make samples of different planes distinct,
  // so a term that reads the wrong plane is noticed.
  cimg_forXYZC(high, x, y, k, c) high(x, y, k, c) += 10 * k + 100 * c;
  weights_stage stage(high);
  std::vector<ceres::ResidualBlockId> terms;
  stage.problem.GetResidualBlocks(&terms);
  // There is one term for each pixel and band, 9 * 2, and the two instances are residuals within
  // it. A wrong count has to end the test here, as the loops below index the list.
  ASSERT_EQ(terms.size(), 18u);
  int n = 0;
  // The loops run in the order in which the terms were added: bands outermost, then rows, then
  // columns. A different build order would pair terms with the wrong pixels.
  cimg_forC(high, c) {
    cimg_forXY(high, x, y) {
      std::vector<double*> blocks;
      stage.problem.GetParameterBlocksForResidualBlock(terms[n++], &blocks);
      const std::vector<double*> expected = {
          stage.corner_values.data(0, x, y, c),
          stage.corner_values.data(0, x + 1, y, c),
          stage.corner_values.data(0, x, y + 1, c),
          stage.corner_values.data(0, x + 1, y + 1, c),
          stage.pixel_weights.data(0, x, y)};
      EXPECT_EQ(blocks, expected) << x << ", " << y << ", " << c;
      // Weight k on corner k alone leaves corner k's value minus the sample.
      double residuals[2], cost;
      for (int k = 0; k < 4; ++k) {
        double* weights = stage.pixel_weights.data(0, x, y);
        for (int m = 0; m < 4; ++m) weights[m] = m == k ? 1 : 0;
        // The false asks for the residuals without a loss function, so they can be compared
        // directly with corner value minus sample.
        stage.problem.EvaluateResidualBlock(terms[n - 1], false, &cost,
                                            residuals, nullptr);
        for (int z = 0; z < 2; ++z) {
          EXPECT_EQ(residuals[z], expected[k][z] - high(x, y, z, c));
        }
      }
    }
  }
}

TEST(WeightsProblem, EachBandHasItsOwnBoundAndAMissingBandNone) {
  CImg<double> high = one_to_nine(1, 3);
  // Band 1 now runs from 10 to 90, and band 2 below is missing altogether.
  cimg_forXY(high, x, y) high(x, y, 0, 1) *= 10;
  cimg_forXY(high, x, y) high(x, y, 0, 2) = kNaN;
  weights_stage stage(high);
  // The missing band still adds its 9 terms; it only goes without a bound.
  EXPECT_EQ(stage.problem.NumResidualBlocks(), 27);
  const ceres::Manifold* first =
      stage.corner_parameterization(1, 1, 0);
  const ceres::Manifold* second =
      stage.corner_parameterization(1, 1, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  double x = 50, delta = 50, moved;
  // 50 + 50 = 100 exceeds the maximum of 90, so it is drawn back to between 90 and 99, the maximum
  // plus a tenth of it.
  second->Plus(&x, &delta, &moved);
  EXPECT_GT(moved, 90);
  EXPECT_LT(moved, 99);
  for (int Y = 0; Y <= 3; ++Y) {
    for (int X = 0; X <= 3; ++X) {
      EXPECT_EQ(stage.corner_parameterization(X, Y, 2), nullptr);
    }
  }
}

TEST(WeightsProblem, SeveralInstancesGiveEveryCornerVectorItsOwnRatioBound) {
  // Guide values 10 to 90 in both instances, the second a little brighter.
  CImg<double> high(3, 3, 2, 1);
  cimg_forXYZ(high, x, y, k) high(x, y, k) =
      (10 + 10 * (x + 3 * y)) * (1 + 0.1 * k);
  weights_stage stage(high);
  EXPECT_EQ(stage.problem.NumResiduals(), 9 * 2);
  std::set<const ceres::Manifold*> distinct;
  for (int Y = 0; Y <= 3; ++Y) {
    for (int X = 0; X <= 3; ++X) {
      const ceres::Manifold* vector =
          stage.corner_parameterization(X, Y, 0);
      ASSERT_NE(vector, nullptr);
      EXPECT_EQ(vector->AmbientSize(), 2);
      EXPECT_EQ(vector->TangentSize(), 2);
      distinct.insert(vector);
    }
  }
  // Each bound works with the references of its own corner, so unlike in the case of one instance
  // no object can be shared.
  EXPECT_EQ(distinct.size(), 16u);

  // Corner (2, 1) starts at its references (40, 44): ratios 0.4 and 1.6
  // of them are drawn to 0.8 and 1.2, within the band's range.
  const double* references = stage.corner_references.data(0, 2, 1, 0);
  // The pixels around the corner hold 20, 30, 50 and 60, whose mean is 40; the second instance is
  // a tenth brighter, hence 44. The expected values below rest on this.
  ASSERT_EQ(references[0], 40);
  const double x[2] = {0.4 * references[0], 1.6 * references[1]};
  const double zero[2] = {0, 0};
  double moved[2];
  // The step is zero, so the whole movement comes from the bound: 16 and 70.4 become 32 and 52.8.
  stage.corner_parameterization(2, 1, 0)->Plus(x, zero, moved);
  EXPECT_NEAR(moved[0], 0.8 * references[0], 1e-9);
  EXPECT_NEAR(moved[1], 1.2 * references[1], 1e-9);
}

TEST(WeightsProblem, OnlyInstanceZeroDecidesWhetherACornerIsBounded) {
  CImg<double> high(3, 3, 2, 1);
  cimg_forXYZ(high, x, y, k) high(x, y, k) = 10 + x + 3 * y + k;
  high(0, 0, 0) = kNaN;  // corners (0, 0), (1, 0), (0, 1), (1, 1)
  high(2, 2, 1) = kNaN;  // instance 1 only: corners around pixel (2, 2)
  weights_stage stage(high);
  for (int Y = 0; Y <= 3; ++Y) {
    for (int X = 0; X <= 3; ++X) {
      // The sample missing in instance 0 touches just these four corners. Those around pixel (2,
      // 2) lack only an instance 1 sample and keep their bound.
      const bool missing = X <= 1 && Y <= 1;
      EXPECT_EQ(stage.corner_parameterization(X, Y, 0) == nullptr, missing)
          << X << ", " << Y;
    }
  }
}

// NaN cannot be checked with ==, so the bit pattern is compared. The value comes in by reference,
// because passing a signalling NaN by value may turn it into a quiet one on some platforms.
std::uint64_t bits_of(const double& value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The shared problem of one guide block, fitted to its corner means.
template <int F>
struct shared_stage {
  // The corner means stand in the place of fitted corner values, so this is the problem a block
  // gets when its weights solve is skipped.
  explicit shared_stage(const CImg<double>& high)
      : fitted(corner_means(high)),
        guide_means(bordered_guide_means<F>(high)),
        shared_weights(
            starting_shared_weights<F>(high.width(), high.height())) {
    build_shared_problem<F>(problem, fitted, guide_means, shared_weights);
  }

  CImg<double> fitted, guide_means, shared_weights;
  // Declared after the images because it points into shared_weights, and so destroyed before them.
  ceres::Problem problem;
};

TEST(SharedProblem, OnePixelFactorThreeBlockHasSixteenKernels) {
  for (const int bands : {1, 2}) {
    shared_stage<3> stage(one_to_nine(1, bands));
    EXPECT_EQ(stage.problem.NumParameterBlocks(), 16);
    // Another band adds terms but no parameters: each corner keeps one kernel, and every band
    // contributes one term to it.
    EXPECT_EQ(stage.problem.NumResidualBlocks(), 16 * bands);
    std::vector<ceres::ResidualBlockId> terms;
    stage.problem.GetResidualBlocksForParameterBlock(
        stage.shared_weights.data(0, 1, 1), &terms);
    EXPECT_EQ(terms.size(), static_cast<std::size_t>(bands));
  }
}

TEST(SharedProblem, EachTermRebuildsItsCornersFittedValueFromItsCells) {
  const CImg<double> high = make_synthetic_scene(2, 2, 3, 2, 1).guide;
  shared_stage<3> stage(high);
  std::vector<ceres::ResidualBlockId> terms;
  stage.problem.GetResidualBlocks(&terms);
  // A 6 by 6 guide has 7 * 7 = 49 corners, each with one term for each of the two bands.
  ASSERT_EQ(terms.size(), 2u * 49u);
  std::size_t n = 0;
  for (int l = 0; l < 2; ++l) {
    // The walk has to visit corners in the order used to build the problem, since n advances in
    // step with it. The pair i, j is the origin to which the cell offsets of the kind are added.
    for_each_corner<3>(6, 6, [&](int X, int Y, corner_kind kind, int i, int j) {
      std::vector<double*> blocks;
      stage.problem.GetParameterBlocksForResidualBlock(terms[n], &blocks);
      ASSERT_EQ(blocks.size(), 1u);
      EXPECT_EQ(blocks[0], stage.shared_weights.data(0, X, Y));
      const kernel_cells& cells = cells_of(kind);
      for (int m = 0; m < cells.size; ++m) {
        double* weights = stage.shared_weights.data(0, X, Y);
        // A weight of 1 on one cell and 0 on the rest reduces the rebuilt value to that cell's
        // guide mean, which shows that weight m belongs to offset m.
        for (int q = 0; q < cells.size; ++q) weights[q] = q == m ? 1 : 0;
        double residual, cost;
        stage.problem.EvaluateResidualBlock(terms[n], false, &cost, &residual,
                                            nullptr);
        EXPECT_EQ(residual,
                  stage.guide_means(i + cells.dx[m], j + cells.dy[m], 0, l) -
                      stage.fitted(0, X, Y, l));
      }
      ++n;
    });
  }
}

TEST(SharedProblem, EveryCornerHasAKernelOfItsOwnSizedByKind) {
  shared_stage<2> stage(make_synthetic_scene(3, 2, 2, 2, 1).guide);
  std::set<const ceres::Manifold*> kernels;
  // Indexed by the numeric value of corner_kind, so the order of these sizes has to follow that
  // enumeration.
  std::vector<int> sizes = {4, 6, 6, 9};
  int corners = 0;
  for_each_corner<2>(6, 4, [&](int X, int Y, corner_kind kind, int, int) {
    const ceres::Manifold* kernel =
        stage.problem.GetManifold(stage.shared_weights.data(0, X, Y));
    ASSERT_NE(kernel, nullptr);
    const int n = static_cast<int>(kind);
    kernels.insert(kernel);
    ++corners;
    EXPECT_EQ(kernel->AmbientSize(), sizes[n]);
    EXPECT_EQ(kernel->TangentSize(), sizes[n] - 1);
    EXPECT_EQ(
        stage.problem.ParameterBlockSize(stage.shared_weights.data(0, X, Y)),
        sizes[n]);
  });
  EXPECT_EQ(static_cast<int>(kernels.size()), corners);
}

// Each corner has nine slots, but smaller kinds use only 4 or 6. The rest hold a signalling NaN
// that the solve must neither read into a result nor overwrite.
TEST(SharedProblem, SolvingLeavesTheUnusedSlotsSignalling) {
  shared_stage<3> stage(make_synthetic_scene(2, 2, 3, 2, 1).guide);
  display_progress_info progress(62, nullptr, true);
  block_solve_context context{0.01, &progress};
  super_resolve_options options;
  options.num_threads = 1;
  options.block_context = &context;
  // A copy taken before the solve, since the solver changes the weights in place.
  const CImg<double> start = stage.shared_weights;
  ceres::Solver::Summary summary;
  ASSERT_TRUE(run_solve_stage("", stage.problem, block_solver_settings(options),
                              summary, options));
  // Iteration 0 is recorded even when nothing is done, so more than one entry proves that a step
  // was tried.
  EXPECT_GT(summary.iterations.size(), 1u);
  bool moved = false;
  for_each_corner<3>(6, 6, [&](int X, int Y, corner_kind kind, int, int) {
    const int K = cells_of(kind).size;
    for (int n = 0; n < K; ++n) {
      moved = moved || stage.shared_weights(n, X, Y) != start(n, X, Y);
    }
    for (int n = K; n < 9; ++n) {
      EXPECT_EQ(bits_of(stage.shared_weights(n, X, Y)), 0x7FF4000000000000ULL);
    }
  });
  // Without this check the test would pass on a solve that changed nothing at all.
  EXPECT_TRUE(moved);
}

// Performs the steps of mode 2 by hand, from corner means over the shared solve to the synthesis,
// and expects the block solver to arrive at exactly the same values.
TEST(BlockFrame, SkippedWeightsSolveFitsTheKernelsToTheStartingCornerMeans) {
  const synthetic_scene scene = make_synthetic_scene(3, 2, 3, 3, 2);
  display_progress_info progress(62, nullptr, true);
  block_solve_context context{0.01, &progress};
  super_resolve_options options;
  options.num_threads = 1;
  options.block_context = &context;
  options.block_mode = 2;

  shared_stage<3> stage(scene.guide);
  ceres::Solver::Options settings = block_solver_settings(options);
  // The solver settings hold callbacks as plain pointers without owning them, so the returned
  // object has to stay alive until the solve is over.
  const auto callback = attach_progress_callback(options, settings);
  ceres::Solver::Summary summary;
  run_solve_stage("", stage.problem, settings, summary, options);
  // Four equal weights for each pixel of the 9 by 6 guide, as no weights solve has changed them.
  const CImg<double> unfitted_pixels(4, 9, 6, 1, 0.25);
  const CImg<double> expected = synthesise_block<3>(
      scene.low, stage.fitted, stage.guide_means, stage.shared_weights,
      unfitted_pixels, {0.01, true, nullptr});

  const CImg<double> result =
      super_resolve_x3_block(scene.low, scene.guide, options);
  // The shapes must agree before the loop, which indexes both images by the size of the result.
  ASSERT_TRUE(result.is_sameXYZC(expected));
  for (std::size_t n = 0; n < result.size(); ++n)
    EXPECT_EQ(result[n], expected[n]);
}

}  // namespace
