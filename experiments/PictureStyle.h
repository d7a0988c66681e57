#pragma once

namespace tessel {

// How the picture colours a bank by the words it serves.
enum class Palette { Classic, ColourBlindSafe };
// The palette's name in the settings file: "classic" or "colour-blind".
const char* paletteKey(Palette palette);

// What the window and the pictures are drawn on: a dark background, or a light one for slides.
enum class Theme { Dark, Light };
// The theme's name in the settings file: "dark" or "light".
const char* themeKey(Theme theme);

} // namespace tessel
