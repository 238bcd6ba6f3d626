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
    // Walks the bus as a BIOS does, but from where the last search ended
    // when it asks for a later index of the same identifiers: the device
    // search of the programs (index 0, 1, 2, ... again for each board)
    // costs a step per index, not a walk from the first device.
    bool find(unsigned deviceId, unsigned vendorId, int index, unsigned& busDevFun) override;
    std::vector<pcibios::DeviceId> devices() override;
    bool read(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t& value) override;
    void write(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t value) override;

  private:
    Pci9030* at(unsigned busDevFun);

    bool bios_;
    std::vector<Pci9030> functions_;
    std::size_t count_ = 0;  // functions_.size(), without dividing by its size
    // Where the last search ended: its identifiers, its index and the
    // function it found (valid when found).
    struct Cursor {
        unsigned vendor = 0, device = 0;
        int index = -1;
        std::size_t at = 0;
        bool found = false;
    } cursor_;
};

}  // namespace sim
