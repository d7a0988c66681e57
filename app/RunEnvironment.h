#pragma once

#include "measure/SeriesHistory.h"
#include "measure/StudyRow.h"

namespace tessel {

// The GL implementation of the current context, as a row names it.
RendererInfo currentRenderer();

// A row's environment columns: the renderer, driver and GL version it was timed on and this
// program's version. The window's scan and the sweep stamp their rows here alike.
void stampEnvironment(StudyRow& row, const RendererInfo& renderer);
// This program's version alone, for a row that no GL produced.
void stampProgram(StudyRow& row);

} // namespace tessel
