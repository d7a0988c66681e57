#pragma once

#include "platform/Window.h"

#include <string>

namespace tessel::test {

// The one window (and GL context) that every GL test of this binary shares.
Window& glWindow();

// Reads the colour of one pixel of the back buffer, row 0 at the bottom.
struct Pixel {
    int r, g, b;
};
Pixel readPixel(int x, int y);
int channel(float value);

std::string fixture(const std::string& name);

} // namespace tessel::test
