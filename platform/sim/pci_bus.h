// The simulated PCI bus: the [board] devices of a machine description, in
// PCI search order, behind the PCI BIOS service.  Board i sits at bus i / 32,
// device i % 32, function 0.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/pci/pci_bios.h"
#include "platform/sim/machine_file.h"
#include "platform/sim/pci_9030.h"

namespace sim {

class SimPciBus : public pcibios::Service {
  public:
    explicit SimPciBus(const MachineConfig& machine);

    std::size_t size() const { return functions_.size(); }
    Pci9030& function(std::size_t i) { return functions_[i]; }
    static unsigned busDevFunOf(std::size_t i);

    // Every function's configuration space as `lspci -xxx` prints it (the
    // format libpci's dump method reads).
    std::string dump() const;

  protected:
    bool answers() override { return bios_; }
    std::vector<pcibios::DeviceId> devices() override;
    bool read(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t& value) override;
    void write(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t value) override;

  private:
    Pci9030* at(unsigned busDevFun);

    bool bios_;
    std::vector<Pci9030> functions_;
};

}  // namespace sim
