// The PCI BIOS a program sees, set up for the machine boot::start() chose.
#pragma once

#include <string>

namespace sim {
struct MachineConfig;
}

namespace boot {

// Installs the PCI BIOS service for the machine just built: the simulated
// bus of `simConfig`, or the real bus (libpci) when it is null: the
// sysfs-like tree at `sysfsRoot` when that is given.
void installPciBios(const sim::MachineConfig* simConfig, const std::string& sysfsRoot = "");

}  // namespace boot
