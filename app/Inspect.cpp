#include "app/Inspect.h"

#include "app/SweepOptions.h"
#include "files/InspectReport.h"
#include "files/InspectSarif.h"
#include "files/RowSink.h"
#include "platform/Diagnostics.h"
#include "platform/HeadlessContext.h"
#include "platform/OutputFile.h"
#include "platform/Window.h"

#include <deque>
#include <iostream>
#include <optional>

namespace tessel {
namespace {

std::deque<RowSink> openSinks(const InspectCommand& command) {
    const ColumnTable<SiteFigures>& table = inspectTable();
    const RowFormat out = command.csvPath == "-"    ? RowFormat::Csv
                          : command.jsonPath == "-" ? RowFormat::Json
                                                    : RowFormat::Table;
    std::deque<RowSink> sinks;
    for (const auto& [format, path] :
         {std::pair<RowFormat, std::string>{RowFormat::Csv, command.csvPath},
          {RowFormat::Json, command.jsonPath}}) {
        if (!path.empty() && path != "-") {
            sinks.emplace_back(format, path, table.headerText(format));
        }
    }
    sinks.emplace_back(out, "-", table.headerText(out));
    return sinks;
}

} // namespace

int runInspect(const InspectCommand& command) {
    std::string error;
    int code = 0;
    try {
        // Compiled before any window opens: a shader that does not compile needs no display.
        const std::vector<std::uint32_t> words = shaderModule(command.options);
        // A hidden window where there is a display; with none, a context of EGL's alone.
        std::optional<Window> window;
        std::optional<HeadlessContext> headless;
        if (HeadlessContext::displayNamed()) {
            WindowSettings settings;
            settings.visible = false;
            settings.identifyOnStdout = false;
            window.emplace(settings);
        } else {
            headless.emplace();
        }
        const Inspection inspection = inspectModule(command.options, words);
        for (const std::string& note : inspection.notes) {
            std::cerr << "WAR: " << note << '\n';
        }
        std::deque<RowSink> sinks = openSinks(command);
        for (const SiteFigures& site : inspection.sites) {
            for (RowSink& sink : sinks) {
                sink.add(inspectTable(), site);
            }
        }
        for (RowSink& sink : sinks) {
            sink.finish();
        }
        if (!command.sarifPath.empty()) {
            const std::string failed =
                replaceFileAtomically(command.sarifPath, inspectSarif(inspection, TESSEL_VERSION));
            if (!failed.empty()) {
                throw std::runtime_error(failed);
            }
        }
        for (const std::string& line : inspectDiagnostics(inspection)) {
            std::cerr << line << '\n';
        }
        if (command.failOn && worstDegreeOf(inspection) >= *command.failOn) {
            code = inspectFailedCode;
        }
    } catch (const InspectError& e) {
        for (const std::string& line : e.lines) {
            std::cerr << line << '\n';
        }
        return 1;
    } catch (const StandardOutputClosed&) {
        return sweepOutputClosedCode;
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty()) {
        error = takeShutdownGlError();
    }
    if (!error.empty()) {
        std::cerr << "ERR: " << error << '\n' << std::flush;
        return 1;
    }
    return code;
}

} // namespace tessel
