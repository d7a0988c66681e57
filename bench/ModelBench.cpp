// The model alone against a plain script of the same rules: `sweep --model-only` of 10,000 rows
// and a Python model of 32-bit loads, each row's figures held against the other's.
#include "ModelBench.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The command's standard output and its wall time in milliseconds; empty output where it failed.
std::pair<std::string, double> timedOutput(const std::string& command) {
    const auto start = Clock::now();
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 65536> buffer{};
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            out.append(buffer.data(), got);
        }
        if (::pclose(pipe) != 0) {
            out.clear();
        }
    }
    return {out, std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) {
        out.push_back(field);
    }
    return out;
}

// By stride: the worst degree, mean passes and fewest passes of a CSV with those columns.
using Figures = std::map<std::string, std::tuple<std::string, double, double>>;

Figures figuresOf(const std::string& csv) {
    Figures figures;
    std::stringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    const std::vector<std::string> header = fields(line.substr(0, line.find('\r')));
    std::map<std::string, std::size_t> column;
    for (std::size_t i = 0; i < header.size(); ++i) {
        column[header[i]] = i;
    }
    for (const char* needed : {"stride", "predicted_degree", "mean_passes", "min_passes"}) {
        if (column.count(needed) == 0) {
            return {};
        }
    }
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = fields(line.substr(0, line.find('\r')));
        if (f.size() != header.size()) {
            continue;
        }
        figures[f[column["stride"]]] = {f[column["predicted_degree"]],
                                        std::stod(f[column["mean_passes"]]),
                                        std::stod(f[column["min_passes"]])};
    }
    return figures;
}

} // namespace

void modelBench(const std::string& program, const std::string& script) {
    constexpr int rows = 10000;
    const std::string tool =
        "'" + program +
        "' sweep --model-only --expr 'base + stride * tid' --stride 0:" + std::to_string(rows - 1) +
        " --banks 32 --local 64 --csv";
    const std::string plain =
        "python3 '" + script + "' 0 " + std::to_string(rows - 1) + " 32 64 32 4096 0";
    std::vector<double> toolMs;
    std::vector<double> plainMs;
    Figures toolFigures;
    Figures plainFigures;
    // In turns, three of each.
    for (int round = 0; round < 3; ++round) {
        auto [toolOut, toolTime] = timedOutput(tool);
        auto [plainOut, plainTime] = timedOutput(plain);
        toolMs.push_back(toolTime);
        plainMs.push_back(plainTime);
        toolFigures = figuresOf(toolOut);
        plainFigures = figuresOf(plainOut);
    }
    std::size_t agree = 0;
    for (const auto& [stride, figures] : toolFigures) {
        const auto other = plainFigures.find(stride);
        if (other != plainFigures.end() && std::get<0>(other->second) == std::get<0>(figures) &&
            std::abs(std::get<1>(other->second) - std::get<1>(figures)) < 1e-6 &&
            std::abs(std::get<2>(other->second) - std::get<2>(figures)) < 1e-6) {
            ++agree;
        }
    }
    std::sort(toolMs.begin(), toolMs.end());
    std::sort(plainMs.begin(), plainMs.end());
    std::printf("sweep --model-only, %d rows, vs a plain Python model   %8.0f ms vs %8.0f ms  "
                "ratio %5.2f  (report; %zu of %zu rows agree)\n",
                rows, toolMs[1], plainMs[1], toolMs[1] / plainMs[1], agree, toolFigures.size());
}
