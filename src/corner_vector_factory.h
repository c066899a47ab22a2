// FlexibleSharedRatioReparam::createNZ: the corner vector's length is known
// only at run time, while the parameterisation's sizes are compile-time
// constants, so one instance per length from 1 to TARVEK_MAX_NZ matches nz
// by a chain of equality tests.
//
// Including this header compiles the whole chain; the engine's unit does it
// once and everything else links that copy.
#ifndef TARVEK_CORNER_VECTOR_FACTORY_H_
#define TARVEK_CORNER_VECTOR_FACTORY_H_

#include <ceres/manifold.h>

#include <iostream>
#include <memory>
#include <string>

#include "cached_jacobian_parameterization.h"
#include "flexible_shared_ratio_reparam.h"

namespace super_resolution_details {

template <int N>
ceres::Manifold* FlexibleSharedRatioReparam::createNZ(
    int nz, FlexibleSharedRatioReparam** functor) {
  if (nz == N) {
    auto owned = std::make_unique<FlexibleSharedRatioReparam>(N);
    auto* parameterization =
        new CachedJacobianParameterization<FlexibleSharedRatioReparam, N, N>(
            owned.get());
    // For filling before the first use only: the wrapper caches its
    // Jacobian, which later changes to the functor would not reach.
    *functor = owned.release();
    return parameterization;
  }
  if constexpr (N < TARVEK_MAX_NZ) {
    return createNZ<N + 1>(nz, functor);
  } else {
    // One write per line, so that lines of several threads never mix.
    const std::string line =
        "Warning: maximum number of time instances for each pixel is "
        "limited to " +
        std::to_string(TARVEK_MAX_NZ) +
        ", extra instances are ignored. You can change this limit by "
        "defining TARVEK_MAX_NZ to another limit.\n";
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
    return nullptr;
  }
}

}  // namespace super_resolution_details

#endif  // TARVEK_CORNER_VECTOR_FACTORY_H_
