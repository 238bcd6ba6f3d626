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
    // The front reads the functions' bytes where they are.
    SimPciBus(const SimPciBus&) = delete;
    SimPciBus& operator=(const SimPciBus&) = delete;

    std::size_t size() const { return functions_.size(); }
    Pci9030& function(std::size_t i) { return functions_[i]; }
    // Within the 256 buses of domain 0 (kMaxFunctions) this is i << 3.
    static unsigned busDevFunOf(std::size_t i) {
        return pcibios::makeBusDevFun(0, unsigned(i / 32), unsigned(i % 32), 0);
    }
    static constexpr std::size_t kMaxFunctions = 256 * 32;

    // Every function's configuration space as `lspci -xxx` prints it (the
    // format libpci's dump method reads).
    std::string dump() const;

  protected:
    bool answers() override { return bios_; }
    std::vector<pcibios::DeviceId> devices() override;
    bool read(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t& value) override;
    void write(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t value) override;

  private:
    bool bios_;
    std::vector<Pci9030> functions_;
    // The functions a location reaches: none without a BIOS, else those of
    // the 256 buses (a location names no more).
    std::size_t reach_ = 0;
};

}  // namespace sim
