// Synthesis of a block's result from its fitted kernels: the kernels learned
// on the guide are applied to the low block, the corner values are refined by
// the guide's detail ratios, held above the data floor and interpolated into
// pixels, and every F x F group is rescaled to its low-resolution value.
#ifndef TARVEK_SYNTHESIS_H_
#define TARVEK_SYNTHESIS_H_

#include <limits>

#include "bordered_coarse_images.h"
#include "corner_kernels.h"
#include "ratio_transfer.h"
#include "tarvek.h"

namespace super_resolution_details {

// Multiplies every output corner value by the detail ratio of the guide,
// fitted over predicted corner value, weighted by how close each guide
// instance and band predicts to the output value. Corners whose candidates
// do not spread keep their value.
inline void refine_corner_values(
    cimg_library::CImg<double>& output_corner_values,
    const cimg_library::CImg<double>& predicted_corner_values,
    const cimg_library::CImg<double>& fitted_corner_values) {
  const int S = predicted_corner_values.spectrum();
  const int candidates = predicted_corner_values.width() * S;
  cimg_forC(output_corner_values, c) {
    cimg_forX(output_corner_values, z) {
      cimg_forYZ(output_corner_values, X, Y) {
        double& value = output_corner_values(z, X, Y, c);
        const auto reference = [&](int n) {
          return predicted_corner_values(n / S, X, Y, n % S);
        };
        const auto numerator = [&](int n) {
          return fitted_corner_values(n / S, X, Y, n % S);
        };
        double refined;
        if (ratio_transfer(value, candidates, reference, numerator, refined)) {
          value = refined;
        }
      }
    }
  }
}

// Raises values below the data floor to it and caps +infinity at the
// largest finite double; NaN passes.
inline void clamp_to_data_floor(cimg_library::CImg<double>& values,
                                double data_floor) {
  const double largest = std::numeric_limits<double>::max();
  for (double& value : values) {
    if (data_floor > value) {
      value = data_floor;
    } else if (value > largest) {
      value = largest;
    }
  }
}

// Writes every pixel of result (W, H, low depth, low bands) from its four
// output corners with its pixel weights; a pixel with a corner that is not
// positive, or NaN, receives the data floor.
inline void interpolate_pixels(
    const cimg_library::CImg<double>& output_corner_values,
    const cimg_library::CImg<double>& pixel_weights, double data_floor,
    cimg_library::CImg<double>& result) {
  cimg_forZC(result, z, c) {
    cimg_forXY(result, x, y) {
      const double a0 = output_corner_values(z, x, y, c);
      const double a1 = output_corner_values(z, x + 1, y, c);
      const double a2 = output_corner_values(z, x, y + 1, c);
      const double a3 = output_corner_values(z, x + 1, y + 1, c);
      if (a0 > 0 && a1 > 0 && a2 > 0 && a3 > 0) {
        const double* p = pixel_weights.data(0, x, y);
        result(x, y, z, c) = ((a0 * p[0] + a1 * p[1]) + a2 * p[2]) + a3 * p[3];
      } else {
        result(x, y, z, c) = data_floor;
      }
    }
  }
}

// What the synthesis needs besides the fitted images.
struct synthesis_settings {
  double data_floor;
  bool refine;          // apply the guide's detail ratios
  double* output_data;  // memory that receives the result, or null
};

// The block's result (W, H, low depth, low bands) from the fitted corner
// values (nz, W + 1, H + 1, S), the bordered guide means, the fitted shared
// kernels and pixel weights (4, W, H, 1). Built as a view over output_data
// when that is set, otherwise in memory of its own.
template <int F>
cimg_library::CImg<double> synthesise_block(
    const cimg_library::CImg<double>& low,
    const cimg_library::CImg<double>& fitted_corner_values,
    const cimg_library::CImg<double>& guide_means,
    const cimg_library::CImg<double>& shared_weights,
    const cimg_library::CImg<double>& pixel_weights,
    const synthesis_settings& settings) {
  const int W = pixel_weights.height(), H = pixel_weights.depth();
  const cimg_library::CImg<double> predicted_corner_values =
      kernel_corner_values<F>(shared_weights, guide_means);
  const cimg_library::CImg<double> padded_low =
      with_repeated_border(low, W / F, H / F);
  cimg_library::CImg<double> result;
  if (settings.output_data != nullptr) {
    result.assign(settings.output_data, W, H, low.depth(), low.spectrum(),
                  true);
  } else {
    result.assign(W, H, low.depth(), low.spectrum());
  }
  result.fill(0.0);
  cimg_library::CImg<double> output_corner_values =
      kernel_corner_values<F>(shared_weights, padded_low);
  if (settings.refine) {
    refine_corner_values(output_corner_values, predicted_corner_values,
                         fitted_corner_values);
  }
  clamp_to_data_floor(output_corner_values, settings.data_floor);
  interpolate_pixels(output_corner_values, pixel_weights, settings.data_floor,
                     result);
  block_mean_correction<F>(result, low);
  return result;
}

}  // namespace super_resolution_details

#endif  // TARVEK_SYNTHESIS_H_
