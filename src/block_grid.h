// The choice between one block and a grid of blocks solved in parallel.
#ifndef TARVEK_BLOCK_GRID_H_
#define TARVEK_BLOCK_GRID_H_

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace super_resolution_details {

struct block_grid {
  int nbx;
  int nby;
};

namespace block_grid_internal {

// Counts to try along one axis: the forced count, or counts around
// size / block_size_hint.
inline std::vector<int> candidate_counts(int forced, int size,
                                         int block_size_hint) {
  if (forced > 0) return {forced};
  const int hint = size / block_size_hint;
  if (hint <= 1) return {1, 2, 3};
  return {hint - 1, hint, hint + 1, hint + 2};
}

}  // namespace block_grid_internal

// The grid (nbx, nby) of the low-resolution image, or 1 x 1 for a single
// block: always so with block_size_hint <= 0 or one thread. Otherwise every
// pair of candidate counts is visited, x outer and y inner. An exact multiple
// of the thread count is kept when it has fewer blocks, or as many but is
// squarer; a pair whose remainder beats every earlier remainder is kept in
// any case, so the last such pair can displace an exact multiple.
inline block_grid choose_block_grid(int low_width, int low_height, int threads,
                                    int block_size_hint, int nbx, int nby) {
  if (block_size_hint <= 0 || threads <= 1) return {1, 1};
  using block_grid_internal::candidate_counts;
  const std::vector<int> xs = candidate_counts(nbx, low_width, block_size_hint);
  const std::vector<int> ys = candidate_counts(nby, low_height, block_size_hint);
  block_grid current{0, 0};
  bool found = false;
  std::int64_t max_remainder = -1;
  for (int x : xs) {
    for (int y : ys) {
      const std::int64_t blocks = static_cast<std::int64_t>(x) * y;
      const std::int64_t remainder = blocks % threads;
      if (remainder == 0) {
        const std::int64_t current_blocks =
            static_cast<std::int64_t>(current.nbx) * current.nby;
        if (!found) {
          found = true;
          current = {x, y};
        } else if (blocks < current_blocks ||
                   (blocks == current_blocks &&
                    std::abs(x - y) < std::abs(current.nbx - current.nby))) {
          current = {x, y};
        }
      }
      if (remainder > max_remainder) {
        max_remainder = remainder;
        current = {x, y};
      }
    }
  }
  return current;
}

}  // namespace super_resolution_details

#endif  // TARVEK_BLOCK_GRID_H_
