#pragma once

#include "app/ExitCodes.h"
#include "inspect/Inspection.h"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tessel {

// What `inspect` is asked: the shader and how to run it, where the rows go, and the degree that
// fails the run.
struct InspectCommand {
    InspectOptions options;
    // "-" writes to standard output in place of the table; empty for none.
    std::string csvPath;
    std::string jsonPath;
    // A SARIF 2.1.0 log of the sites with a conflict; empty for none.
    std::string sarifPath;
    // The run is stopped after this long, with one line that says so.
    int timeoutSeconds = 60;
    // Exit 4 where any site's worst degree is this or more.
    std::optional<int> failOn;
    // As typed, before finishInspectCommand reads them into the options.
    std::vector<std::string> definesTyped;
    std::vector<std::string> buffersTyped;
    std::vector<std::string> bufferSizesTyped;
    std::vector<std::string> setsTyped;
    std::vector<std::string> constantsTyped;
    std::string groupsTyped = "1";
    std::string flavourTyped = "auto";
};

// The inspect subcommand's options, parsed into `command` by the application's parse.
CLI::App* addInspectCommand(CLI::App& app, InspectCommand& command);
// The options of how the shader runs (-I, -D, --groups, --set, --buffer, ...), on any command:
// the inspect subcommand's and the window's.
void addInspectInputs(CLI::App& app, InspectCommand& command);
// Those checked and completed; the reason where they are refused, empty otherwise.
std::string finishInspectInputs(InspectCommand& command);
// The parsed values checked and completed (groups, defines, flavour); the reason where they are
// refused, empty otherwise.
std::string finishInspectCommand(CLI::App& inspect, InspectCommand& command);

} // namespace tessel
