// Measures how the fit depends on the units of the data: every scene is
// multiplied by 2^k, super-resolved, scaled back and compared with its
// truth, for many k.
//
// A power of two changes no bit of a value's mantissa, so an engine free of
// absolute constants would give every k the fit of k = 0. Each share printed
// is RMS(result - truth 2^k) / 2^k over the RMS at k = 0. Rows are keyed by
// the binary exponent e of the largest finite input magnitude (std::frexp:
// x = m 2^e, m in [0.5, 1)), so k differs between scenes whose own
// exponents differ.
//
// Every block is solved on one thread, so every number repeats bit for bit.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "block_grid.h"
#include "synthetic_scene.h"
#include "tarvek.h"

namespace {

using cimg_library::CImg;
using super_resolution_details::block_grid;
using super_resolution_details::choose_block_grid;

constexpr int kGridThreads = 3;
// Small enough that the scenes below are cut into several blocks.
constexpr int kGridBlockSizeHint = 8;
// Changes of units that keep every binary exponent: the spread they give is
// how much the solve moves when nothing meaningful changes.
const double kSpreadFactors[] = {0.9, 1.0 + 0x1p-20, 1.1};
// Rows closer than this in every column count as one plateau.
constexpr double kPlateauStep = 0.005;

struct scene_case {
  std::string name;
  synthetic_scene data;
  int exponent;  // of the largest finite magnitude of low and guide
};

struct run_path {
  const char* name;
  int num_threads;
};

const run_path kPaths[] = {{"1", 1}, {"g", kGridThreads}};

// One column of the table: a scene at one factor on one path.
struct column {
  const scene_case* scene;
  int factor;
  run_path path;
  double rms_at_own_scale;
  double no_fit_share;
  double spread_worst;  // the largest share under kSpreadFactors
};

struct measurement {
  bool refused;
  double share;
  bool equals_no_fit;  // bit for bit, at the same scale
};

// Both are infinite when a run was refused or its share is not finite.
struct row_summary {
  double geometric_mean;
  double worst;
};

struct tool_settings {
  std::vector<int> exponents;
  double tolerance = 0.025;
  int jobs = 4;  // engine runs at a time
  std::vector<int> report_exponents;
};

// ------------------------------------------------------------- the scenes

int largest_magnitude_exponent(const CImg<double>& a, const CImg<double>& b) {
  double largest = 0.0;
  for (const CImg<double>* image : {&a, &b}) {
    for (const double v : *image) {
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
    }
  }
  int exponent = 0;
  std::frexp(largest, &exponent);
  return exponent;
}

scene_case make_case(const std::string& name, synthetic_scene data) {
  const int exponent = largest_magnitude_exponent(data.low, data.guide);
  return {name, std::move(data), exponent};
}

synthetic_scene shifted(synthetic_scene scene, double offset) {
  scene.truth += offset;
  scene.guide += offset;
  scene.low += offset;
  return scene;
}

// Two positive scenes of different size, bands and seed; one that straddles
// zero, which the engine lifts into positive values first; and one on a
// large offset, whose detail is small beside its largest magnitude.
std::vector<scene_case> make_scenes(int factor) {
  std::vector<scene_case> scenes;
  scenes.push_back(
      make_case("A", make_synthetic_scene(20, 20, factor, 4, 2, 1)));
  scenes.push_back(
      make_case("B", make_synthetic_scene(26, 18, factor, 3, 3, 7)));
  scenes.push_back(make_case(
      "C", shifted(make_synthetic_scene(20, 20, factor, 4, 2, 5), -110.0)));
  scenes.push_back(make_case(
      "D", shifted(make_synthetic_scene(20, 20, factor, 4, 2, 3), 1000.0)));
  return scenes;
}

// ------------------------------------------------------------ measurement

CImg<double> multiplied(const CImg<double>& image, double factor) {
  CImg<double> copy(image);
  for (double& v : copy) v *= factor;
  return copy;
}

super_resolve_options options_for(const run_path& path, int max_iterations) {
  super_resolve_options options;
  options.num_threads = path.num_threads;
  options.block_size_hint = kGridBlockSizeHint;
  options.max_iterations = max_iterations;
  options.throw_on_error = false;
  return options;
}

// Input beyond the engine's magnitude limits gives an empty image.
CImg<double> run(const synthetic_scene& scene, double factor,
                 const run_path& path, int max_iterations) {
  return super_resolve(multiplied(scene.low, factor),
                       multiplied(scene.guide, factor),
                       options_for(path, max_iterations));
}

CImg<double> fit(const synthetic_scene& scene, double factor,
                 const run_path& path) {
  return run(scene, factor, path, super_resolve_options().max_iterations);
}

// RMS(result - truth factor) / factor.
double rms_against_truth(const CImg<double>& result, const CImg<double>& truth,
                         double factor) {
  double sum = 0.0;
  for (unsigned long i = 0; i < truth.size(); ++i) {
    const double error = (result[i] - truth[i] * factor) / factor;
    sum += error * error;
  }
  return std::sqrt(sum / truth.size());
}

bool same_bits(const CImg<double>& a, const CImg<double>& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

measurement measure(const column& c, int exponent) {
  const double factor = std::ldexp(1.0, exponent - c.scene->exponent);
  const CImg<double> fitted = fit(c.scene->data, factor, c.path);
  if (fitted.is_empty()) return {true, 0.0, false};
  const CImg<double> unfitted = run(c.scene->data, factor, c.path, 0);
  const double rms = rms_against_truth(fitted, c.scene->data.truth, factor);
  return {false, rms / c.rms_at_own_scale, same_bits(fitted, unfitted)};
}

double spread_worst(const column& c) {
  const synthetic_scene& data = c.scene->data;
  double worst = 1.0;
  for (const double factor : kSpreadFactors) {
    const int exponent = largest_magnitude_exponent(
        multiplied(data.low, factor), multiplied(data.guide, factor));
    if (exponent != c.scene->exponent) continue;
    const double rms =
        rms_against_truth(fit(data, factor, c.path), data.truth, factor);
    worst = std::max(worst, rms / c.rms_at_own_scale);
  }
  return worst;
}

std::vector<column> make_columns(const std::vector<scene_case>& scenes,
                                 int factor) {
  std::vector<column> columns;
  for (const scene_case& scene : scenes) {
    for (const run_path& path : kPaths) {
      column c{&scene, factor, path, 0.0, 0.0, 0.0};
      c.rms_at_own_scale =
          rms_against_truth(fit(scene.data, 1.0, path), scene.data.truth, 1.0);
      c.no_fit_share = rms_against_truth(run(scene.data, 1.0, path, 0),
                                         scene.data.truth, 1.0) /
                       c.rms_at_own_scale;
      columns.push_back(c);
    }
  }
  return columns;
}

// ---------------------------------------------------------------- summary

row_summary summarise(const std::vector<measurement>& row) {
  const double infinity = std::numeric_limits<double>::infinity();
  double log_sum = 0.0, worst = 0.0;
  for (const measurement& m : row) {
    if (m.refused || !std::isfinite(m.share)) return {infinity, infinity};
    log_sum += std::log(m.share);
    worst = std::max(worst, m.share);
  }
  return {std::exp(log_sum / row.size()), worst};
}

// The widest run of consecutive rows that all pass, around the rows of the
// scenes' own exponents; false when one of those fails.
template <typename Passes>
bool band_around(const std::vector<int>& exponents, int own_lo, int own_hi,
                 Passes passes, size_t& lo, size_t& hi) {
  bool found = false;
  for (size_t i = 0; i < exponents.size(); ++i) {
    if (exponents[i] < own_lo || exponents[i] > own_hi) continue;
    if (!passes(i)) return false;
    if (!found) lo = i;
    hi = i;
    found = true;
  }
  if (!found) return false;
  while (lo > 0 && passes(lo - 1)) --lo;
  while (hi + 1 < exponents.size() && passes(hi + 1)) ++hi;
  return true;
}

void print_band(const char* name, const std::vector<int>& exponents, bool found,
                size_t lo, size_t hi) {
  if (!found) {
    std::printf("  %s: none (a row of an own exponent fails)\n", name);
    return;
  }
  std::printf("  %s: e = %d .. %d (largest magnitude %.2e to %.2e)", name,
              exponents[lo], exponents[hi], std::ldexp(1.0, exponents[lo] - 1),
              std::ldexp(1.0, exponents[hi]));
  if (lo > 0) std::printf("; fails at %d", exponents[lo - 1]);
  if (hi + 1 < exponents.size()) std::printf(", at %d", exponents[hi + 1]);
  std::printf("\n");
}

// The widest run of passing rows in which every share stays within
// kPlateauStep of the row before: there the fit does not depend on the units.
template <typename Passes>
void print_plateau(const std::vector<int>& exponents,
                   const std::vector<std::vector<measurement>>& rows,
                   Passes passes) {
  const auto flat = [&](size_t i) {
    if (!passes(i) || !passes(i - 1)) return false;
    for (size_t c = 0; c < rows[i].size(); ++c) {
      const measurement &a = rows[i - 1][c], &b = rows[i][c];
      if (a.refused || b.refused ||
          !(std::fabs(a.share - b.share) <= kPlateauStep)) {
        return false;
      }
    }
    return true;
  };
  size_t best_lo = 0, best_hi = 0, lo = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    if (!flat(i)) lo = i;
    if (exponents[i] - exponents[lo] >
        exponents[best_hi] - exponents[best_lo]) {
      best_lo = lo;
      best_hi = i;
    }
  }
  std::printf(
      "  plateau (every share within %.3f of the row before): e = %d .. %d;\n"
      "  a target inside it, far from both ends: e = %d\n",
      kPlateauStep, exponents[best_lo], exponents[best_hi],
      (exponents[best_lo] + exponents[best_hi]) / 2);
}

void print_analysis(const std::vector<int>& exponents,
                    const std::vector<std::vector<measurement>>& rows,
                    const std::vector<column>& columns, double tolerance) {
  std::vector<row_summary> summaries;
  for (const auto& row : rows) summaries.push_back(summarise(row));
  double spread_limit = 1.0 + tolerance;
  int own_lo = columns.front().scene->exponent, own_hi = own_lo;
  for (const column& c : columns) {
    spread_limit = std::max(spread_limit, c.spread_worst);
    own_lo = std::min(own_lo, c.scene->exponent);
    own_hi = std::max(own_hi, c.scene->exponent);
  }
  std::printf(
      "\nown exponents %d .. %d; bands and plateau run over the measured "
      "rows.\n"
      "A row passes when no share exceeds %.3f (the worst spread entry) and\n"
      "the geometric mean of its shares is\n",
      own_lo, own_hi, spread_limit);
  const auto same_fit = [&](size_t i) {
    return summaries[i].worst <= spread_limit &&
           std::fabs(summaries[i].geometric_mean - 1.0) <= tolerance;
  };
  const auto never_worse = [&](size_t i) {
    return summaries[i].worst <= spread_limit &&
           summaries[i].geometric_mean <= 1.0 + tolerance;
  };
  size_t lo = 0, hi = 0;
  char name[80];
  std::snprintf(name, sizeof name, "within %.3f of 1 (same fit)", tolerance);
  bool found = band_around(exponents, own_lo, own_hi, same_fit, lo, hi);
  print_band(name, exponents, found, lo, hi);
  std::snprintf(name, sizeof name, "at most %.3f (never worse)",
                1.0 + tolerance);
  found = band_around(exponents, own_lo, own_hi, never_worse, lo, hi);
  print_band(name, exponents, found, lo, hi);
  print_plateau(exponents, rows, never_worse);
}

// ----------------------------------------------------------------- output

std::string column_name(const column& c) {
  return c.scene->name + std::to_string(c.factor) + "." + c.path.name;
}

void print_scenes(const std::vector<scene_case>& scenes, int factor) {
  for (const scene_case& s : scenes) {
    const CImg<double>& low = s.data.low;
    const block_grid grid = choose_block_grid(
        low.width(), low.height(), kGridThreads, kGridBlockSizeHint, 0, 0);
    std::printf(
        "  %s%d: low %dx%d, %d bands, guide %d bands, values %.1f to %.1f, "
        "own e = %d, grid %dx%d\n",
        s.name.c_str(), factor, low.width(), low.height(), low.spectrum(),
        s.data.guide.spectrum(), std::min(s.data.guide.min(), low.min()),
        std::max(s.data.guide.max(), low.max()), s.exponent, grid.nbx,
        grid.nby);
  }
}

void print_header(const std::vector<column>& columns) {
  std::printf("\n%5s %9s", "e", "2^(e-1)");
  for (const column& c : columns) std::printf(" %6s ", column_name(c).c_str());
  std::printf(" %6s %6s\n", "gmean", "worst");
}

void print_reference_rows(const std::vector<column>& columns) {
  std::printf("%15s", "RMS at k=0");
  for (const column& c : columns) std::printf(" %6.3f ", c.rms_at_own_scale);
  std::printf("\n%15s", "no fit, k=0");
  for (const column& c : columns) std::printf(" %6.3f ", c.no_fit_share);
  std::printf("\n%15s", "spread, k=0");
  for (const column& c : columns) std::printf(" %6.3f ", c.spread_worst);
  std::printf("\n");
}

void print_row(int exponent, const std::vector<measurement>& row) {
  std::printf("%5d %9.2e", exponent, std::ldexp(1.0, exponent - 1));
  for (const measurement& m : row) {
    if (m.refused) {
      std::printf(" %6s ", "refuse");
    } else {
      std::printf(" %6.3f%c", m.share, m.equals_no_fit ? '=' : ' ');
    }
  }
  const row_summary s = summarise(row);
  std::printf(" %6.3f %6.3f\n", s.geometric_mean, s.worst);
}

void run_table(const tool_settings& settings) {
  std::vector<std::vector<scene_case>> scenes;
  std::vector<column> columns;
  std::printf(
      "scenes (paths: 1 = one block, g = grid on %d threads, "
      "block_size_hint %d):\n",
      kGridThreads, kGridBlockSizeHint);
  for (int factor : {2, 3}) scenes.push_back(make_scenes(factor));
  for (size_t f = 0; f < scenes.size(); ++f) {
    const int factor = static_cast<int>(f) + 2;
    print_scenes(scenes[f], factor);
    const std::vector<column> more = make_columns(scenes[f], factor);
    columns.insert(columns.end(), more.begin(), more.end());
  }
  // Runs of the engine side by side: a grid run then solves its blocks one
  // after another on its own thread, with the same result, since every
  // block is solved on one thread anyway.
  const int width = static_cast<int>(columns.size());
  const int rows_count = static_cast<int>(settings.exponents.size());
  const int spread_cells = width;
  const int cells = spread_cells + rows_count * width;
  std::vector<measurement> table(rows_count * width);
  int done = 0;
#pragma omp parallel for schedule(dynamic, 1) num_threads(settings.jobs)
  for (int cell = 0; cell < cells; ++cell) {
    if (cell < spread_cells) {
      columns[cell].spread_worst = spread_worst(columns[cell]);
    } else {
      const int i = cell - spread_cells;
      table[i] = measure(columns[i % width], settings.exponents[i / width]);
    }
#pragma omp critical
    std::fprintf(stderr, "\r%d of %d", ++done, cells);
  }
  std::fprintf(stderr, "\n");

  std::printf(
      "\nshare = RMS(result - truth 2^k) / 2^k over the RMS at k = 0; '=' "
      "marks a result\nequal bit for bit to a run with max_iterations 0 at "
      "the same scale; spread = the\nworst share under the factors 0.9, "
      "1 + 2^-20 and 1.1, which keep the exponent\n");
  print_header(columns);
  print_reference_rows(columns);
  std::vector<std::vector<measurement>> rows;
  for (int r = 0; r < rows_count; ++r) {
    rows.emplace_back(table.begin() + r * width,
                      table.begin() + (r + 1) * width);
    print_row(settings.exponents[r], rows.back());
  }
  print_analysis(settings.exponents, rows, columns, settings.tolerance);
}

// The solver's own table and reports for one small block at each exponent.
void run_reports(const std::vector<int>& exponents) {
  const scene_case scene =
      make_case("A", make_synthetic_scene(8, 8, 2, 4, 2, 1));
  const run_path one_block = kPaths[0];
  const double own_rms =
      rms_against_truth(fit(scene.data, 1.0, one_block), scene.data.truth, 1.0);
  for (int exponent : exponents) {
    const double factor = std::ldexp(1.0, exponent - scene.exponent);
    std::printf("\n======== e = %d (k = %d): low 8x8, factor 2, one block\n",
                exponent, exponent - scene.exponent);
    std::fflush(stdout);
    super_resolve_options options =
        options_for(one_block, super_resolve_options().max_iterations);
    options.debug_progress = true;
    const CImg<double> result =
        super_resolve(multiplied(scene.data.low, factor),
                      multiplied(scene.data.guide, factor), options);
    if (result.is_empty()) {
      std::printf("======== refused\n");
      continue;
    }
    std::printf("======== share %.4f\n",
                rms_against_truth(result, scene.data.truth, factor) / own_rms);
  }
}

// --------------------------------------------------------------- settings

// Step 1 where the fit of the engine of this tool's first use changed with
// the exponent, coarse elsewhere; largest magnitudes from about 1e-300 to
// 1e306.
std::vector<int> default_exponents() {
  std::vector<int> exponents = {-996, -700, -400, -200, -100, -60, -40, -36};
  for (int e = -34; e <= -26; ++e) exponents.push_back(e);
  for (int e = -24; e <= -10; e += 2) exponents.push_back(e);
  for (int e = -8; e <= 12; ++e) exponents.push_back(e);
  for (int e : {14, 16, 20, 24, 32, 40, 44}) exponents.push_back(e);
  for (int e = 46; e <= 60; ++e) exponents.push_back(e);
  for (int e : {64, 72, 80, 100, 150, 200, 300, 400, 480, 496}) {
    exponents.push_back(e);
  }
  for (int e = 500; e <= 512; ++e) exponents.push_back(e);
  for (int e : {520, 600, 800, 1016}) exponents.push_back(e);
  return exponents;
}

std::vector<int> quick_exponents() {
  return {-996, -300, -40, -30, -20, -12, -6, -3,  0,   4,   8,
          12,   24,   32,  48,  54,  56,  64, 300, 504, 512, 1016};
}

void print_usage() {
  std::printf(
      "usage: fit_against_scale [options]\n"
      "  --quick               a short list of exponents\n"
      "  --exponents LIST      the exponents e to measure, e.g. -20:8:2,47,48\n"
      "                        (items E, A:B or A:B:STEP)\n"
      "  --tolerance T         the bands' distance of the geometric mean\n"
      "                        from 1 (default 0.025)\n"
      "  --jobs N              engine runs at a time (default 4)\n"
      "  --solver-reports LIST the solver's reports for one small block at\n"
      "                        these exponents, instead of the table\n");
}

std::vector<int> parse_exponents(const char* text) {
  std::vector<int> values;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    int first = 0, last = 0, step = 1;
    const int fields =
        std::sscanf(item.c_str(), "%d:%d:%d", &first, &last, &step);
    if (fields < 1 || step < 1) {
      std::fprintf(stderr, "not an exponent or range: '%s'\n", item.c_str());
      std::exit(2);
    }
    if (fields == 1) last = first;
    for (int e = first; e <= last; e += step) values.push_back(e);
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  if (values.empty()) {
    std::fprintf(stderr, "no exponent in '%s'\n", text);
    std::exit(2);
  }
  return values;
}

const char* value_after(int& i, int argc, char** argv) {
  if (i + 1 >= argc) {
    std::fprintf(stderr, "%s needs a value\n", argv[i]);
    std::exit(2);
  }
  return argv[++i];
}

tool_settings parse_arguments(int argc, char** argv) {
  tool_settings settings;
  settings.exponents = default_exponents();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      settings.exponents = quick_exponents();
    } else if (arg == "--exponents") {
      settings.exponents = parse_exponents(value_after(i, argc, argv));
    } else if (arg == "--tolerance") {
      settings.tolerance = std::atof(value_after(i, argc, argv));
    } else if (arg == "--jobs") {
      settings.jobs = std::max(1, std::atoi(value_after(i, argc, argv)));
    } else if (arg == "--solver-reports") {
      settings.report_exponents = parse_exponents(value_after(i, argc, argv));
    } else {
      print_usage();
      std::exit(arg == "--help" || arg == "-h" ? 0 : 2);
    }
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  const tool_settings settings = parse_arguments(argc, argv);
  try {
    if (!settings.report_exponents.empty()) {
      run_reports(settings.report_exponents);
    } else {
      run_table(settings);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
