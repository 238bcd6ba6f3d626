// The command line every program shares: picks the machine (simulated or
// real hardware) and sets up its PCI BIOS.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/boot/cmdline.h"

namespace boot {

struct ProgramInfo {
    const char* name;           // "dkr7demo"
    const char* summary;        // one line for --help
    const char* synopsis = "";  // the program's own options on the usage line
    const char* epilogue = "";  // the end of --help (exit statuses, examples)
};

// The program's version (the project's, set by the build).
const char* version();

// Parses the command line: the machine options every program shares
// (--sim, --sim=FILE, --hw, --hw=DIR, --irq-source=SOURCE), the program's own
// `options`, --help (-h) and --version; then `check`, the program's rules
// between its own options (a message, or "" when they hold); then builds the
// machine.  Returns -1 when the program should go on, or the exit status to
// end with at once (0 after --help or --version, 2 for a bad command line
// or machine file).
int start(int argc, char** argv, const ProgramInfo& info, const std::vector<Option>& options = {},
          const std::function<std::string()>& check = {});

// The machine start() built: "sim" with its machine file ("" for the
// built-in one), or "hw" with the sysfs tree its boards are found in.
struct MachineChoice {
    std::string kind;
    std::string path;
};
const MachineChoice& chosenMachine();

// What the program takes down when it ends early (an ending signal at one
// of its waits, a terminal that hung up): its interrupt hookup, say.  Runs
// before the audit line; the terminal is given back first.
using Release = void (*)();
void setRelease(Release release);

// Writes standard output out now; the reason of the first flush that
// failed is kept for end() (a wait's flush may fail long before it).
void flushOutput();

// The normal end: finish(), and the status to end with: `status`, or
// `lostStatus` (after a message on standard error) when `status` is 0 and
// standard output or the port trace could not be written, or standard
// output was closed from the start.
int end(int status, int lostStatus = 1);

// At program end: writes the simulated machine's audit line when asked for,
// closes the trace.  Safe to call more than once.
void finish();

}  // namespace boot
