// dkr7test's own command-line options, besides the machine options every
// program shares: the unattended test and the record of test runs.
#pragma once

#include <cstdint>
#include <string>

struct AppOptions {
    bool batch = false;
    std::uint16_t base = 0;  // 0: the only board there is
    bool irqOn = false;
    bool countErrors = false;
    std::uint64_t passes = 0;  // 0: no limit
    double seconds = 0;        // 0: no limit
    std::string record;        // empty: no record
};

// Takes dkr7test's own options out of the command line, starts the machine
// from the rest (boot::start) and opens the record.  Returns -1 to go on, or
// the exit status to end with at once (0 after --help or --version, 2 for a
// bad option, machine file or record path).
int startDkr7test(int argc, char** argv, AppOptions& options);
