// The command-line settings of the real-hardware machine: --hw=DIR (a
// sysfs-like tree in place of /sys/bus/pci) and --irq-source=... (where the
// board's interrupt is watched).
#pragma once

#include <string>

#include "platform/hw/irq_source.h"

namespace boot {

struct HwOptions {
    std::string sysfsRoot;  // empty: the real /sys/bus/pci
    hw::IrqSource irqSource = hw::IrqSource::Auto;
    bool irqSourceGiven = false;
};

// The option `arg` if it is one of these: 1 taken, 0 not ours, -1 refused
// (then `error` says why).
int takeHwOption(const char* arg, HwOptions& options, std::string& error);

// The lines of --help for these options.
const char* hwOptionsHelp();

}  // namespace boot
