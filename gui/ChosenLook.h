#pragma once

#include "experiments/Choices.h"
#include "gui/ConflictPicture.h"

namespace tessel {

// How the choices want the pictures to look.
inline PictureLook lookOf(const Choices& choices) {
    return {choices.palette, choices.numbers, choices.theme, choices.shownPhase};
}

} // namespace tessel
