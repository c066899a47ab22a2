// The starting values of a guide block's corners, and the range that the
// fitted corner values are softly held in.
//
// Corner (X, Y) is the point of the guide's pixel grid at the top-left of
// pixel (X, Y); a W x H block has (W + 1) x (H + 1) of them. Corner images
// put the time instance first, (nz, W + 1, H + 1, bands), so that the values
// of one corner in one band are one contiguous solver parameter block.
#ifndef TARVEK_CORNER_VALUES_H_
#define TARVEK_CORNER_VALUES_H_

#include <cmath>
#include <limits>

#include "tarvek.h"

namespace super_resolution_details {

// The mean of the one, two or four guide samples that meet at each corner,
// summed in row-major order of the pixels. Non-finite samples are averaged
// in like any other, so they make their corners non-finite.
inline cimg_library::CImg<double> corner_means(
    const cimg_library::CImg<double>& high) {
  const int W = high.width(), H = high.height();
  const int nz = high.depth(), S = high.spectrum();
  cimg_library::CImg<double> corners(nz, W + 1, H + 1, S, 0.0);
  for (int c = 0; c < S; ++c) {
    for (int k = 0; k < nz; ++k) {
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          const double v = high(x, y, k, c);
          corners(k, x, y, c) += v;
          corners(k, x + 1, y, c) += v;
          corners(k, x, y + 1, c) += v;
          corners(k, x + 1, y + 1, c) += v;
        }
      }
      for (int Y = 0; Y <= H; ++Y) {
        const int rows = (Y > 0 && Y < H) ? 2 : 1;
        for (int X = 0; X <= W; ++X) {
          const int columns = (X > 0 && X < W) ? 2 : 1;
          corners(k, X, Y, c) /= rows * columns;
        }
      }
    }
  }
  return corners;
}

// Smallest and largest sample of each guide band, (bands, 1, 1, 1) each.
// NaN samples take no part; a band without any other sample keeps the
// starting values, the largest finite double and its negative.
inline void guide_band_range(const cimg_library::CImg<double>& high,
                             cimg_library::CImg<double>& band_min,
                             cimg_library::CImg<double>& band_max) {
  const double largest = std::numeric_limits<double>::max();
  const int S = high.spectrum();
  band_min.assign(S, 1, 1, 1, largest);
  band_max.assign(S, 1, 1, 1, -largest);
  cimg_forC(high, c) {
    cimg_forXYZ(high, x, y, k) {
      const double v = high(x, y, k, c);
      if (v < band_min(c)) band_min(c) = v;
      if (v > band_max(c)) band_max(c) = v;
    }
  }
}

// Widths of the soft zones beyond a band's range: a tenth of the bound on
// either side, in the form that fixes the last bits.
inline double lower_soft_margin(double lower_bound) {
  return lower_bound - 0.9 * lower_bound;
}
inline double upper_soft_margin(double upper_bound) {
  return 1.1 * upper_bound - upper_bound;
}

// A corner is held in its band's range only when its reference value is
// finite.
inline bool is_bounded_reference(double reference) {
  return std::fabs(reference) <= std::numeric_limits<double>::max();
}

}  // namespace super_resolution_details

#endif  // TARVEK_CORNER_VALUES_H_
