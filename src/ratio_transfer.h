// The two rules that carry low-resolution values to the guide's resolution:
// the ratio transfer of one value and the block-mean correction of a result.
#ifndef TARVEK_RATIO_TRANSFER_H_
#define TARVEK_RATIO_TRANSFER_H_

#include <cmath>
#include <limits>

#include "tarvek.h"

namespace super_resolution_details {

// Multiplies v by a weighted geometric mean of the candidates' detail ratios
// b / a, each clamped to [0.75, 1.25]. A candidate weighs 1 when its
// reference a lies nearest to v and 0 when farthest. Candidates are indexed
// 0 ... count - 1 (time instance outer, band inner); reference(n) and
// numerator(n) give candidate n's a and b.
//
// Returns false, leaving `transferred` alone, when the distances |v - a| do
// not spread: all equal, a single candidate, or all NaN. A NaN distance or
// ratio of any candidate otherwise makes the value NaN.
template <typename Reference, typename Numerator>
bool ratio_transfer(double v, int count, Reference reference,
                    Numerator numerator, double& transferred) {
  double dmin = std::numeric_limits<double>::max();
  double dmax = -dmin;
  for (int n = 0; n < count; ++n) {
    const double d = std::fabs(v - reference(n));
    if (d > dmax) dmax = d;
    if (d < dmin) dmin = d;
  }
  if (!(dmax > dmin)) return false;

  const double span = dmax - dmin;
  double weight_sum = 0.0;
  double log_sum = 0.0;
  for (int n = 0; n < count; ++n) {
    const double a = reference(n);
    const double weight = (dmax - std::fabs(v - a)) / span;
    double ratio = numerator(n) / a;
    if (0.75 > ratio) {
      ratio = 0.75;
    } else if (1.25 < ratio) {
      ratio = 1.25;
    }
    log_sum = weight * std::log(ratio) + log_sum;
    weight_sum = weight + weight_sum;
  }
  transferred = std::exp(log_sum / weight_sum) * v;
  return true;
}

// Scales every F x F group of `result` so that its mean equals the
// low-resolution pixel under it. Unguarded: a group summing to 0, or holding
// a NaN, turns NaN.
template <int F>
void block_mean_correction(cimg_library::CImg<double>& result,
                           const cimg_library::CImg<double>& low) {
  static_assert(F == 2 || F == 3, "the scale factor is 2 or 3");
  const int w = result.width() / F, h = result.height() / F;
  for (int c = 0; c < result.spectrum(); ++c) {
    for (int z = 0; z < result.depth(); ++z) {
      for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
          double sum = 0.0;
          for (int b = 0; b < F; ++b) {
            for (int a = 0; a < F; ++a) sum += result(F * i + a, F * j + b, z, c);
          }
          const double mean = F == 3 ? sum / 9.0 : sum * 0.25;
          const double factor = low(i, j, z, c) / mean;
          for (int b = 0; b < F; ++b) {
            for (int a = 0; a < F; ++a) result(F * i + a, F * j + b, z, c) *= factor;
          }
        }
      }
    }
  }
}

}  // namespace super_resolution_details

#endif  // TARVEK_RATIO_TRANSFER_H_
