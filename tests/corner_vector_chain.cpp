// The corner-vector factory's chain for a test that does not link the
// engine, compiled under that test's own instance limit.
#include "corner_vector_factory.h"

namespace super_resolution_details {

template ceres::Manifold*
FlexibleSharedRatioReparam::createNZ<1>(int, FlexibleSharedRatioReparam**);

}  // namespace super_resolution_details
