// The common shift that lifts both images of a run into a positive range.
#ifndef TARVEK_VALUE_SHIFT_H_
#define TARVEK_VALUE_SHIFT_H_

namespace super_resolution_details {

struct value_shift {
  // Added to both images before solving, subtracted from the result after.
  double value_offset;
  // The smallest value of the shifted data.
  double data_floor;
};

// Raises the joint minimum to 0.001 of the joint range when it lies below
// that; otherwise leaves the data as it is.
inline value_shift choose_value_shift(double vmin, double vmax) {
  const double floor = 0.001 * (vmax - vmin);
  if (floor > vmin) return {floor - vmin, floor};
  return {0.0, vmin};
}

}  // namespace super_resolution_details

#endif  // TARVEK_VALUE_SHIFT_H_
