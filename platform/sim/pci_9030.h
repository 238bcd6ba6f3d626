// One PCI 9030 function of a simulated DKR7-PCI board: its 256-byte
// configuration space and the serial EEPROM behind its VPD registers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pci/config_regs.h"
#include "platform/pci/le_bytes.h"
#include "platform/sim/machine_file.h"

namespace sim {

class Pci9030 {
  public:
    static constexpr unsigned kEepromSize = 256;  // a 93CS56
    // Polls of the VPD address register until an operation completes.
    static constexpr int kReadPolls = 3;
    static constexpr int kWritePolls = 6;
    // Start of the EEPROM's user area; the chip's own image below it is not
    // written through VPD.
    static constexpr unsigned kUserArea = 0x88;

    // `index` is the board's place on the bus: BAR0 gets a page of its own
    // (at the board's bar0Offset in it).  `localPorts` is BAR1's I/O address
    // (as localPortsOf() places it; 0: none).
    Pci9030(const BoardConfig& board, unsigned index, unsigned localPorts = kLocalPortsFrom);
    static unsigned localPage(unsigned index) { return 0xFE000000u + (index % 0x1000) * 0x1000; }
    // BAR1 of each board: 128-byte blocks from kLocalPortsFrom up (then from
    // 0x1000), clear of every board's port window and of each other.
    static constexpr unsigned kLocalPortsFrom = 0xE000;
    static std::vector<unsigned> localPortsOf(const std::vector<BoardConfig>& boards);

    // Accesses of 1, 2 or 4 bytes at `reg` (callers check alignment).  Reads
    // of the VPD address register count as polls of a running operation.
    // (Every configuration read comes here: the bus is searched by reading
    // the identifiers of each function.)
    std::uint32_t read(unsigned reg, unsigned width) {
        if (reg <= pcicfg::kVpdFlagByte && pcicfg::kVpdFlagByte < reg + width) [[unlikely]]
            return pollAndRead(reg, width);
        return pcibios::getLe(cfg_.data(), reg, width);
    }
    void write(unsigned reg, unsigned width, std::uint32_t value);

    // The bytes as they stand, without the side effects of a read.
    const std::array<std::uint8_t, 256>& config() const { return cfg_; }
    const std::array<std::uint8_t, kEepromSize>& eeprom() const { return eeprom_; }
    // The four EEPROM bytes from `address` on, the byte at `address` in bits
    // 7-0 (what a VPD read of `address` delivers).
    std::uint32_t eepromDword(unsigned address) const;

    // Counters for tests: polls of the address register, operations started,
    // and writes to the data register while an operation ran.
    unsigned long polls() const { return polls_; }
    unsigned long operations() const { return operations_; }
    unsigned long dataWritesDuringOperation() const { return dataWritesBusy_; }

  private:
    std::uint32_t pollAndRead(unsigned reg, unsigned width);
    void poll();
    void startOperation();
    void complete();
    std::uint16_t vpdAddressRegister() const;

    std::array<std::uint8_t, 256> cfg_{};
    std::array<std::uint8_t, kEepromSize> eeprom_{};
    bool hang_ = false;
    int pending_ = 0;  // polls left until the running operation completes
    bool writing_ = false;
    unsigned long polls_ = 0, operations_ = 0, dataWritesBusy_ = 0;
};

}  // namespace sim
