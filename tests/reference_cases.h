// Inputs whose results are kept, byte for byte, in tests/reference_outputs:
// every change that must not alter results is checked against them. Each
// case solves single-threaded (one thread, or one thread per block), so its
// result does not depend on scheduling.
#ifndef TARVEK_TESTS_REFERENCE_CASES_H_
#define TARVEK_TESTS_REFERENCE_CASES_H_

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "synthetic_scene.h"
#include "tarvek.h"

struct reference_case {
  const char* name;
  int factor;
  int low_width, low_height;
  int guide_bands, low_bands;
  int guide_depth, low_depth;  // time instances
  bool grid;                   // three threads, small blocks
  int block_mode;
  bool nan_guide_sample;
  double value_shift;  // added to both images; negative values get shifted
  // When not 0, both images are then scaled so that their largest magnitude
  // is this.
  double magnitude = 0;
};

// For test names and messages.
inline void PrintTo(const reference_case& c, std::ostream* out) {
  *out << c.name;
}

inline const std::vector<reference_case>& reference_cases() {
  static const std::vector<reference_case> cases = {
      // name                      f  w   h  S  b  nz lz grid mode nan shift
      {"x2_one_band",              2, 8,  7, 1, 1, 1, 1, false, 0, false, 0},
      {"x2_four_bands",            2, 8,  7, 4, 2, 1, 1, false, 0, false, 0},
      {"x3_one_band",              3, 6,  5, 1, 1, 1, 1, false, 0, false, 0},
      {"x3_three_bands",           3, 6,  5, 3, 2, 1, 1, false, 0, false, 0},
      {"x2_instances",             2, 6,  6, 2, 2, 3, 2, false, 0, false, 0},
      {"x3_instances",             3, 5,  4, 2, 1, 2, 1, false, 0, false, 0},
      {"x2_more_instances",        2, 2,  2, 1, 1, TARVEK_MAX_NZ + 1, 1, false, 0, false, 0},
      {"x2_nan_guide",             2, 8,  7, 4, 2, 1, 1, false, 0, true, 0},
      {"x3_nan_guide",             3, 6,  5, 3, 1, 1, 1, false, 0, true, 0},
      {"x2_nan_instances",         2, 6,  6, 2, 1, 2, 1, false, 0, true, 0},
      {"x2_grid",                  2, 12, 10, 4, 2, 1, 1, true, 0, false, 0},
      {"x3_grid",                  3, 10, 9, 3, 2, 1, 1, true, 0, false, 0},
      {"x2_grid_instances",        2, 10, 8, 2, 2, 2, 2, true, 0, false, 0},
      {"x3_grid_nan_guide",        3, 9,  9, 2, 1, 1, 1, true, 0, true, 0},
      {"x2_shifted",               2, 8,  7, 3, 2, 1, 1, false, 0, false, -120},
      {"x3_grid_shifted",          3, 9,  8, 2, 2, 1, 1, true, 0, false, -90},
      {"x2_mode2",                 2, 8,  7, 4, 2, 1, 1, false, 2, false, 0},
      {"x3_mode2",                 3, 6,  5, 3, 2, 1, 1, false, 2, false, 0},
      {"x2_grid_mode2",            2, 12, 10, 3, 1, 1, 1, true, 2, false, 0},
      {"x2_mode3",                 2, 8,  7, 4, 2, 1, 1, false, 3, false, 0},
      {"x3_mode3",                 3, 6,  5, 3, 2, 1, 1, false, 3, false, 0},
      {"x3_grid_mode3",            3, 10, 9, 2, 1, 2, 1, true, 3, false, 0},
      {"x2_mode1",                 2, 8,  7, 4, 2, 2, 1, false, 1, false, 0},
      // Values up to 1e305 in magnitude: far above any ordinary scene, and
      // solved scaled by a power of two, yet still every value's bits.
      {"x2_at_1e305",              2, 8,  7, 3, 2, 1, 1, false, 0, false, 0, 1e305},
      {"x2_mixed_at_1e305",        2, 8,  7, 3, 2, 1, 1, false, 0, false, -120, 1e305},
      {"x2_instances_mixed_at_1e305", 2, 6, 6, 2, 2, 2, 1, false, 0, false, -120, 1e305},
      {"x3_mixed_at_1e305",        3, 6,  5, 3, 2, 1, 1, false, 0, false, -120, 1e305},
      {"x3_grid_negative_at_1e305", 3, 9, 8, 2, 2, 1, 1, true, 0, false, -400, 1e305},
  };
  return cases;
}

struct reference_inputs {
  cimg_library::CImg<double> low;
  cimg_library::CImg<double> high;
  super_resolve_options options;
};

// Instance k of the guide and instance z of the low image are the scene's
// images, brightened and given a ripple of their own, so that instances
// differ without sharing every ratio.
inline reference_inputs make_reference_inputs(const reference_case& c) {
  const synthetic_scene scene =
      make_synthetic_scene(c.low_width, c.low_height, c.factor, c.guide_bands,
                           c.low_bands);
  reference_inputs in;
  in.high.assign(scene.guide.width(), scene.guide.height(), c.guide_depth,
                 c.guide_bands);
  cimg_forXYZC(in.high, x, y, k, b) {
    in.high(x, y, k, b) = scene.guide(x, y, 0, b) * (1.0 + 0.04 * k) +
                          2.0 * k * std::sin(0.7 * x + 0.3 * y + k) +
                          c.value_shift;
  }
  in.low.assign(c.low_width, c.low_height, c.low_depth, c.low_bands);
  cimg_forXYZC(in.low, x, y, z, b) {
    in.low(x, y, z, b) =
        scene.low(x, y, 0, b) * (1.0 + 0.05 * z) + c.value_shift;
  }
  if (c.magnitude != 0) {
    const double largest = std::max(std::max(in.low.max(), -in.low.min()),
                                    std::max(in.high.max(), -in.high.min()));
    const double scale = c.magnitude / largest;
    in.low *= scale;
    in.high *= scale;
  }
  if (c.nan_guide_sample) {
    in.high(in.high.width() / 2, 1, 0, in.high.spectrum() - 1) =
        std::numeric_limits<double>::quiet_NaN();
  }
  in.options.num_threads = c.grid ? 3 : 1;
  in.options.block_size_hint = c.grid ? 4 : 30;
  in.options.block_mode = c.block_mode;
  return in;
}

inline std::string reference_output_path(const std::string& directory,
                                         const reference_case& c) {
  return directory + "/" + c.name + ".f64";
}

#endif  // TARVEK_TESTS_REFERENCE_CASES_H_
