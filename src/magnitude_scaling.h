// The power of two by which a run's input is scaled before it is solved, so
// that the fit does not depend on the data's units.
//
// The block solves keep the solver library's absolute defaults: its damping
// of each step is held between 1e-6 and 1e32 (after its scaling by the
// starting Jacobian, which leaves columns below magnitude 1 as they are),
// and it stops once the gradient falls below 1e-10. The pixel and kernel
// weights' columns grow with the data, so data far below everyday units is
// damped as if it were flat, or not fitted at all, and data far above is
// damped too little; from about 1e153 the squared residuals overflow. Scaling
// by a power of two is exact, so the result scaled back is the fit of the data
// at a scale where none of those bounds bind.
#ifndef TARVEK_MAGNITUDE_SCALING_H_
#define TARVEK_MAGNITUDE_SCALING_H_

#include <cmath>

namespace super_resolution_details {

// Input whose largest finite magnitude has a binary exponent in this band
// (x = m 2^e with m in [0.5, 1), as std::frexp gives it), from 2^-4 up to
// below 2^54, about 0.06 to 1.8e16, is solved as it is, bit for bit. On
// trial, its fit to a known truth was as good as at a scene's own scale.
constexpr int lowest_unscaled_exponent = -3;
constexpr int highest_unscaled_exponent = 54;

// Other input is scaled so that its largest magnitude has this exponent, in
// [6.9e10, 1.4e11): the middle of the exponents at which, on trial, the
// result was the same at every exponent, since no bound of the solver binds.
constexpr int scaled_exponent = 37;

// The power of two by which to scale input of this largest finite magnitude
// (positive and finite): 0 inside the band.
inline int magnitude_scaling_exponent(double largest_magnitude) {
  int exponent;
  std::frexp(largest_magnitude, &exponent);
  if (exponent >= lowest_unscaled_exponent &&
      exponent <= highest_unscaled_exponent) {
    return 0;
  }
  return scaled_exponent - exponent;
}

}  // namespace super_resolution_details

#endif  // TARVEK_MAGNITUDE_SCALING_H_
