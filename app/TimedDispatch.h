#pragma once

#include "platform/Gl.h"
#include "platform/TimerQuery.h"

namespace tessel {

// One dispatch of the bound compute program inside a time-elapsed query, in milliseconds. Reading
// the result blocks until the GPU has finished. The window and the sweep time alike with it.
float timedDispatchMs(TimerQuery& query, GLuint groups);

} // namespace tessel
