// The coarse images that the shared kernels read: the guide's means over each
// low-resolution pixel, and the low block itself. Both have one cell per
// low-resolution pixel, at (i + 1, j + 1), inside a border of width one that
// repeats the nearest interior cell, so that every corner's neighbourhood
// exists also on the block's edge.
#ifndef TARVEK_BORDERED_COARSE_IMAGES_H_
#define TARVEK_BORDERED_COARSE_IMAGES_H_

#include "ratio_transfer_block.h"
#include "tarvek.h"

namespace super_resolution_details {

// (w + 2, h + 2, depth, spectrum): the first w x h cells of `coarse` inside
// the repeated border. Only those cells of `coarse` are read.
inline cimg_library::CImg<double> with_repeated_border(
    const cimg_library::CImg<double>& coarse, int w, int h) {
  cimg_library::CImg<double> bordered(w + 2, h + 2, coarse.depth(),
                                      coarse.spectrum(), 0.0);
  cimg_forZC(bordered, z, c) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        bordered(x + 1, y + 1, z, c) = coarse(x, y, z, c);
    }
    for (int y = 1; y <= h; ++y) {
      bordered(0, y, z, c) = bordered(1, y, z, c);
      bordered(w + 1, y, z, c) = bordered(w, y, z, c);
    }
    for (int x = 1; x <= w; ++x) {
      bordered(x, 0, z, c) = bordered(x, 1, z, c);
      bordered(x, h + 1, z, c) = bordered(x, h, z, c);
    }
    bordered(0, 0, z, c) = bordered(1, 1, z, c);
    bordered(w + 1, 0, z, c) = bordered(w, 1, z, c);
    bordered(0, h + 1, z, c) = bordered(1, h, z, c);
    bordered(w + 1, h + 1, z, c) = bordered(w, h, z, c);
  }
  return bordered;
}

// (w + 2, h + 2, nz, bands): the mean of each F x F group of guide pixels.
template <int F>
cimg_library::CImg<double> bordered_guide_means(
    const cimg_library::CImg<double>& high) {
  return with_repeated_border(guide_block_means<F>(high), high.width() / F,
                              high.height() / F);
}

}  // namespace super_resolution_details

#endif  // TARVEK_BORDERED_COARSE_IMAGES_H_
