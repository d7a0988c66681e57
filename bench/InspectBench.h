#pragma once

#include <string>

// The inspection's bench lines, on an EGL context, with the test shaders in `fixtures`.
void inspectBench(const std::string& fixtures);
