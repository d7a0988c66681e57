#pragma once

#include "spirv/InstrumentContext.h"

namespace tessel::instrument {

// A call adds its step to the lane's call path, and the return takes it back: the path id a
// record carries then names the call sites that led to it (see CallPaths).
void planCallPaths(InstrumentContext& c);

} // namespace tessel::instrument
