// The real-hardware machine (--hw): a pc::Machine whose interrupt
// controllers, vector table and interrupt flag stay the software model, and
// whose port bus reaches real ports only inside the 8-port window of each
// DKR7-PCI board found in sysfs.  Each board access is forwarded as one real
// I/O cycle of the same width through the kernel's file for the board's I/O
// BAR (/sys/bus/pci/devices/<dddd:bb:dd.f>/resource2): no ioperm, no port
// outside a board's window, never the machine's own 8259s.
//
// Interrupts of a real board are not delivered: Linux hands a PCI interrupt
// to no user program without a kernel driver.  The machine says so on
// standard error once a program opens the board's IRQ in the (software)
// controller and uses the board.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace hw {

constexpr const char* kSysfsRoot = "/sys/bus/pci";

// A DKR7-PCI board as sysfs shows it: 10B5:9030 with subsystem 4A2D:0101 and
// an I/O BAR2.
struct BoardInfo {
    std::string name;        // dddd:bb:dd.f
    unsigned base = 0;       // first port of BAR2
    unsigned irqLine = 0;    // configuration byte 0x3C (255 when unreadable)
    bool ioDecoding = true;  // command register bit 0
    std::string resource;    // path of the BAR2 file
};

// The boards under `sysfsRoot` (a directory holding devices/), in bus order.
// Devices that look like a board but cannot be used (BAR2 not I/O, or past
// port 0xFFF8) are left out with a line in `notes`.
std::vector<BoardInfo> findBoards(const std::string& sysfsRoot, std::vector<std::string>& notes);

class BoardPorts;

class HwMachine : public pc::Machine {
  public:
    // Claims the window of every board found; a board whose window cannot
    // be claimed (it overlaps the controllers or another board) is left out
    // with a notice.
    explicit HwMachine(const std::string& sysfsRoot = kSysfsRoot);
    // A machine that reaches no real port at all (for a PCI dump).
    struct NoBoards {};
    explicit HwMachine(NoBoards);
    ~HwMachine() override;

    std::size_t boardCount() const;
    const BoardInfo& board(std::size_t i) const;

  private:
    std::vector<std::unique_ptr<BoardPorts>> ports_;
};

// Builds the machine for this computer and installs it.  With a PCI dump in
// use (DKR7_PCI_DUMP) the boards of the dump are not real: then no real port
// is reached.
void installMachine();

}  // namespace hw
