// The full pipeline through super_resolve(), on scenes with real structure,
// for both factors, on one block and on a grid of blocks.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "synthetic_scene.h"
#include "tarvek.h"

namespace {

using cimg_library::CImg;

struct run_case {
  int factor;
  bool grid;
};

const run_case kCases[] = {{3, false}, {3, true}, {2, false}, {2, true}};

std::string describe(const run_case& c) {
  return "factor " + std::to_string(c.factor) +
         (c.grid ? ", grid" : ", one block");
}

synthetic_scene scene_for(const run_case& c) {
  return c.factor == 3 ? make_synthetic_scene(4, 3, 3, 3, 2)
                       : make_synthetic_scene(6, 4, 2, 3, 2);
}

// Fewer iterations than the default keep the sanitizer build quick where
// the fit's quality is not the point.
const int kQuickIterations = 8;

super_resolve_options options_for(const run_case& c,
                                  int max_iterations = kQuickIterations) {
  super_resolve_options options;
  options.max_iterations = max_iterations;
  if (c.grid) {
    options.num_threads = 2;
    options.block_size_hint = 3;
    options.nbx = 2;
    options.nby = 2;
  } else {
    options.num_threads = 1;
  }
  return options;
}

// The largest relative miss of an f x f group mean against its low pixel.
double worst_group_mean_error(const CImg<double>& result,
                              const CImg<double>& low, int f) {
  double worst = 0;
  cimg_forXYZC(low, i, j, z, c) {
    double sum = 0;
    for (int b = 0; b < f; ++b) {
      for (int a = 0; a < f; ++a) sum += result(f * i + a, f * j + b, z, c);
    }
    worst = std::max(worst, std::fabs(sum / (f * f) / low(i, j, z, c) - 1));
  }
  return worst;
}

double rms_difference(const CImg<double>& a, const CImg<double>& b) {
  double sum = 0;
  for (std::size_t n = 0; n < a.size(); ++n)
    sum += (a[n] - b[n]) * (a[n] - b[n]);
  return std::sqrt(sum / a.size());
}

// Each test leaves the calling thread's OpenMP default as it found it.
class SuperResolution : public ::testing::Test {
 protected:
  void SetUp() override { saved_threads_ = omp_get_max_threads(); }
  void TearDown() override { omp_set_num_threads(saved_threads_); }

