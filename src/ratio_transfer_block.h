// The reduced block pipeline: every output pixel by ratio transfer alone,
// with no solver problem, no progress units and no output to the console.
#ifndef TARVEK_RATIO_TRANSFER_BLOCK_H_
#define TARVEK_RATIO_TRANSFER_BLOCK_H_

#include "ratio_transfer.h"
#include "tarvek.h"

namespace super_resolution_details {

// The mean of the F x F guide pixels under every low-resolution pixel, per
// guide instance and band: (W / F, H / F, guide depth, guide bands).
template <int F>
cimg_library::CImg<double> guide_block_means(
    const cimg_library::CImg<double>& high) {
  const int w = high.width() / F, h = high.height() / F;
  cimg_library::CImg<double> means(w, h, high.depth(), high.spectrum(), 0.0);
  for (int l = 0; l < high.spectrum(); ++l) {
    for (int k = 0; k < high.depth(); ++k) {
      for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
          double sum = means(i, j, k, l);
          for (int b = 0; b < F; ++b) {
            for (int a = 0; a < F; ++a) sum += high(F * i + a, F * j + b, k, l);
          }
          means(i, j, k, l) = F == 3 ? sum / 9.0 : sum * 0.25;
        }
      }
    }
  }
  return means;
}

// The block result (W, H, low depth, low bands) in memory of its own, never
// over output_data. A pixel whose guide distances do not spread keeps 0, so
// the block-mean correction turns its group NaN.
template <int F>
cimg_library::CImg<double> ratio_transfer_block(
    const cimg_library::CImg<double>& low,
    const cimg_library::CImg<double>& high) {
  const cimg_library::CImg<double> guide_means = guide_block_means<F>(high);
  const int bands = high.spectrum();
  const int candidates = high.depth() * bands;
  cimg_library::CImg<double> result(high.width(), high.height(), low.depth(),
                                    low.spectrum(), 0.0);
  for (int c = 0; c < low.spectrum(); ++c) {
    for (int z = 0; z < low.depth(); ++z) {
      for (int y = 0; y < high.height(); ++y) {
        for (int x = 0; x < high.width(); ++x) {
          const int i = x / F, j = y / F;
          const auto reference = [&](int n) {
            return guide_means(i, j, n / bands, n % bands);
          };
          const auto numerator = [&](int n) {
            return high(x, y, n / bands, n % bands);
          };
          double transferred;
          if (ratio_transfer(low(i, j, z, c), candidates, reference, numerator,
                             transferred)) {
            result(x, y, z, c) = transferred;
          }
        }
      }
    }
  }
  block_mean_correction<F>(result, low);
  return result;
}

}  // namespace super_resolution_details

#endif  // TARVEK_RATIO_TRANSFER_BLOCK_H_
