// Smooth saturation at a bound: a value past the bound is pulled back into a
// zone of width `margin` beyond it, with slope 1 at the bound itself.
//
// Both work on the caller's scalar (double or ceres::Jet) and test only the
// value part. The tests are strict, so a value on its bound, or a NaN, comes
// back unchanged. The operand order is fixed: it decides the last bits and the
// result for infinite inputs, and every caller relies on it.
#ifndef TARVEK_SOFT_BOUNDS_H_
#define TARVEK_SOFT_BOUNDS_H_

namespace super_resolution_details {

// bound - (bound - y) * margin / ((margin + bound) - y) for y below bound.
template <typename T, typename Bound>
T soft_lower_bound(const T& y, const Bound& bound, const Bound& margin) {
  if (!(y < bound)) return y;
  const T distance = bound - y;
  const T numerator = distance * margin;
  const T denominator = (margin + bound) - y;
  return bound - numerator / denominator;
}

// bound + (y - bound) * margin / ((y + margin) - bound) for y above bound.
template <typename T, typename Bound>
T soft_upper_bound(const T& y, const Bound& bound, const Bound& margin) {
  if (!(y > bound)) return y;
  const T distance = y - bound;
  const T numerator = distance * margin;
  const T denominator = (y + margin) - bound;
  return bound + numerator / denominator;
}

}  // namespace super_resolution_details

#endif  // TARVEK_SOFT_BOUNDS_H_