 private:
  int saved_threads_ = 1;
};

TEST_F(SuperResolution, RecoversDetailAndAveragesBackToTheLowImage) {
  for (const run_case& c : kCases) {
    const synthetic_scene scene = scene_for(c);
    const CImg<double> result =
        super_resolve(scene.low, scene.guide,
                      options_for(c, super_resolve_options().max_iterations));
    ASSERT_TRUE(result.is_sameXYZC(scene.truth)) << describe(c);
    EXPECT_LT(worst_group_mean_error(result, scene.low, c.factor), 1e-9)
        << describe(c);
    // Much closer to the truth than the low image blown up pixel by pixel.
    const CImg<double> blown_up = scene.low.get_resize(
        scene.truth.width(), scene.truth.height(), 1, -100, 1);
    EXPECT_LT(rms_difference(result, scene.truth),
              0.6 * rms_difference(blown_up, scene.truth))
        << describe(c);
  }
}

TEST_F(SuperResolution, AConstantLowImageUnderOneGuideBandStaysConstant) {
  for (const run_case& c : kCases) {
    const synthetic_scene scene = scene_for(c);
    const CImg<double> guide = scene.guide.get_channel(1);
    const CImg<double> low(scene.low.width(), scene.low.height(), 1, 2, 42.0);
    const CImg<double> result = super_resolve(low, guide, options_for(c));
    ASSERT_EQ(result.width(), guide.width()) << describe(c);
    for (const double value : result)
      EXPECT_NEAR(value, 42.0, 42.0 * 1e-9) << describe(c);
  }
}

TEST_F(SuperResolution, WritesTheResultIntoTheCallersMemory) {
  for (const run_case& c : kCases) {
    const synthetic_scene scene = scene_for(c);
    const CImg<double> expected =
        super_resolve(scene.low, scene.guide, options_for(c));
    std::vector<double> memory(expected.size(), -1.0);
    super_resolve_options options = options_for(c);
    options.output_data = memory.data();
    const CImg<double> result = super_resolve(scene.low, scene.guide, options);
    EXPECT_EQ(result.data(), memory.data()) << describe(c);
    for (std::size_t n = 0; n < memory.size(); ++n) {
      ASSERT_EQ(memory[n], expected[n]) << describe(c) << ", value " << n;
    }
  }
}

TEST_F(SuperResolution, CancellingWithThrowingOnRaisesCancelledFromASolve) {
  for (const run_case& c : kCases) {
    const synthetic_scene scene = scene_for(c);
    super_resolve_options options = options_for(c);
    int reports = 0;
    options.progress_callback = [&](int percent, double) {
      ++reports;
      return percent < 10;
    };
    try {
      super_resolve(scene.low, scene.guide, options);
      ADD_FAILURE() << describe(c) << ": no exception";
    } catch (const super_resolution_exception& e) {
      EXPECT_STREQ(e.what(), "cancelled") << describe(c);
    }
    EXPECT_EQ(reports, 11) << describe(c);
    // The process goes on unharmed.
    const CImg<double> after =
        super_resolve(scene.low, scene.guide, options_for(c));
    EXPECT_LT(worst_group_mean_error(after, scene.low, c.factor), 1e-9);
  }
}

TEST_F(SuperResolution, WithThrowingOffAStopEndsOnlyTheSolveThatHeardIt) {
  // Refused once at 1 %, in the first solve's first iteration: that solve
  // keeps its start, the percentage is offered again, and the run completes.
  for (const run_case& c : kCases) {
    const synthetic_scene scene = scene_for(c);
    super_resolve_options options = options_for(c);
    options.throw_on_error = false;
    std::vector<int> reports;
    bool refused = false;
    options.progress_callback = [&](int percent, double) {
      reports.push_back(percent);
      if (percent == 1 && !refused) return !(refused = true);
      return true;
    };
    const CImg<double> result = super_resolve(scene.low, scene.guide, options);
    ASSERT_TRUE(result.is_sameXYZC(scene.truth)) << describe(c);
    EXPECT_LT(worst_group_mean_error(result, scene.low, c.factor), 1e-9)
        << describe(c);
    // On a grid, units that other threads add after the calling thread's
    // last report can take the count past its total unreported.
    ASSERT_GE(reports.size(), c.grid ? 3u : 102u) << describe(c);
    EXPECT_EQ(reports[0], 0);
    EXPECT_EQ(reports[1], 1);
    for (std::size_t n = 2; n < reports.size(); ++n) {
      EXPECT_EQ(reports[n], static_cast<int>(n) - 1) << describe(c);
    }
  }
}

TEST_F(SuperResolution,
       WithThrowingOffRefusalsStopTheBlocksOfTheCallingThread) {
  for (const run_case& c : kCases) {
    const synthetic_scene scene = scene_for(c);
    super_resolve_options options = options_for(c);
    options.throw_on_error = false;
    options.progress_callback = [](int percent, double) {
      return percent == 0;
    };
    std::vector<double> memory(scene.truth.size(), 0.0);
    options.output_data = memory.data();
    CImg<double> result;
    EXPECT_NO_THROW(result = super_resolve(scene.low, scene.guide, options));
    // A stopped block fails the whole run, on a grid too.
    EXPECT_TRUE(result.is_empty()) << describe(c);
    if (!c.grid) continue;
    // Blocks on the calling thread end empty and leave zeros; the others
    // complete. Every group is one or the other.
    result.assign(memory.data(), scene.truth.width(), scene.truth.height(),
                  scene.truth.depth(), scene.truth.spectrum(), true);
    const int f = c.factor;
    cimg_forXYZC(scene.low, i, j, z, b) {
      double sum = 0, magnitude = 0;
      for (int dy = 0; dy < f; ++dy) {
        for (int dx = 0; dx < f; ++dx) {
          sum += result(f * i + dx, f * j + dy, z, b);
          magnitude += std::fabs(result(f * i + dx, f * j + dy, z, b));
        }
      }
      if (magnitude == 0) continue;
      EXPECT_NEAR(sum / (f * f), scene.low(i, j, z, b),
                  1e-9 * scene.low(i, j, z, b))
          << describe(c);
    }
  }
}

}  // namespace

// num_threads 0 and -1 mean the OpenMP maximum, and on one block that count
// is the solver's, as its report shows.
TEST_F(SuperResolution, UnsetThreadCountGivesTheSolverTheOpenMPMaximum) {
  omp_set_num_threads(3);
  const synthetic_scene scene = make_synthetic_scene(4, 3, 3, 1, 1);
  for (const int unset : {0, -1}) {
    super_resolve_options options;
    options.num_threads = unset;
    options.block_size_hint = 0;
    options.max_iterations = 2;
    options.debug_progress = true;
    testing::internal::CaptureStdout();
    super_resolve(scene.low, scene.guide, options);
    const std::string output = testing::internal::GetCapturedStdout();
    std::size_t threads_lines = 0;
    for (std::size_t at = output.find("\nThreads"); at != std::string::npos;
         at = output.find("\nThreads", at + 1)) {
      const std::size_t end = output.find('\n', at + 1);
      std::istringstream line(output.substr(at + 8, end - at - 8));
      int given = 0;
      line >> given;
      EXPECT_EQ(given, 3) << "num_threads " << unset;
      ++threads_lines;
    }
    EXPECT_EQ(threads_lines, 2u) << "num_threads " << unset;
  }
}
