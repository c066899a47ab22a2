// The largest magnitude of a finite input value that the engine's own
// arithmetic takes without overflowing the double range, and the smallest
// that the largest of them may be without underflowing it.
//
// Values of magnitude up to M and of both signs are shifted into positive
// values as large as 1.001 x 2 M. The widest sum over such values is the
// block-mean correction's: 3 x 3 output pixels, each up to 1.25 times the
// largest shifted value (the clamp of the detail ratio), 22.5 M in all,
// finite while M stays below about 8e306. The sums of 3 x 3 guide samples
// (18 M) and of 4 corner samples (8 M) overflow later. On trial the first
// failures came at about 1e307, at factor 3 with both signs; at factor 2
// at about 2.3e307. The limit leaves a margin of 8 below the bound.
#ifndef TARVEK_INPUT_MAGNITUDE_LIMIT_H_
#define TARVEK_INPUT_MAGNITUDE_LIMIT_H_

namespace super_resolution_details {

constexpr double largest_input_magnitude = 1e306;

// The smallest that the largest magnitude of a run's finite input values may
// be, when they are not all equal.
//
// The synthesis holds corner values at or above the data floor, 0.001 of the
// joint range (or the joint minimum, when that is larger), and weighs each
// pixel's four corners with weights that sum to 1. Once the floor is within a
// few steps of the smallest subnormal, those products round to 0, a group's
// pixels sum to 0, and rescaling the group to its low pixel gives NaN. On
// trial that happened for floors up to about 1.1e-323: in scenes whose
// largest magnitude was 1.1e-320 or less, and in negative values one unit in
// the last place apart at -8.9e-305, whose range is that unit. At a largest
// magnitude of 1e-300 or more the floor is at least 0.001 of the unit in the
// last place at 1e-300, about 1.7e-319, 1e4 above the failures; unless all
// values are negative and closer together than their magnitude, it is about
// 0.001 of that magnitude or more, itself a normal double.
constexpr double smallest_largest_magnitude = 1e-300;

}  // namespace super_resolution_details

#endif  // TARVEK_INPUT_MAGNITUDE_LIMIT_H_
