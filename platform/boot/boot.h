// The command line every program shares: picks the machine (simulated or
// real hardware) and sets up its PCI BIOS.
#pragma once

namespace boot {

struct ProgramInfo {
    const char* name;     // "dkr7demo"
    const char* summary;  // one line for --help
};

// Parses --sim, --sim=FILE, --hw, --help, --version and builds the machine.
// Returns -1 when the program should go on, or the exit status to end with
// at once (0 after --help/--version, 2 for a bad option or machine file).
int start(int argc, char** argv, const ProgramInfo& info);

// What the program takes down when it ends early (an ending signal at one
// of its waits, a terminal that hung up): its interrupt hookup, say.  Runs
// before the audit line; the terminal is given back first.
using Release = void (*)();
void setRelease(Release release);

// The normal end: finish(), and the status to end with: `status`, or 1
// (after a message on standard error) when standard output or the port
// trace could not be written.
int end(int status);

// At program end: writes the simulated machine's audit line when asked for,
// closes the trace.  Safe to call more than once.
void finish();

}  // namespace boot
