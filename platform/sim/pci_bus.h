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

    bool present(pcibios::BiosInfo& info) override;
    bool findDevice(unsigned deviceId, unsigned vendorId, int index, unsigned& busDevFun) override;
    std::uint8_t readByte(unsigned busDevFun, unsigned reg) override;
    std::uint16_t readWord(unsigned busDevFun, unsigned reg) override;
    std::uint32_t readDword(unsigned busDevFun, unsigned reg) override;
    void writeByte(unsigned busDevFun, unsigned reg, std::uint8_t value) override;
    void writeWord(unsigned busDevFun, unsigned reg, std::uint16_t value) override;
    void writeDword(unsigned busDevFun, unsigned reg, std::uint32_t value) override;

    std::size_t size() const { return functions_.size(); }
    Pci9030& function(std::size_t i) { return functions_[i]; }
    static unsigned busDevFunOf(std::size_t i);

    // Every function's configuration space as `lspci -xxx` prints it (the
    // format libpci's dump method reads).
    std::string dump() const;

  private:
    Pci9030* at(unsigned busDevFun);
    std::uint32_t read(unsigned busDevFun, unsigned reg, unsigned width);
    void write(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t value);

    bool bios_;
    std::vector<Pci9030> functions_;
};

}  // namespace sim
