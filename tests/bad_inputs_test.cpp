// Inputs that once ended the process or poisoned the whole result. Each case
// runs in a child process, so that an abort fails its case instead of ending
// this test binary.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "input_magnitude_limit.h"
#include "synthetic_scene.h"
#include "tarvek.h"

namespace {

using cimg_library::CImg;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string limit_warning_line() {
  return "Warning: maximum number of time instances for each pixel is "
         "limited to " +
         std::to_string(TARVEK_MAX_NZ) +
         ", extra instances are ignored. You can change this limit by "
         "defining TARVEK_MAX_NZ to another limit.";
}

int count_nan(const CImg<double>& image) {
  int n = 0;
  cimg_for(image, p, double) n += std::isnan(*p) ? 1 : 0;
  return n;
}

bool has_shape(const CImg<double>& result, const CImg<double>& low,
               const CImg<double>& high) {
  return result.width() == high.width() && result.height() == high.height() &&
         result.depth() == low.depth() && result.spectrum() == low.spectrum();
}

// The check of one case, run in the child; false with a reason on failure.
using case_check = std::function<bool(std::string& why)>;

struct bad_input_case {
  const char* name;
  case_check check;
};
void PrintTo(const bad_input_case& c, std::ostream* out) { *out << c.name; }

// Parameterisations whose Jacobian at the start is not finite.
bool nan_and_zero_in_a_two_instance_guide(std::string& why) {
  const CImg<double> low(1, 1, 1, 1, 1.0);
  CImg<double> high(2, 2, 2, 1, 1.0);
  high(0, 0, 0, 0) = kNaN;
  high(1, 1, 0, 0) = 0.0;
  const CImg<double> result = super_resolve(low, high, super_resolve_options());
  if (!has_shape(result, low, high)) why = "result of the wrong shape";
  return why.empty();
}

// Whether the input is refused for its magnitude before any progress
// report: raised with a message that names `limit`, or with throwing off an
// empty image. A reason in `why`, after `name`, when not.
bool refused_for_magnitude(const CImg<double>& low, const CImg<double>& high,
                           super_resolve_options options, const char* limit,
                           const std::string& name, std::string& why) {
  const std::size_t before = why.size();
  int reports = 0;
  options.progress_callback = [&reports](int, double) {
    ++reports;
    return true;
  };
  options.throw_on_error = true;
  try {
    super_resolve(low, high, options);
    why += " " + name + ": no exception;";
  } catch (const super_resolution_exception& e) {
    const std::string message = e.what();
    if (message.rfind("Error: ", 0) != 0 || message.find(limit) == std::string::npos) {
      why += " " + name + ": " + message + ";";
    }
  }
  options.throw_on_error = false;
  if (!super_resolve(low, high, options).is_empty()) why += " " + name + ": not empty;";
  if (reports != 0) why += " " + name + ": " + std::to_string(reports) + " reports;";
  return why.size() == before;
}

// Subnormal data once ended the process; it lies far below the smallest
// largest magnitude the engine takes, and is refused.
bool subnormal_data(std::string& why) {
  const CImg<double> low(2, 2, 1, 1, 5e-323);
  CImg<double> high(4, 4, 2, 1, 1e-322);
  high(0, 0, 0, 0) = 0.0;
  refused_for_magnitude(low, high, super_resolve_options(), "1e-300", "subnormal data", why);
  return why.empty();
}

// Zeros beside two subnormal guide values once came back as NaN groups in
// every block mode but the transfer-only one: the data floor was 0.
bool zero_beside_subnormal_guide_values(std::string& why) {
  const CImg<double> low(1, 1, 1, 1, 0.0);
  CImg<double> high(2, 2, 1, 1, 0.0);
  high(1, 0) = high(1, 1) = 1e-322;
  refused_for_magnitude(low, high, super_resolve_options(), "1e-300", "default options",
                        why);
  for (int block_mode = -1; block_mode <= 3; ++block_mode) {
    super_resolve_options options;
    options.num_threads = 1;
    options.max_iterations = 3;
    options.block_mode = block_mode;
    refused_for_magnitude(low, high, options, "1e-300",
                          "block mode " + std::to_string(block_mode), why);
  }
  return why.empty();
}

// Negative data, so that the value shift matters.
synthetic_scene negative_scene() {
  synthetic_scene scene = make_synthetic_scene(12, 12, 2, 3, 2);
  scene.low -= 300.0;
  scene.guide -= 300.0;
  return scene;
}

super_resolve_options one_thread() {
  super_resolve_options options;
  options.num_threads = 1;
  return options;
}

// A NaN as the very first guide value costs what a NaN one
// pixel further on costs.
bool nan_as_the_first_guide_value(std::string& why) {
  synthetic_scene first = negative_scene(), second = negative_scene();
  first.guide(0, 0, 0, 0) = kNaN;
  second.guide(1, 0, 0, 0) = kNaN;
  const int nan_first =
      count_nan(super_resolve(first.low, first.guide, one_thread()));
  const int nan_second =
      count_nan(super_resolve(second.low, second.guide, one_thread()));
  if (nan_first != nan_second) {
    why = std::to_string(nan_first) + " NaN outputs against " +
          std::to_string(nan_second);
  }
  return why.empty();
}

// One infinity costs what a NaN in its place costs.
bool one_infinity(std::string& why) {
  synthetic_scene guide_inf = negative_scene(), low_inf = negative_scene();
  guide_inf.guide(5, 3, 0, 1) = kInf;
  low_inf.low(4, 2, 0, 0) = -kInf;
  const CImg<double> a =
      super_resolve(guide_inf.low, guide_inf.guide, one_thread());
  const CImg<double> b = super_resolve(low_inf.low, low_inf.guide, one_thread());
  if (count_nan(a) > 4 || count_nan(b) > 4) {
    why = std::to_string(count_nan(a)) + " and " + std::to_string(count_nan(b)) +
          " NaN outputs";
  }
  return why.empty();
}

// A finite range that overflows is a clear failure.
bool range_that_overflows(std::string& why) {
  CImg<double> low(2, 2, 1, 1, 1.0), high(4, 4, 1, 1, 1.0);
  low(0, 0) = -1.1e308;
  high(3, 3) = 1.1e308;
  super_resolve_options options = one_thread();
  try {
    super_resolve(low, high, options);
    why = "no exception";
  } catch (const super_resolution_exception& e) {
    if (std::strstr(e.what(), "range") == nullptr) why = e.what();
  }
  options.throw_on_error = false;
  if (!super_resolve(low, high, options).is_empty()) why += " not empty";
  return why.empty();
}

// A scene whose values are mapped linearly onto [lowest, highest], and held
// there against rounding.
synthetic_scene scene_between(int factor, double lowest, double highest) {
  synthetic_scene scene = make_synthetic_scene(6, 5, factor, 3, 2);
  const double top = std::max(scene.low.max(), scene.guide.max());
  const double bottom = std::min(scene.low.min(), scene.guide.min());
  const double scale = (highest - lowest) / (top - bottom);
  for (CImg<double>* image : {&scene.low, &scene.guide}) {
    cimg_for(*image, p, double) {
      *p = std::max(lowest, std::min(highest, lowest + (*p - bottom) * scale));
    }
  }
  return scene;
}

// Whether every f x f group of `result` averages back to its low pixel
// within 1e-9 of the pixel's magnitude plus `scale` (the scale the run
// computes at, for pixels near 0); a reason in `why` when not.
bool averages_back(const CImg<double>& result, const CImg<double>& low,
                   std::string& why, double scale = 0) {
  const int f = result.width() / low.width();
  int failing = 0;
  cimg_forXYZC(low, i, j, z, c) {
    double mean = 0;
    for (int b = 0; b < f; ++b) {
      for (int a = 0; a < f; ++a) mean += result(f * i + a, f * j + b, z, c) / (f * f);
    }
    const double expected = low(i, j, z, c);
    if (!(std::fabs(mean - expected) <= 1e-9 * (std::fabs(expected) + scale))) ++failing;
  }
  if (failing > 0) why += " " + std::to_string(failing) + " groups do not average back;";
  return failing == 0;
}

// Up to the largest magnitude the engine takes, a scene filling the whole
// range still averages back, at either factor, with the shift widest when
// the values have both signs. A lone value at the limit is taken too.
bool values_at_the_largest_magnitude(std::string& why) {
  const double limit = super_resolution_details::largest_input_magnitude;
  struct scene_case {
    int factor;
    double lowest, highest;
    bool grid;
  };
  const scene_case scenes[] = {
      {2, 0.1 * limit, limit, false},
      {2, -limit, limit, true},
      {3, -limit, limit, false},
      {3, -limit, -0.1 * limit, true},
  };
  for (const scene_case& c : scenes) {
    const synthetic_scene scene = scene_between(c.factor, c.lowest, c.highest);
    super_resolve_options options;
    options.num_threads = c.grid ? 3 : 1;
    options.block_size_hint = 2;
    const CImg<double> result = super_resolve(scene.low, scene.guide, options);
    if (!has_shape(result, scene.low, scene.guide)) {
      why += " a scene at x" + std::to_string(c.factor) + " was not solved;";
    } else {
      averages_back(result, scene.low, why);
    }
  }
  for (const bool in_guide : {true, false}) {
    synthetic_scene scene = make_synthetic_scene(4, 3, 3, 2, 1);
    if (in_guide) {
      scene.guide(5, 2, 0, 1) = limit;
    } else {
      scene.low(1, 1, 0, 0) = -limit;
    }
    const CImg<double> result = super_resolve(scene.low, scene.guide, one_thread());
    if (!has_shape(result, scene.low, scene.guide)) why += " a lone value at the limit was refused;";
  }
  return why.empty();
}

// Beyond the largest magnitude, by one value just past it or by a whole
// scene the engine once answered with zeros and NaN, the input is refused
// before any progress report: raised, or an empty image.
bool values_beyond_the_largest_magnitude(std::string& why) {
  const double just_beyond = std::nextafter(
      super_resolution_details::largest_input_magnitude, kInf);
  const double largest = std::numeric_limits<double>::max();
  enum class placed { nowhere, in_guide, in_low };
  struct beyond_case {
    const char* name;
    int factor;
    double lowest, highest;  // of the scene
    placed where;
    double value;  // placed there
  };
  const beyond_case cases[] = {
      {"just beyond in the guide", 2, 10, 1000, placed::in_guide, just_beyond},
      {"just beyond, negative, in the low image", 2, 10, 1000, placed::in_low, -just_beyond},
      {"just beyond, negative, in the guide", 3, -1000, 1000, placed::in_guide, -just_beyond},
      {"just beyond in the low image", 3, -1000, -10, placed::in_low, just_beyond},
      {"1.1e308 in the guide", 3, 10, 1000, placed::in_guide, 1.1e308},
      {"a scene from a third to two thirds of the largest double", 2,
       largest / 3, largest / 1.5, placed::nowhere, 0},
      {"a scene from 2e307 to 4e307", 3, 2e307, 4e307, placed::nowhere, 0},
  };
  for (const beyond_case& c : cases) {
    synthetic_scene scene = scene_between(c.factor, c.lowest, c.highest);
    if (c.where == placed::in_guide) scene.guide(3, 2, 0, 1) = c.value;
    if (c.where == placed::in_low) scene.low(1, 1, 0, 0) = c.value;
    refused_for_magnitude(scene.low, scene.guide, one_thread(), "1e306", c.name, why);
  }
  return why.empty();
}

// The scene of scene_between() reduced to two doubles one unit in the last
// place apart: `value` where the scene lies below its middle, the next double
// towards 0 elsewhere. Negative values this close are shifted onto 0 and one
// unit: the narrowest range, and so the smallest data floor, that their
// magnitude allows.
synthetic_scene one_unit_apart(int factor, double value) {
  synthetic_scene scene = scene_between(factor, 0, 1);
  const double next = std::nextafter(value, 0.0);
  for (CImg<double>* image : {&scene.low, &scene.guide}) {
    cimg_for(*image, p, double) *p = *p < 0.5 ? value : next;
  }
  return scene;
}

// A second guide instance, the first mirrored left to right and averaged
// with it, so that the instances differ and stay within the first's range.
CImg<double> with_a_second_instance(const CImg<double>& guide) {
  CImg<double> two(guide.width(), guide.height(), 2, guide.spectrum());
  cimg_forXYC(guide, x, y, c) {
    two(x, y, 0, c) = guide(x, y, 0, c);
    two(x, y, 1, c) = (guide(x, y, 0, c) + guide(guide.width() - 1 - x, y, 0, c)) / 2;
  }
  return two;
}

// At the smallest largest magnitude the engine takes, scenes of every sign
// still average back, on one block and on a grid, with one and two guide
// instances, in each block mode that synthesises; so do negative values one
// unit in the last place apart, whose data floor is the smallest there is.
bool tiny_values_at_the_limit(std::string& why) {
  const double limit = super_resolution_details::smallest_largest_magnitude;
  struct scene_case {
    const char* name;
    int factor;
    double lowest, highest;  // of the scene, unless one unit apart at -limit
    bool one_unit;
    bool grid;
    int guide_depth, block_mode;
  };
  const scene_case scenes[] = {
      {"positive", 2, 0.1 * limit, limit, false, false, 1, 0},
      {"both signs", 3, -limit, limit, false, true, 1, 0},
      {"from zero", 2, 0, limit, false, true, 2, 2},
      {"negative", 3, -limit, -0.1 * limit, false, false, 2, 3},
      {"one unit apart", 2, 0, 0, true, false, 1, 0},
      {"one unit apart", 3, 0, 0, true, true, 2, 0},
      {"one unit apart", 3, 0, 0, true, false, 1, 2},
      {"one unit apart", 2, 0, 0, true, true, 1, 3},
  };
  for (const scene_case& c : scenes) {
    synthetic_scene scene = c.one_unit ? one_unit_apart(c.factor, -limit)
                                       : scene_between(c.factor, c.lowest, c.highest);
    // The largest magnitude exactly at the limit, not a rounding below it.
    if (!c.one_unit) scene.guide(2, 1, 0, 0) = c.highest > 0 ? c.highest : c.lowest;
    const CImg<double> high =
        c.guide_depth == 2 ? with_a_second_instance(scene.guide) : scene.guide;
    super_resolve_options options;
    options.num_threads = c.grid ? 3 : 1;
    options.block_size_hint = 2;
    options.block_mode = c.block_mode;
    const CImg<double> result = super_resolve(scene.low, high, options);
    const std::string name = std::string(c.name) + " at x" + std::to_string(c.factor) +
                             " in block mode " + std::to_string(c.block_mode);
    if (!has_shape(result, scene.low, high)) {
      why += " " + name + " was not solved;";
    } else if (!averages_back(result, scene.low, why, limit)) {
      why += " (" + name + ")";
    }
  }
  return why.empty();
}

// Just below the smallest largest magnitude, whether the largest value lies
// in the guide or in the low image, and far below it, the input is refused
// before any progress report, however narrow or wide its range; only equal
// values are still answered.
bool tiny_values_below_the_limit(std::string& why) {
  const double just_below =
      std::nextafter(super_resolution_details::smallest_largest_magnitude, 0.0);
  enum class placed { in_guide, in_low };
  struct below_case {
    const char* name;
    int factor;
    double lowest, highest;  // of the scene, unless one unit apart at `value`
    bool one_unit;
    placed where;
    double value;  // placed there
    bool grid;
  };
  const below_case cases[] = {
      {"just below in the guide", 2, 0.1 * just_below, just_below, false,
       placed::in_guide, just_below, false},
      {"just below, negative, in the low image", 3, -just_below, -0.1 * just_below,
       false, placed::in_low, -just_below, false},
      {"just below, both signs, on a grid", 3, -just_below, just_below, false,
       placed::in_low, just_below, true},
      {"one unit apart just below", 2, 0, 0, true, placed::in_guide, -just_below, false},
      {"zeros and subnormals", 2, 0, 1e-322, false, placed::in_guide, 5e-323, true},
  };
  for (const below_case& c : cases) {
    synthetic_scene scene = c.one_unit ? one_unit_apart(c.factor, c.value)
                                       : scene_between(c.factor, c.lowest, c.highest);
    if (c.where == placed::in_guide) scene.guide(3, 2, 0, 1) = c.value;
    if (c.where == placed::in_low) scene.low(1, 1, 0, 0) = c.value;
    super_resolve_options options;
    options.num_threads = c.grid ? 3 : 1;
    options.block_size_hint = 2;
    refused_for_magnitude(scene.low, scene.guide, options, "1e-300", c.name, why);
  }
  // Equal values need no arithmetic and are answered, however small.
  CImg<double> low(2, 2, 1, 1, 5e-323), high(4, 4, 1, 1, 5e-323);
  high(1, 2) = kNaN;
  const CImg<double> result = super_resolve(low, high, one_thread());
  if (!has_shape(result, low, high)) why += " equal tiny values were refused;";
  cimg_for(result, p, const double) {
    if (*p != 5e-323) {
      why += " equal tiny values gave " + std::to_string(*p) + ";";
      break;
    }
  }
  return why.empty();
}

// A stop answer with throwing off leaves a block unsolved, so the grid's
// result is empty rather than a full image with holes. (More in
// grid_stop_test.cpp.)
bool quiet_stop_on_the_grid(std::string& why) {
  const synthetic_scene scene = make_synthetic_scene(12, 12, 2, 3, 2);
  super_resolve_options options;
  // Two threads and a few blocks: the first percentage is reported while the
  // calling thread solves its first block, which the refusals then empty.
  options.num_threads = 2;
  options.block_size_hint = 4;
  options.throw_on_error = false;
  options.progress_callback = [](int percent, double) { return percent < 1; };
  if (!super_resolve(scene.low, scene.guide, options).is_empty()) {
    why = "a stopped grid returned a result";
  }
  return why.empty();
}

// A grid far finer than the image ends, with the result of one block per
// column and row.
bool grid_finer_than_the_image(std::string& why) {
  const synthetic_scene scene = make_synthetic_scene(5, 4, 2, 2, 1);
  super_resolve_options options;
  options.num_threads = 3;
  options.block_size_hint = 1;
  options.nbx = 5;
  options.nby = 4;
  const CImg<double> coarsest = super_resolve(scene.low, scene.guide, options);
  options.nbx = options.nby = std::numeric_limits<int>::max();
  const CImg<double> finest = super_resolve(scene.low, scene.guide, options);
  if (finest.size() != coarsest.size() ||
      std::memcmp(finest.data(), coarsest.data(),
                  coarsest.size() * sizeof(double)) != 0) {
    why = "the finer grid changed the result";
  }
  return why.empty();
}

bool same_bits(const CImg<double>& a, const CImg<double>& b) {
  return a.is_sameXYZC(b) &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A thread count no machine can run once asked the runtime for a team of
// that size, which ended the process. The grid is still chosen from the
// count asked for, so the result is that of the same grid on a few threads.
bool thread_counts_no_machine_can_run(std::string& why) {
  struct huge_count_case {
    int width, height, block_size_hint, threads;
    int grid_x, grid_y;  // the grid that count chooses, fitted to the image
  };
  const huge_count_case cases[] = {
      {5, 4, 1, 100000, 5, 4},
      {5, 4, 1, std::numeric_limits<int>::max(), 5, 4},
      {60, 60, 30, 1000000, 4, 4},
  };
  for (const huge_count_case& c : cases) {
    const synthetic_scene scene = make_synthetic_scene(c.width, c.height, 2, 2, 1);
    super_resolve_options options;
    options.max_iterations = 4;
    options.num_threads = 3;
    options.block_size_hint = c.block_size_hint;
    options.nbx = c.grid_x;
    options.nby = c.grid_y;
    const CImg<double> expected = super_resolve(scene.low, scene.guide, options);
    options.num_threads = c.threads;
    options.nbx = options.nby = 0;
    const CImg<double> result = super_resolve(scene.low, scene.guide, options);
    if (!same_bits(result, expected)) {
      why += " " + std::to_string(c.threads) + " threads changed the result;";
    }
    // What the call leaves as the default must be startable too.
    if (omp_get_max_threads() >= c.threads) {
      why += " the default was left at " + std::to_string(omp_get_max_threads());
    }
  }
  return why.empty();
}

// On one block the count goes to the solver library, which takes INT_MAX.
bool int_max_threads_on_one_block(std::string& why) {
  const synthetic_scene scene = make_synthetic_scene(4, 3, 3, 1, 1);
  super_resolve_options options;
  options.num_threads = std::numeric_limits<int>::max();
  options.block_size_hint = 0;
  options.max_iterations = 2;
  options.debug_progress = true;
  testing::internal::CaptureStdout();
  const CImg<double> result = super_resolve(scene.low, scene.guide, options);
  const std::string report = testing::internal::GetCapturedStdout();
  if (!has_shape(result, scene.low, scene.guide)) why = "result of the wrong shape";
  const std::string given = "Threads " + std::to_string(options.num_threads);
  std::size_t lines = 0;
  for (std::size_t at = report.find("\nThreads"); at != std::string::npos;
       at = report.find("\nThreads", at + 1)) {
    std::string line = report.substr(at + 1, report.find('\n', at + 1) - at - 1);
    line.erase(std::unique(line.begin(), line.end(),
                           [](char a, char b) { return a == ' ' && b == ' '; }),
               line.end());
    if (line.rfind(given, 0) == 0) ++lines;
  }
  if (lines != 2) why += " " + std::to_string(lines) + " solves were given INT_MAX threads";
  return why.empty();
}

// Warnings written from several threads at once stay whole.
bool warnings_of_several_threads(std::string& why) {
  const synthetic_scene scene = make_synthetic_scene(4, 4, 2, 1, 1);
  CImg<double> high(8, 8, TARVEK_MAX_NZ + 1, 1);
  cimg_forXYZ(high, x, y, k) high(x, y, k) = scene.guide(x, y) + k;
  super_resolve_options options;
  options.num_threads = 4;
  options.block_size_hint = 1;
  options.nbx = 4;
  options.nby = 4;
  options.block_mode = 2;
  options.max_iterations = 1;
  testing::internal::CaptureStderr();
  super_resolve(scene.low, high, options);
  const std::string text = testing::internal::GetCapturedStderr();

  const std::string line = limit_warning_line();
  int whole = 0, started = 0;
  for (std::size_t at = text.find("Warning"); at != std::string::npos;
       at = text.find("Warning", at + 1)) {
    ++started;
    if (text.compare(at, line.size() + 1, line + "\n") == 0) ++whole;
  }
  // 16 blocks of 1 x 1 low pixels owned, cropped with a margin of one: 4
  // corner blocks of 2 x 2, 8 border blocks of 2 x 3 and 4 inner of 3 x 3,
  // each with (2 w + 1) (2 h + 1) corners.
  const int expected = 4 * 25 + 8 * 35 + 4 * 49;
  if (whole != expected || started != expected) {
    why = std::to_string(whole) + " whole warnings of " +
          std::to_string(started) + ", expected " + std::to_string(expected);
  }
  return why.empty();
}

const std::vector<bad_input_case>& bad_input_cases() {
  static const std::vector<bad_input_case> cases = {
      {"NaNAndZeroInATwoInstanceGuide", nan_and_zero_in_a_two_instance_guide},
      {"SubnormalData", subnormal_data},
      {"NaNAsTheFirstGuideValue", nan_as_the_first_guide_value},
      {"OneInfinity", one_infinity},
      {"RangeThatOverflows", range_that_overflows},
      {"ValuesAtTheLargestMagnitude", values_at_the_largest_magnitude},
      {"ValuesBeyondTheLargestMagnitude", values_beyond_the_largest_magnitude},
      {"TinyValuesAtTheLimit", tiny_values_at_the_limit},
      {"TinyValuesBelowTheLimit", tiny_values_below_the_limit},
      {"ZeroBesideSubnormalGuideValues", zero_beside_subnormal_guide_values},
      {"QuietStopOnTheGrid", quiet_stop_on_the_grid},
      {"GridFinerThanTheImage", grid_finer_than_the_image},
      {"WarningsOfSeveralThreads", warnings_of_several_threads},
      {"ThreadCountsNoMachineCanRun", thread_counts_no_machine_can_run},
      {"IntMaxThreadsOnOneBlock", int_max_threads_on_one_block},
  };
  return cases;
}

void run_in_child(const bad_input_case& c) {
  std::string why;
  if (c.check(why)) std::exit(0);
  std::cerr << c.name << ": " << why << std::endl;
  std::exit(1);
}

class BadInputs : public testing::TestWithParam<bad_input_case> {};

TEST_P(BadInputs, RunToTheEndWithASoundAnswer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_in_child(GetParam()), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    , BadInputs, testing::ValuesIn(bad_input_cases()),
    [](const testing::TestParamInfo<bad_input_case>& info) {
      return std::string(info.param.name);
    });

}  // namespace

namespace {

struct infinity_case {
  const char* name;
  bool in_guide;  // else in the low image
  double value;
  bool grid;
  int guide_depth;
};
void PrintTo(const infinity_case& c, std::ostream* out) { *out << c.name; }

class InfinityIsMissing : public testing::TestWithParam<infinity_case> {
 protected:
  void SetUp() override { saved_threads_ = omp_get_max_threads(); }
  void TearDown() override { omp_set_num_threads(saved_threads_); }

