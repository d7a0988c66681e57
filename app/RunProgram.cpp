#include "app/Application.h"

#include "app/ProgramShaders.h"
#include "files/SettingsFile.h"
#include "platform/CloseSignals.h"
#include "platform/Diagnostics.h"

#include <iostream>
#include <malloc.h>
#include <unistd.h>

namespace tessel {

int runProgram(const std::string& givenShaderFolder, const std::optional<InspectOptions>& shader) {
    // Every resize makes the driver free its framebuffers and allocate new ones of several MB.
    // The C library would raise its mmap threshold after the first such free and then serve them
    // from the heap, which it does not give back: the resident size would climb with every
    // resize. A fixed threshold keeps large blocks in mappings of their own, returned on free.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    std::string error;
    try {
        const std::string shaderFolder = programShaderFolder(givenShaderFolder);
        const LoadedSettings saved = loadSettings(settingsFileName);
        if (!saved.warning.empty()) {
            std::cerr << "WAR: " << saved.warning << '\n';
        }
        SettingsKeeper keeper(settingsFileName, saved);
        const WindowSettings settings;
        Window window(settings);
        glfwSwapInterval(0);
        CloseSignals::install();
        Application application(window, shaderFolder, saved.choices, &keeper);
        if (shader) {
            application.openShader(*shader);
        }
        try {
            application.run();
        } catch (const WindowDestroyed& e) {
            // The user's choices are still worth keeping; the layout is saved as the GUI goes.
            error = std::string(e.what()) + "; the choices are saved";
        }
        const std::string notSaved = keeper.keep(application.choices());
        if (!notSaved.empty()) {
            std::cerr << "WAR: " << notSaved << '\n';
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    // The window is gone: an error its teardown kept is reported now, unless an earlier one is.
    const std::string shutdownError = takeShutdownGlError();
    if (error.empty()) {
        error = shutdownError;
    }
    if (error.empty()) {
        // Closed by a signal as a user closes it: the exit code still says which.
        const int signal = CloseSignals::received();
        return signal != 0 ? 128 + signal : 0;
    }
    std::cerr << "ERR: " << error << '\n' << std::flush;
    // A console window opened for the program would close with it: on a terminal the report
    // waits for Enter. A pipe or a file on standard input is no one to wait for.
    if (::isatty(STDIN_FILENO) == 1) {
        std::cin.get();
    }
    return 1;
}

} // namespace tessel
