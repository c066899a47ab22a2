// The largest magnitude of a finite input value that the engine takes.
// (A stand-in: the value the engine's arithmetic can take replaces it.)
#ifndef TARVEK_INPUT_MAGNITUDE_LIMIT_H_
#define TARVEK_INPUT_MAGNITUDE_LIMIT_H_

namespace super_resolution_details {

constexpr double largest_input_magnitude = 1e306;

}  // namespace super_resolution_details

#endif  // TARVEK_INPUT_MAGNITUDE_LIMIT_H_
