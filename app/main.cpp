#include "app/Application.h"
#include "app/Sweep.h"
#include "app/SweepOptions.h"

#include <iostream>

int main(int argc, char** argv) {
    using tessel::Command;
    const Command command =
        tessel::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.mode) {
    case Command::Mode::Window:
        return tessel::runProgram(command.shaderFolder);
    case Command::Mode::Sweep:
        return tessel::runSweep(command.sweep);
    case Command::Mode::Help:
    case Command::Mode::Version:
        std::cout << command.text << '\n';
        return 0;
    case Command::Mode::UsageError:
        break;
    }
    std::cerr << command.text << '\n';
    return 2;
}
