// The corner-vector factory's chain for a test that does not link the
// engine, compiled under that test's own instance limit.
#include "corner_vector_factory.h"

namespace super_resolution_details {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
template ceres::LocalParameterization*
FlexibleSharedRatioReparam::createNZ<1>(int, FlexibleSharedRatioReparam**);
#pragma GCC diagnostic pop

}  // namespace super_resolution_details
