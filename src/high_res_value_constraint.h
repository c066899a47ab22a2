// The data term of the weights problem at one guide pixel and band: per time
// instance, the weighted sum of the pixel's four corner values against the
// guide value.
//
// An instance counts only when its guide value is finite and all four corner
// values are strictly positive; otherwise its residual is 0 with zero
// derivatives, which keeps missing instances (held at -1) out of the fit.
// The weights are used as they are.
#ifndef TARVEK_HIGH_RES_VALUE_CONSTRAINT_H_
#define TARVEK_HIGH_RES_VALUE_CONSTRAINT_H_

#include <ceres/dynamic_autodiff_cost_function.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace super_resolution_details {

// Wrapped in ceres::DynamicAutoDiffCostFunction<DynamicHighResValueConstraint,
// 8> with five parameter blocks: the corner vectors top-left, top-right,
// bottom-left and bottom-right (nz values each), then the pixel's 4 weights;
// nz residuals.
struct DynamicHighResValueConstraint {
  std::vector<double> high_res_values;  // one per time instance

  template <typename T>
  bool operator()(T const* const* parameters, T* residuals) const {
    const T* top_left = parameters[0];
    const T* top_right = parameters[1];
    const T* bottom_left = parameters[2];
    const T* bottom_right = parameters[3];
    const T* w = parameters[4];
    for (std::size_t i = 0; i < high_res_values.size(); ++i) {
      const double value = high_res_values[i];
      const bool counts = std::isfinite(value) && top_left[i] > 0.0 &&
                          top_right[i] > 0.0 && bottom_left[i] > 0.0 &&
                          bottom_right[i] > 0.0;
      if (counts) {
        residuals[i] = (((top_left[i] * w[0] + top_right[i] * w[1]) +
                         bottom_left[i] * w[2]) +
                        bottom_right[i] * w[3]) -
                       value;
      } else {
        residuals[i] = T(0.0);
      }
    }
    return true;
  }
};

}  // namespace super_resolution_details

#endif  // TARVEK_HIGH_RES_VALUE_CONSTRAINT_H_
