// libFuzzer target over super_resolve(): small image pairs of every shape
// the contract allows, with missing, tiny and huge values (up to and just
// beyond the largest magnitude the engine takes, and the smallest that the
// largest of them may be, 1e-300), under every block mode,
// thread count (also 0, -1 and counts no machine can run), grid and stop
// answer.
//
// Only super_resolution_exception may leave super_resolve(), and only with
// throw_on_error set, after a stop answer or for an input the engine
// refuses; the image library's exception only for an empty image. A run that
// heard no stop answer returns a result of the run's shape, each of whose
// groups averages back to its low pixel, or, with throw_on_error off, an
// empty image for a refused input. A run whose callback says stop from one
// percentage on returns an empty image, and the callback is not called after
// its second stop answer. Input beyond the largest magnitude, or
// whose largest magnitude lies below the smallest one taken (in both cases
// when its finite values are not all equal), is refused before any report.
// Anything else ends the run, and the sanitizers report the rest.
//
// The input is read byte by byte (a byte past the end reads as 0): the
// shape and options below, in this order, then every low value and every
// guide value in memory order. tests/fuzz/write_seeds.py writes inputs of
// this form.
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "input_magnitude_limit.h"
#include "tarvek.h"

namespace {

using cimg_library::CImg;
using super_resolution_details::largest_input_magnitude;
using super_resolution_details::smallest_largest_magnitude;

class fuzz_input {
 public:
  fuzz_input(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  int byte() { return position_ < size_ ? data_[position_++] : 0; }
  int below(int n) { return byte() % n; }
  template <typename T, std::size_t N>
  T one_of(const T (&choices)[N]) {
    return choices[below(static_cast<int>(N))];
  }

  // A byte below 32 picks a special value; any other starts an ordinary
  // value of two bytes, from -100 up in steps of 1/256.
  double value() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double largest = std::numeric_limits<double>::max();
    constexpr double limit = largest_input_magnitude;
    static const double special[32] = {
        0.0,      1.0,       -1.0,    std::numeric_limits<double>::quiet_NaN(),
        inf,      -inf,      -0.0,    5e-323,
        1e-322,   std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(),
        // The smallest largest magnitude taken: input of only the tiny
        // values before it is refused.
        smallest_largest_magnitude,
        1.1e308,  -1.1e308,  largest, -largest,
        1e300,    -1e300,    1e154,   2.0,
        0.5,      1000.0,    -1000.0, 7.5,
        // Around the limit, from both sides: taken up to it, refused beyond.
        limit,    -limit,
        std::nextafter(limit, 0.0),  -std::nextafter(limit, 0.0),
        std::nextafter(limit, inf),  -std::nextafter(limit, inf),
        0.5 * limit, -0.5 * limit};
    const int first = byte();
    if (first < 32) return special[first];
    return ((first - 32) * 256 + byte()) / 256.0 - 100.0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

void fail_unless(bool condition) {
  if (!condition) std::abort();
}

// What the engine sees of the input values before it solves: whether it
// refuses them, and the shift it solves them with.
struct input_values {
  bool has_finite = false;
  bool beyond_limit = false;  // a finite value of larger magnitude
  double largest_magnitude = 0;  // of the finite values
  double vmin = std::numeric_limits<double>::infinity();
  double vmax = -std::numeric_limits<double>::infinity();

  void add(const CImg<double>& image) {
    cimg_for(image, p, const double) {
      if (!std::isfinite(*p)) continue;
      has_finite = true;
      beyond_limit = beyond_limit || std::fabs(*p) > largest_input_magnitude;
      largest_magnitude = std::max(largest_magnitude, std::fabs(*p));
      vmin = std::min(vmin, *p);
      vmax = std::max(vmax, *p);
    }
  }
  // Finite values all too small for the engine's arithmetic.
  bool below_limit() const {
    return has_finite && largest_magnitude < smallest_largest_magnitude;
  }
  // The engine's shift of the data: the joint minimum lifted to 0.001 of
  // the joint range when it lies below that.
  double offset() const {
    return std::max(0.0, 0.001 * (vmax - vmin) - vmin);
  }
};

bool all_finite(const CImg<double>& high, int f, int i, int j) {
  for (int l = 0; l < high.spectrum(); ++l) {
    for (int k = 0; k < high.depth(); ++k) {
      for (int b = 0; b < f; ++b) {
        for (int a = 0; a < f; ++a) {
          if (!std::isfinite(high(f * i + a, f * j + b, k, l))) return false;
        }
      }
    }
  }
  return true;
}

// Whether the transfer-only pipeline can carry low pixel `v` to its group:
// the distances from v to the group's guide means, one per guide instance
// and band, formed on the shifted values as the engine forms them, spread.
// A group where they do not spread is NaN by design.
bool guide_distances_spread(double v, const CImg<double>& high, int f, int i,
                            int j, double offset) {
  double dmin = std::numeric_limits<double>::max(), dmax = -dmin;
  for (int k = 0; k < high.depth(); ++k) {
    for (int l = 0; l < high.spectrum(); ++l) {
      double sum = 0.0;
      for (int b = 0; b < f; ++b) {
        for (int a = 0; a < f; ++a) {
          const double g = high(f * i + a, f * j + b, k, l);
          sum += offset != 0 ? g + offset : g;
        }
      }
      const double mean = f == 3 ? sum / 9.0 : sum * 0.25;
      const double d = std::fabs((offset != 0 ? v + offset : v) - mean);
      if (d > dmax) dmax = d;
      if (d < dmin) dmin = d;
    }
  }
  return dmax > dmin;
}

// Every f x f group of `result` whose low pixel and guide pixels are all
// finite has the low pixel as its mean, to 1e-9 of the magnitude the engine
// computes it at: the low pixel shifted by the run's offset, and never less
// than the smallest normal double, below which a double carries no relative
// precision.
bool groups_average_back(const CImg<double>& result, const CImg<double>& low,
                         const CImg<double>& high, int f, double offset,
                         bool transfer_only) {
  cimg_forXYZC(low, i, j, z, c) {
    const double v = low(i, j, z, c);
    if (!std::isfinite(v) || !all_finite(high, f, i, j)) continue;
    if (transfer_only && !guide_distances_spread(v, high, f, i, j, offset)) {
      continue;
    }
    long double sum = 0;
    for (int b = 0; b < f; ++b) {
      for (int a = 0; a < f; ++a) sum += result(f * i + a, f * j + b, z, c);
    }
    const long double mean = sum / (f * f);
    const double scale = std::max(std::fabs(v) + offset,
                                  std::numeric_limits<double>::min());
    if (!(std::fabs(mean - v) <= 1e-9L * scale)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // The grid is chosen from the thread count, and a count of 0 or less is
  // the default, which a grid run changes: each input starts from the same.
  static const int default_threads = omp_get_max_threads();
  omp_set_num_threads(default_threads);

  fuzz_input in(data, size);
  static const int block_size_hints[] = {30, 0, -1, 1, 2};
  static const int iteration_limits[] = {2, 0, 1, 3};
  static const double tolerances[] = {
      0.0001, 0.0, 1e-10, -1.0, std::numeric_limits<double>::quiet_NaN()};
  // The team is bounded, so counts no machine can run cost nothing.
  static const int thread_counts[] = {1, 2, 3, 4, 0, -1, 100000, INT_MAX};

  const int factor = 2 + in.below(2);
  const int low_width = 1 + in.below(4), low_height = 1 + in.below(4);
  const int low_depth = 1 + in.below(3), low_bands = 1 + in.below(4);
  // Also one instance more than the build serves: the factory's warning.
  static const int guide_depths[] = {1, 2, 3, TARVEK_MAX_NZ + 1};
  const int high_depth = in.one_of(guide_depths);
  const int high_bands = 1 + in.below(4);
  // Mostly as the contract asks; else an empty pair or a guide one column
  // too wide.
  const int shape_byte = in.byte();
  const int shape_fault = shape_byte < 240 ? 0 : (shape_byte < 248 ? 1 : 2);
  super_resolve_options options;
  options.block_mode = in.below(5) - 1;
  options.num_threads = in.one_of(thread_counts);
  options.block_size_hint = in.one_of(block_size_hints);
  options.nbx = in.below(4);
  options.nby = in.below(4);
  options.max_iterations = in.one_of(iteration_limits);
  options.tolerance = in.one_of(tolerances);
  options.use_inner_iterations = in.below(2) == 1;
  options.throw_on_error = in.below(2) == 0;
  // Up to 200 (a run can report past 100) the callback answers stop from
  // this percentage on; above it there is none.
  const int stop_at = in.byte();
  const bool output_memory = in.below(2) == 1;

  const int width = shape_fault == 1 ? 0 : low_width;
  CImg<double> low(width, low_height, low_depth, low_bands);
  CImg<double> high(factor * width + (shape_fault == 2 ? 1 : 0),
                    factor * low_height, high_depth, high_bands);
  cimg_for(low, p, double) *p = in.value();
  cimg_for(high, p, double) *p = in.value();

  bool stop_answered = false;
  int reports = 0, stop_answers = 0, reports_after_second_stop = 0;
  if (stop_at <= 200) {
    options.progress_callback = [stop_at, &stop_answered, &reports, &stop_answers,
                                 &reports_after_second_stop](int percent, double) {
      ++reports;
      if (stop_answers >= 2) ++reports_after_second_stop;
      if (percent < stop_at) return true;
      stop_answered = true;
      // The answer to the first report, (0, 0.0), is ignored.
      if (percent > 0) ++stop_answers;
      return false;
    };
  }
  std::vector<double> output;
  if (output_memory) {
    output.assign(static_cast<std::size_t>(high.width()) * high.height() *
                      low.depth() * low.spectrum(),
                  0.0);
    options.output_data = output.data();
  }

  input_values values;
  values.add(low);
  values.add(high);
  const bool refused = shape_fault != 0 || !values.has_finite ||
                       values.beyond_limit || values.below_limit();
  const bool refused_for_magnitude =
      shape_fault == 0 && (values.beyond_limit || values.below_limit()) &&
      values.vmin < values.vmax;

  try {
    const CImg<double> result = super_resolve(low, high, options);
    fail_unless(!refused_for_magnitude ||
                (!options.throw_on_error && result.is_empty()));
    if (stop_answered) {
      // Stop from one percentage on is a second stop answer in a row.
      fail_unless(result.is_empty());
    } else if (result.is_empty()) {
      fail_unless(refused && !options.throw_on_error);
    } else {
      fail_unless(result.width() == high.width() &&
                  result.height() == high.height() &&
                  result.depth() == low.depth() &&
                  result.spectrum() == low.spectrum());
      fail_unless(groups_average_back(result, low, high, factor,
                                      values.offset(),
                                      options.block_mode == 1));
    }
  } catch (const super_resolution_exception&) {
    fail_unless(options.throw_on_error && (stop_answered || refused));
  } catch (const cimg_library::CImgException&) {
    fail_unless(low.is_empty() || high.is_empty());
  }
  fail_unless(!refused_for_magnitude || reports == 0);
  fail_unless(reports_after_second_stop == 0);
  return 0;
}
