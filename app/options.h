// dkr7test's own command-line options, besides the machine options every
// program shares: the unattended test, the record of test runs and the
// metrics file.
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
    std::string metrics;       // empty: no metrics file
    bool quiet = false;        // only the summary line
};

// Takes dkr7test's options from the command line with the machine's
// (boot::start), starts the machine, opens the record and checks the
// metrics file's place.  Returns -1 to go on, or the exit status to end
// with at once (0 after --help or --version, 2 for a bad command line,
// machine file, record or metrics path).
int startDkr7test(int argc, char** argv, AppOptions& options);
