// The update of one corner vector: the nz values that one band takes at one
// corner, one per time instance, when the guide has several instances.
//
// Each instance's ratio to its reference is drawn softly into a band of
// +/- flexibility times the vector's mean ratio, so the instances keep a
// common ratio to their references; the resulting value is then kept softly
// within the instance's own bounds. An instance whose reference is not finite
// is missing and held at -1, which the data term leaves out.
#ifndef TARVEK_FLEXIBLE_SHARED_RATIO_REPARAM_H_
#define TARVEK_FLEXIBLE_SHARED_RATIO_REPARAM_H_

#include <ceres/manifold.h>

#include <cmath>
#include <vector>

#include "soft_bounds.h"

#ifndef TARVEK_MAX_NZ
#define TARVEK_MAX_NZ 42
#endif

static_assert(TARVEK_MAX_NZ >= 1, "TARVEK_MAX_NZ must be at least 1");

namespace super_resolution_details {

// Filled once by its creator, through the pointer that createNZ hands back,
// and read-only afterwards. All five vectors have one entry per instance.
struct FlexibleSharedRatioReparam {
  explicit FlexibleSharedRatioReparam(int n)
      : lower_bounds(n, 0.0),
        upper_bounds(n, 0.0),
        references(n, 0.0),
        lower_margins(n, 0.0),
        upper_margins(n, 0.0) {}

  std::vector<double> lower_bounds;
  std::vector<double> upper_bounds;
  std::vector<double> references;  // not finite: the instance is missing
  std::vector<double> lower_margins;
  std::vector<double> upper_margins;
  double flexibility = 0.3;  // half-width of the band, times the mean ratio

  // Constants enter as T, with a zero derivative, so that the dual-number
  // path uses only Jet-by-Jet arithmetic: each kind of Jet operation is paid
  // for in build time once per size of the chain. No value changes.
  template <typename T>
  bool operator()(const T* x, const T* delta, T* x_plus_delta) const {
    const int n = static_cast<int>(lower_bounds.size());
    if (n == 0) return true;

    T ratio_sum(0.0);
    int present = 0;
    for (int j = 0; j < n; ++j) {
      x_plus_delta[j] = x[j] + delta[j];
      if (std::isfinite(references[j])) {
        ++present;
        ratio_sum = ratio_sum + x_plus_delta[j] / T(references[j]);
      } else {
        x_plus_delta[j] = T(-1.0);
      }
    }
    if (present == 0) return true;

    const T mean_ratio = ratio_sum / T(static_cast<double>(present));
    const T band = T(flexibility) * mean_ratio;
    for (int j = 0; j < n; ++j) {
      if (!std::isfinite(references[j])) continue;
      const T reference(references[j]);
      T ratio = x_plus_delta[j] / reference;
      ratio = soft_lower_bound(ratio, mean_ratio, band);
      ratio = soft_upper_bound(ratio, mean_ratio, band);
      T value = ratio * reference;
      value = soft_lower_bound(value, T(lower_bounds[j]), T(lower_margins[j]));
      x_plus_delta[j] =
          soft_upper_bound(value, T(upper_bounds[j]), T(upper_margins[j]));
    }
    return true;
  }

  // A new parameterisation of size nz that owns a new functor of length nz,
  // whose address goes to *functor; the caller owns the result and fills the
  // functor before the parameterisation's first use. The functor must not
  // change after that: the parameterisation caches its last Jacobian, so a
  // change would reach Plus but not the Jacobian at a point already seen.
  // For nz outside 1 to TARVEK_MAX_NZ: one warning line on standard error,
  // null, and *functor untouched. Call it as createNZ<1>; defined in
  // corner_vector_factory.h.
  template <int N>
  static ceres::Manifold* createNZ(
      int nz, FlexibleSharedRatioReparam** functor);
};

// The chain of TARVEK_MAX_NZ sizes is compiled once, in the engine's unit
// (src/tarvek.cpp), and linked from there.
extern template ceres::Manifold*
FlexibleSharedRatioReparam::createNZ<1>(int, FlexibleSharedRatioReparam**);

}  // namespace super_resolution_details

#endif  // TARVEK_FLEXIBLE_SHARED_RATIO_REPARAM_H_
