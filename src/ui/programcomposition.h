#pragma once
// The program's composition root: every service, hook and module the program installs is installed
// here and nowhere else. The main routine and the tests start the program through the same
// functions, so a test runs exactly what a real start runs.
#include "ui/dornshell.h"

#include <memory>

namespace wdorn {

class ProgramComposition {
public:
    // Installs the language module (before any window), the message boxes (unless some are
    // installed already, as a test's recording ones), the neighbour services of every subsystem,
    // the database layer's services, the operators, reports, workers and command windows.
    ProgramComposition();
    // Removes the services and hooks that refer to what it owns, in reverse order (the worker
    // starters stay registered: they refer to nothing that goes).
    ~ProgramComposition();
    ProgramComposition(const ProgramComposition &) = delete;
    ProgramComposition &operator=(const ProgramComposition &) = delete;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// The program once Qt's application object exists: the composition, then the main routine with
// the program's own steps. Returns the process's exit status (0, or 1 after a failed start).
int RunProgram();

} // namespace wdorn
