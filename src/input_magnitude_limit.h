// The largest magnitude of a finite input value that the engine's own
// arithmetic takes without overflowing the double range.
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

}  // namespace super_resolution_details

#endif  // TARVEK_INPUT_MAGNITUDE_LIMIT_H_
