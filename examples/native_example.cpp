// Super-resolves a built-in synthetic scene through the native entry and
// reports how close the result comes to the scene's truth.
//
//   native_example [--ratio-transfer-only] [--factor 2|3] [--threads N]
//                  [--size WIDTH HEIGHT]
//
// --ratio-transfer-only runs the reduced pipeline (block_mode 1), which needs
// no solver; the default is the full pipeline.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "synthetic_scene.h"
#include "tarvek.h"

namespace {

// Parses the command line into one settings struct, builds a scene from it, times a single
// super_resolve call and prints figures on the outcome. Parsing must succeed before the scene is
// built, since the sizes and factor go straight into it. The scene then serves twice: its low
// image and guide are the input, while its truth and low image are what the error measures compare
// the result with. Bad usage exits with 2, an exception from the solve with 1.
struct example_settings {
  bool ratio_transfer_only = false;
  int factor = 3;
  int threads = 0;
  int width = 60;
  int height = 40;
};

// Accepts only text that is a whole decimal number from 1 to 100000, so "12x", "" and "0" fail. A
// number too big for long is clamped by strtol and then fails the range test. On failure value
// keeps its old content.
bool parse_int(const char* text, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < 1 || parsed > 100000) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool parse_settings(int argc, char** argv, example_settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value matches no branch below and ends in the final else, as an
    // unknown option does.
    const bool has_value = i + 1 < argc;
    if (arg == "--ratio-transfer-only") {
      settings.ratio_transfer_only = true;
    } else if (arg == "--factor" && has_value) {
      if (!parse_int(argv[++i], settings.factor)) return false;
      if (settings.factor != 2 && settings.factor != 3) return false;
    } else if (arg == "--threads" && has_value) {
      if (!parse_int(argv[++i], settings.threads)) return false;
    } else if (arg == "--size" && i + 2 < argc) {
      if (!parse_int(argv[++i], settings.width)) return false;
      if (!parse_int(argv[++i], settings.height)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Walks both images as flat arrays, all bands together, so b needs at least as many values as a.
// An empty a gives NaN.
double rms_error(const cimg_library::CImg<double>& a,
                 const cimg_library::CImg<double>& b) {
  double sum = 0.0;
  for (std::size_t n = 0; n < a.size(); ++n) sum += (a[n] - b[n]) * (a[n] - b[n]);
  return std::sqrt(sum / a.size());
}

// The largest difference between a group's mean and its low-resolution pixel.
double worst_group_mean_error(const cimg_library::CImg<double>& result,
                              const cimg_library::CImg<double>& low,
                              int factor) {
  double worst = 0.0;
  cimg_forXYZC(low, i, j, z, c) {
    double sum = 0.0;
    for (int b = 0; b < factor; ++b) {
      // With factor 3, low pixel (2, 1) averages columns 6 to 8 and rows 3 to 5 of the result.
      for (int a = 0; a < factor; ++a) sum += result(factor * i + a, factor * j + b, z, c);
    }
    const double error = std::fabs(sum / (factor * factor) - low(i, j, z, c));
    // std::max(worst, NaN) would return worst and hide the NaN, so it is returned at once.
    if (std::isnan(error)) return error;
    worst = std::max(worst, error);
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  example_settings settings;
  if (!parse_settings(argc, argv, settings)) {
    std::cerr << "usage: native_example [--ratio-transfer-only] [--factor 2|3]"
                 " [--threads N] [--size WIDTH HEIGHT]\n";
    return 2;
  }
  const synthetic_scene scene =
      make_synthetic_scene(settings.width, settings.height, settings.factor);

  super_resolve_options options;
  // 0 can only mean that --threads was not given, because parse_int rejects it.
  if (settings.threads == 0) settings.threads = omp_get_max_threads();
  options.num_threads = settings.threads;
  options.block_mode = settings.ratio_transfer_only ? 1 : 0;
  int last_percent = 0;
  options.progress_callback = [&last_percent](int percent, double) {
    last_percent = percent;
    return true;
  };

  std::cout << "low image   " << scene.low.width() << " x " << scene.low.height()
            << ", " << scene.low.spectrum() << " bands\n"
            << "guide       " << scene.guide.width() << " x " << scene.guide.height()
            << ", " << scene.guide.spectrum() << " bands\n"
            << "factor      " << settings.factor << "\n"
            << "threads     " << settings.threads << "\n"
            << "pipeline    " << (settings.ratio_transfer_only ? "ratio transfer only" : "full")
            << std::endl;

  cimg_library::CImg<double> result;
  const auto start = std::chrono::steady_clock::now();
  try {
    result = super_resolve(scene.low, scene.guide, options);
  } catch (const std::exception& e) {
    std::cerr << "super_resolve failed: " << e.what() << "\n";
    return 1;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  // The baseline for the error: interpolation type 1 repeats the nearest pixel, and -100 keeps
  // depth and bands at 100 percent of their size.
  const cimg_library::CImg<double> replicated =
      scene.low.get_resize(scene.truth.width(), scene.truth.height(), -100, -100, 1);
  std::cout << "result      " << result.width() << " x " << result.height() << ", "
            << result.spectrum() << " bands\n"
            << "time        " << elapsed.count() << " s\n"
            << "progress    " << last_percent << " %\n"
            << "rms error   " << rms_error(result, scene.truth)
            << " (pixel replication: " << rms_error(replicated, scene.truth) << ")\n"
            << "group means off by at most "
            << worst_group_mean_error(result, scene.low, settings.factor) << "\n";
  return 0;
}
