#pragma once

#include <string>

// The model-only sweep's bench line: the program at `program` against the Python model at
// `script`, over the same rows.
void modelBench(const std::string& program, const std::string& script);
