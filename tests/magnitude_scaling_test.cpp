// Input far below or far above everyday units is solved scaled by a power of
// two, so any two scalings of one scene by powers of two outside the band
// that is solved as it is give results that are the same power-of-two
// multiples of each other, bit for bit.
#include "magnitude_scaling.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "synthetic_scene.h"
#include "tarvek.h"

namespace {

using cimg_library::CImg;
using super_resolution_details::highest_unscaled_exponent;
using super_resolution_details::lowest_unscaled_exponent;
using super_resolution_details::magnitude_scaling_exponent;
using super_resolution_details::scaled_exponent;

bool same_bits(const CImg<double>& a, const CImg<double>& b) {
  return a.is_sameXYZC(b) &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

int binary_exponent(double x) {
  int e;
  std::frexp(x, &e);
  return e;
}

double largest_magnitude(const CImg<double>& a, const CImg<double>& b) {
  double largest = 0;
  for (const CImg<double>* image : {&a, &b}) {
    cimg_for(*image, p, const double) {
      if (std::isfinite(*p)) largest = std::max(largest, std::fabs(*p));
    }
  }
  return largest;
}

TEST(MagnitudeScaling, BandIsSolvedAsItIsAndEverythingElseLandsOnOneExponent) {
  const double lowest = std::ldexp(0.5, lowest_unscaled_exponent);
  const double beyond = std::ldexp(0.5, highest_unscaled_exponent + 1);
  struct row {
    double largest;
    bool scaled;
  };
  const row table[] = {
      {0.1, false},   {1.0, false},
      {255.0, false}, {65535.0, false},
      {1e8, false},   {lowest, false},
      {std::nextafter(beyond, 0.0), false},
      {std::nextafter(lowest, 0.0), true},
      {beyond, true}, {1e-300, true},
      {1e306, true},  {std::numeric_limits<double>::denorm_min(), true},
  };
  for (const row& r : table) {
    const int e = magnitude_scaling_exponent(r.largest);
    if (r.scaled) {
      EXPECT_EQ(binary_exponent(std::ldexp(r.largest, e)), scaled_exponent)
          << r.largest;
    } else {
      EXPECT_EQ(e, 0) << r.largest;
    }
  }
  // The band holds reflectance, 8- to 16-bit counts and everyday radiance,
  // and the exponent that scaled input is given.
  EXPECT_LE(lowest_unscaled_exponent, binary_exponent(0.1));
  EXPECT_GE(highest_unscaled_exponent, binary_exponent(1e8));
  EXPECT_GE(scaled_exponent, lowest_unscaled_exponent);
  EXPECT_LE(scaled_exponent, highest_unscaled_exponent);
}

struct scene_case {
  const char* name;
  int factor;
  bool grid;
  double offset;         // added to every value: both signs when negative
  bool missing_values;   // a NaN and an infinity in the guide
  bool output_memory;
};

void PrintTo(const scene_case& c, std::ostream* out) { *out << c.name; }

const scene_case kScenes[] = {
    {"x2_one_block", 2, false, 0, false, false},
    {"x3_one_block", 3, false, 0, false, true},
    {"x2_grid", 2, true, 0, false, true},
    {"x3_grid", 3, true, 0, false, false},
    {"x2_both_signs", 2, false, -120, false, false},
    {"x3_grid_both_signs", 3, true, -90, false, false},
    {"x2_missing_values", 2, false, 0, true, false},
    {"x3_grid_missing_values", 3, true, 0, true, true},
};

class ScaledScene : public ::testing::TestWithParam<scene_case> {
 protected:
  void SetUp() override { saved_threads_ = omp_get_max_threads(); }
  void TearDown() override { omp_set_num_threads(saved_threads_); }

  // The case's scene at its own scale.
  synthetic_scene own_scene() const {
    const scene_case& c = GetParam();
    synthetic_scene scene = make_synthetic_scene(8, 6, c.factor, 3, 2);
    scene.low += c.offset;
    scene.guide += c.offset;
    if (c.missing_values) {
      scene.guide(3, 2, 0, 1) = std::numeric_limits<double>::quiet_NaN();
      scene.guide(5, 4, 0, 0) = -std::numeric_limits<double>::infinity();
    }
    return scene;
  }

  // The scene scaled by 2^power and its result.
  CImg<double> result_at(int power) const {
    const scene_case& c = GetParam();
    synthetic_scene scene = own_scene();
    const double scale = std::ldexp(1.0, power);
    scene.low *= scale;
    scene.guide *= scale;
    super_resolve_options options;
    options.max_iterations = 10;
    options.num_threads = c.grid ? 3 : 1;
    options.block_size_hint = c.grid ? 3 : 30;
    std::vector<double> memory;
    if (c.output_memory) {
      memory.assign(scene.guide.width() * scene.guide.height() * scene.low.spectrum(), -1.0);
      options.output_data = memory.data();
    }
    const CImg<double> result = super_resolve(scene.low, scene.guide, options);
    if (c.output_memory) {
      EXPECT_EQ(result.data(), memory.data()) << "2^" << power;
    }
    return CImg<double>(result, false);
  }

  // The binary exponent of the scene's largest finite magnitude.
  int own_exponent() const {
    const synthetic_scene scene = own_scene();
    return binary_exponent(largest_magnitude(scene.low, scene.guide));
  }

 private:
  int saved_threads_ = 1;
};

// Powers from just outside the band to near both magnitude limits.
TEST_P(ScaledScene, ScalingsOutsideTheBandGiveExactMultiples) {
  const int own = own_exponent();
  const int below[] = {lowest_unscaled_exponent - 1 - own, -300, -700,
                       -990};
  const int above[] = {highest_unscaled_exponent + 1 - own, 300, 700,
                       1000};
  for (const auto& side : {below, above}) {
    const int first = side[0];
    const CImg<double> reference = result_at(first);
    ASSERT_FALSE(reference.is_empty()) << "2^" << first;
    for (int n = 1; n < 4; ++n) {
      const int power = side[n];
      CImg<double> multiple = reference;
      multiple *= std::ldexp(1.0, power - first);
      EXPECT_TRUE(same_bits(result_at(power), multiple))
          << "2^" << power << " against 2^" << first;
    }
  }
}

// A scene whose largest magnitude already has the exponent that scaled input
// is given is solved as it is: scaled anywhere outside the band, its result
// is its own result scaled the same.
TEST_P(ScaledScene, SceneAtTheScaledExponentKeepsItsResultWhenScaled) {
  const int own = own_exponent();
  const int power = scaled_exponent - own;
  const CImg<double> at_the_exponent = result_at(power);
  for (const int outside : {lowest_unscaled_exponent - 1 - scaled_exponent, -500,
                            highest_unscaled_exponent + 1 - scaled_exponent, 500}) {
    CImg<double> multiple = at_the_exponent;
    multiple *= std::ldexp(1.0, outside);
    EXPECT_TRUE(same_bits(result_at(power + outside), multiple)) << "2^" << outside;
  }
}

INSTANTIATE_TEST_SUITE_P(, ScaledScene, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<scene_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
