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
};

// The value of --irq-source=, and the DIR of --hw=DIR: false, with `error`
// set, when refused.
bool takeIrqSource(const char* value, HwOptions& options, std::string& error);
bool takeSysfsRoot(const char* dir, HwOptions& options, std::string& error);

}  // namespace boot
