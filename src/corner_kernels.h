// The shared kernels: every corner of a guide block rebuilds its value from a
// small neighbourhood of coarse (low-resolution) cells with weights of its
// own that sum to one.
//
// Corners fall into four kinds by their place on the low-resolution grid,
// whose lines are X = F i and Y = F j. Each kind reads a fixed list of cells
// of a bordered coarse image (cell (i + 1, j + 1) is low-resolution pixel
// (i, j)), listed row by row from the top. In every kind the cell of pixel
// (i, j) itself is the one weighted by the absorbing index of the kind's
// parameterisation.
#ifndef TARVEK_CORNER_KERNELS_H_
#define TARVEK_CORNER_KERNELS_H_

#include <cstdint>
#include <cstring>

#include "tarvek.h"

namespace super_resolution_details {

enum class corner_kind {
  grid_corner,        // (F i, F j): 2 x 2 cells
  horizontal_middle,  // on the line Y = F j, between grid corners: 3 x 2
  vertical_middle,    // on the line X = F i, between grid corners: 2 x 3
  inner,              // inside pixel (i, j): 3 x 3
};

// The cells that a kind reads around low-resolution position (i, j), as
// offsets (dx[n], dy[n]) from bordered cell (i, j), in weight order.
struct kernel_cells {
  int size;
  int dx[9];
  int dy[9];
};

inline const kernel_cells& cells_of(corner_kind kind) {
  static const kernel_cells grid_corner = {4, {0, 1, 0, 1}, {0, 0, 1, 1}};
  static const kernel_cells horizontal = {
      6, {0, 1, 2, 0, 1, 2}, {0, 0, 0, 1, 1, 1}};
  static const kernel_cells vertical = {
      6, {0, 1, 0, 1, 0, 1}, {0, 0, 1, 1, 2, 2}};
  static const kernel_cells inner = {
      9, {0, 1, 2, 0, 1, 2, 0, 1, 2}, {0, 0, 0, 1, 1, 1, 2, 2, 2}};
  switch (kind) {
    case corner_kind::grid_corner:
      return grid_corner;
    case corner_kind::horizontal_middle:
      return horizontal;
    case corner_kind::vertical_middle:
      return vertical;
    case corner_kind::inner:
      break;
  }
  return inner;
}

// Equal weights: the nearest doubles to 1/4, 1/6 and 1/9.
inline double starting_kernel_weight(corner_kind kind) {
  return 1.0 / cells_of(kind).size;
}

// Calls visit(X, Y, kind) for the corners that low-resolution position
// (i, j) owns, in the order in which terms and values are built: the grid
// corner, the middle points on its horizontal line, then those on its
// vertical line and the inner points. Positions on the block's right or
// bottom edge own only what lies on the edge.
template <int F, typename Visit>
void for_each_corner_of(int i, int j, int W, int H, Visit&& visit) {
  const int X = F * i, Y = F * j;
  visit(X, Y, corner_kind::grid_corner);
  if (X < W) {
    for (int a = 1; a < F; ++a) visit(X + a, Y, corner_kind::horizontal_middle);
  }
  if (Y < H) {
    for (int b = 1; b < F; ++b) visit(X, Y + b, corner_kind::vertical_middle);
    if (X < W) {
      for (int b = 1; b < F; ++b) {
        for (int a = 1; a < F; ++a) visit(X + a, Y + b, corner_kind::inner);
      }
    }
  }
}

// Calls visit(X, Y, kind, i, j) for every corner of a W x H guide block,
// j and i running over 0 ... H / F and 0 ... W / F.
template <int F, typename Visit>
void for_each_corner(int W, int H, Visit&& visit) {
  for (int j = 0; j <= H / F; ++j) {
    for (int i = 0; i <= W / F; ++i) {
      for_each_corner_of<F>(i, j, W, H, [&](int X, int Y, corner_kind kind) {
        visit(X, Y, kind, i, j);
      });
    }
  }
}

// The kernel's weighted sum of the kind's cells of bordered (., ., z, c)
// around position (i, j), added in weight order.
inline double apply_kernel(const double* weights, corner_kind kind,
                           const cimg_library::CImg<double>& bordered, int i,
                           int j, int z, int c) {
  const kernel_cells& cells = cells_of(kind);
  double sum = weights[0] * bordered(i + cells.dx[0], j + cells.dy[0], z, c);
  for (int n = 1; n < cells.size; ++n) {
    sum += weights[n] * bordered(i + cells.dx[n], j + cells.dy[n], z, c);
  }
  return sum;
}

// Marks a slot of shared_weights that no kernel uses with the signalling NaN
// 0x7FF4000000000000. Written as bits: on x87 any load of the value into the
// FPU would quiet it.
inline void mark_unused_kernel_slot(double& slot) {
  const std::uint64_t bits = 0x7FF4000000000000ULL;
  std::memcpy(&slot, &bits, sizeof slot);
}

// The kernels of a W x H guide block before they are fitted, (9, W + 1,
// H + 1, 1): corner (X, Y) holds its kind's equal weights in slots 0 ... K - 1
// and the unused-slot marker after them.
template <int F>
cimg_library::CImg<double> starting_shared_weights(int W, int H) {
  cimg_library::CImg<double> weights(9, W + 1, H + 1, 1);
  for (double& slot : weights) mark_unused_kernel_slot(slot);
  for_each_corner<F>(W, H, [&](int X, int Y, corner_kind kind, int, int) {
    const int K = cells_of(kind).size;
    for (int n = 0; n < K; ++n) weights(n, X, Y) = starting_kernel_weight(kind);
  });
  return weights;
}

// Applies every corner's kernel to a bordered coarse image (w + 2, h + 2,
// depth, spectrum) of a W x H block; the result is a corner image (depth,
// W + 1, H + 1, spectrum).
template <int F>
cimg_library::CImg<double> kernel_corner_values(
    const cimg_library::CImg<double>& shared_weights,
    const cimg_library::CImg<double>& bordered) {
  const int W = shared_weights.height() - 1, H = shared_weights.depth() - 1;
  const int depth = bordered.depth(), spectrum = bordered.spectrum();
  cimg_library::CImg<double> corners(depth, W + 1, H + 1, spectrum, 0.0);
  for (int c = 0; c < spectrum; ++c) {
    for (int z = 0; z < depth; ++z) {
      for_each_corner<F>(
          W, H, [&](int X, int Y, corner_kind kind, int i, int j) {
            corners(z, X, Y, c) = apply_kernel(shared_weights.data(0, X, Y),
                                               kind, bordered, i, j, z, c);
          });
    }
  }
  return corners;
}

}  // namespace super_resolution_details

#endif  // TARVEK_CORNER_KERNELS_H_
