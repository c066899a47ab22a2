// The largest magnitude of a finite input value that the engine's own
// arithmetic takes without overflowing the double range.
//
// Values of magnitude up to M and of both signs are shifted into positive
// values as large as 1.001 x 2 M. The widest sum over such values is the
// block-mean correction's sum of 3 x 3 output pixels, each at most 1.25 times
// the largest shifted value (the clamp of the detail ratio): 9 x 1.25 x
// 2.002 M = 22.5 M, finite for M up to DBL_MAX / 22.5, about 8e306. The sums
// of 4 corner samples and of 9 guide samples, and 1.1 times a band's
// maximum, stay finite further up. The limit leaves a margin of 8 below that.
#ifndef TARVEK_INPUT_MAGNITUDE_LIMIT_H_
#define TARVEK_INPUT_MAGNITUDE_LIMIT_H_

namespace super_resolution_details {

constexpr double largest_input_magnitude = 1e306;

}  // namespace super_resolution_details

#endif  // TARVEK_INPUT_MAGNITUDE_LIMIT_H_
