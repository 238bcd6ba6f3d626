/*
 * Builds the PCI service for the simulated or the real bus, keeps it alive and registers it as the
 * one the rest of the program gets.
 */
#include "platform/boot/pci_setup.h"

#include <memory>

#include "platform/pci/libpci_bios.h"
#include "platform/pci/notice.h"
#include "platform/pci/pci_bios.h"
#include "platform/sim/machine_file.h"
#include "platform/sim/pci_bus.h"

namespace boot {

namespace {
std::unique_ptr<pcibios::Service> active;
}

void installPciBios(const sim::MachineConfig* simConfig, const std::string& sysfsRoot) {
    // Unregistered first, because assigning to active destroys the previous service, and the
    // registered pointer must not outlive it.
    pcibios::setService(nullptr);
    if (simConfig) {
        active = std::make_unique<sim::SimPciBus>(*simConfig);
    } else {
        pcibios::LibpciOptions options;
        options.dumpFile = pcibios::dumpFileFromEnvironment();
        options.sysfsPath = sysfsRoot;
        if (!options.dumpFile.empty())
            pcibios::notice("pci: the PCI bus is read from the dump file " + options.dumpFile +
                            " (" + pcibios::kDumpVariable + " is set); no real device is reached");
        active = std::make_unique<pcibios::LibpciBios>(options);
    }
    pcibios::setService(active.get());
}

}  // namespace boot