 private:
  int saved_threads_ = 1;
};

TEST_P(InfinityIsMissing, GivesTheBitsOfANaNInItsPlace) {
  const infinity_case& c = GetParam();
  const synthetic_scene scene = make_synthetic_scene(6, 5, 2, 3, 2);
  CImg<double> high(scene.guide.width(), scene.guide.height(), c.guide_depth,
                    scene.guide.spectrum());
  cimg_forXYZC(high, x, y, k, b) high(x, y, k, b) = scene.guide(x, y, 0, b) - 40.0 * k;
  CImg<double> low = scene.low;
  super_resolve_options options;
  options.num_threads = c.grid ? 3 : 1;
  options.block_size_hint = 2;

  CImg<double>& target = c.in_guide ? high : low;
  const int x = c.in_guide ? 7 : 3, y = c.in_guide ? 4 : 2;
  target(x, y, 0, 1) = c.value;
  target(0, 0, 0, 0) = c.value;  // first of all, where the extremes start
  const CImg<double> with_infinity = super_resolve(low, high, options);
  target(x, y, 0, 1) = kNaN;
  target(0, 0, 0, 0) = kNaN;
  const CImg<double> with_nan = super_resolve(low, high, options);

  EXPECT_TRUE(same_bits(with_infinity, with_nan));
  EXPECT_LT(count_nan(with_nan), with_nan.size() / 4);
}

INSTANTIATE_TEST_SUITE_P(
    GuideAndLowImage, InfinityIsMissing,
    testing::Values(
        infinity_case{"PlusInGuide", true, kInf, false, 1},
        infinity_case{"MinusInGuide", true, -kInf, false, 1},
        infinity_case{"PlusInLow", false, kInf, false, 1},
        infinity_case{"MinusInLow", false, -kInf, false, 1},
        infinity_case{"PlusInGuideOnTheGrid", true, kInf, true, 1},
        infinity_case{"MinusInLowOnTheGrid", false, -kInf, true, 1},
        infinity_case{"PlusInATwoInstanceGuide", true, kInf, false, 2},
        infinity_case{"MinusInATwoInstanceGuideOnTheGrid", true, -kInf, true, 2}),
    [](const testing::TestParamInfo<infinity_case>& info) {
      return std::string(info.param.name);
    });

TEST(MissingValues, WithoutAnyFiniteValueFailFollowingThrowOnError) {
  const CImg<double> low(2, 2, 1, 1, kNaN);
  CImg<double> high(4, 4, 1, 2, kInf);
  high(1, 1, 0, 1) = -kInf;
  std::vector<int> percents;
  super_resolve_options options;
  options.progress_callback = [&](int percent, double) {
    percents.push_back(percent);
    return true;
  };
  EXPECT_THROW(super_resolve(low, high, options), super_resolution_exception);
  options.throw_on_error = false;
  EXPECT_TRUE(super_resolve(low, high, options).is_empty());
  EXPECT_TRUE(percents.empty());
}

TEST(MissingValues, BesideEqualFiniteValuesGetThatValueLikeEveryOutput) {
  CImg<double> low(2, 2, 1, 1, 7.5), high(4, 4, 1, 1, 7.5);
  low(0, 0) = kNaN;
  high(0, 0) = kInf;
  high(3, 2) = kNaN;
  const CImg<double> result = super_resolve(low, high, super_resolve_options());
  ASSERT_TRUE(has_shape(result, low, high));
  cimg_for(result, p, const double) ASSERT_EQ(*p, 7.5);
}

}  // namespace
