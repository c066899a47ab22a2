// libFuzzer target over super_resolve(): small image pairs of every shape
// the contract allows, with missing, tiny and huge values, under every block
// mode, thread count, grid and stop answer.
//
// Only super_resolution_exception may leave super_resolve(), and only with
// throw_on_error set; the image library's exception only for an empty image.
// Input beyond the largest magnitude is refused before any report. Anything
// else ends the run, and the sanitizers report the rest.
//
// The input is read byte by byte (a byte past the end reads as 0): the
// shape and options below, in this order, then every low value and every
// guide value in memory order. tests/fuzz/write_seeds.py writes inputs of
// this form.
#include <algorithm>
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

  // A byte below 24 picks a special value; any other starts an ordinary
  // value of two bytes, from -100 up in steps of 1/256.
  double value() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double largest = std::numeric_limits<double>::max();
    static const double special[24] = {
        0.0,      1.0,       -1.0,    std::numeric_limits<double>::quiet_NaN(),
        inf,      -inf,      -0.0,    5e-323,
        1e-322,   std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(), 1e-300,
        1.1e308,  -1.1e308,  largest, -largest,
        1e300,    -1e300,    1e154,   2.0,
        0.5,      1000.0,    -1000.0, 7.5};
    const int first = byte();
    if (first < 24) return special[first];
    return ((first - 24) * 256 + byte()) / 256.0 - 100.0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

void fail_unless(bool condition) {
  if (!condition) std::abort();
}

// Whether a pair of images of matching sizes must be refused for its
// magnitude: a finite value beyond the limit, and finite values that are
// not all equal.
bool beyond_largest_magnitude(const CImg<double>& low, const CImg<double>& high) {
  double smallest = std::numeric_limits<double>::infinity();
  double largest = -smallest;
  for (const CImg<double>* image : {&low, &high}) {
    cimg_for(*image, p, const double) {
      if (!std::isfinite(*p)) continue;
      smallest = std::min(smallest, *p);
      largest = std::max(largest, *p);
    }
  }
  const double limit = super_resolution_details::largest_input_magnitude;
  return smallest < largest && (smallest < -limit || largest > limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzz_input in(data, size);
  static const int block_size_hints[] = {30, 0, -1, 1, 2};
  static const int iteration_limits[] = {2, 0, 1, 3};
  static const double tolerances[] = {
      0.0001, 0.0, 1e-10, -1.0, std::numeric_limits<double>::quiet_NaN()};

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
  options.num_threads = 1 + in.below(4);
  options.block_size_hint = in.one_of(block_size_hints);
  options.nbx = in.below(4);
  options.nby = in.below(4);
  options.max_iterations = in.one_of(iteration_limits);
  options.tolerance = in.one_of(tolerances);
  options.use_inner_iterations = in.below(2) == 1;
  options.throw_on_error = in.below(2) == 0;
  const int stop_at = in.byte();  // above 100: never says stop
  const bool output_memory = in.below(2) == 1;

  const int width = shape_fault == 1 ? 0 : low_width;
  CImg<double> low(width, low_height, low_depth, low_bands);
  CImg<double> high(factor * width + (shape_fault == 2 ? 1 : 0),
                    factor * low_height, high_depth, high_bands);
  cimg_for(low, p, double) *p = in.value();
  cimg_for(high, p, double) *p = in.value();

  int reports = 0;
  if (stop_at <= 100) {
    options.progress_callback = [stop_at, &reports](int percent, double) {
      ++reports;
      return percent < stop_at;
    };
  }
  const bool refused_for_magnitude =
      shape_fault == 0 && beyond_largest_magnitude(low, high);
  std::vector<double> output;
  if (output_memory) {
    output.assign(static_cast<std::size_t>(high.width()) * high.height() *
                      low.depth() * low.spectrum(),
                  0.0);
    options.output_data = output.data();
  }

  try {
    const CImg<double> result = super_resolve(low, high, options);
    fail_unless(!refused_for_magnitude ||
                (!options.throw_on_error && result.is_empty()));
    fail_unless(result.is_empty() ||
                (result.width() == high.width() &&
                 result.height() == high.height() &&
                 result.depth() == low.depth() &&
                 result.spectrum() == low.spectrum()));
  } catch (const super_resolution_exception&) {
    fail_unless(options.throw_on_error);
  } catch (const cimg_library::CImgException&) {
    fail_unless(low.is_empty() || high.is_empty());
  }
  fail_unless(!refused_for_magnitude || reports == 0);
  return 0;
}
