// The extremes of a run's input over its finite values, and the copy that
// turns an infinite input value into a missing one.
//
// A non-finite input value, NaN or an infinity, is missing data. The image
// library's own min() and max() return a NaN that comes first and count the
// infinities in, so the engine finds its extremes here instead.
#ifndef TARVEK_FINITE_EXTREMES_H_
#define TARVEK_FINITE_EXTREMES_H_

#include <cmath>
#include <limits>

#include "tarvek.h"

namespace super_resolution_details {

struct finite_extremes {
  double min;  // +infinity when the image holds no finite value
  double max;  // -infinity when the image holds no finite value
  bool has_infinity;
};

// For an image of finite values only, min and max are the very values that
// the image library's min() and max() return: the same strict comparisons in
// the same order keep the first of equal values (and so the sign of a zero).
// An empty image raises the image library's empty-instance exception.
inline finite_extremes find_finite_extremes(
    const cimg_library::CImg<double>& image) {
  if (image.is_empty()) image.min();
  const double infinity = std::numeric_limits<double>::infinity();
  finite_extremes extremes{infinity, -infinity, false};
  cimg_for(image, p, double) {
    const double v = *p;
    if (std::isfinite(v)) {
      if (v < extremes.min) extremes.min = v;
      if (v > extremes.max) extremes.max = v;
    } else if (!std::isnan(v)) {
      extremes.has_infinity = true;
    }
  }
  return extremes;
}

// A copy of `image` with a NaN in place of every infinity, so that an
// infinite value is solved exactly as a NaN in its place.
inline cimg_library::CImg<double> with_infinities_missing(
    const cimg_library::CImg<double>& image) {
  cimg_library::CImg<double> copy(image, false);
  cimg_for(copy, p, double) {
    if (std::isinf(*p)) *p = std::numeric_limits<double>::quiet_NaN();
  }
  return copy;
}

}  // namespace super_resolution_details

#endif  // TARVEK_FINITE_EXTREMES_H_
