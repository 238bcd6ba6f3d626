// The real-hardware machine (--hw): a pc::Machine whose interrupt
// controllers, vector table and interrupt flag stay the software model, and
// whose port bus reaches real ports only inside the 8-port window of each
// DKR7-PCI board found in sysfs.  Each board access is forwarded as one real
// I/O cycle of the same width through the kernel's file for the board's I/O
// BAR (/sys/bus/pci/devices/<dddd:bb:dd.f>/resource2): no ioperm, no port
// outside a board's window, never the machine's own 8259s.
//
// Linux hands a PCI interrupt to no user program without a kernel driver, so
// the board's interrupt is watched at its bridge instead (irq_source.h): at
// the board's first use its INTCSR is armed (PCI interrupt enable off, the
// local input on), and while the program has the board's IRQ open in the
// (software) controller it is looked at on every boundary (each port
// access, each slice of a delay, each keyboard poll); a set status raises
// the board's line in the software controller pair.  INTCSR gets its start
// value back at the end.
//
// One program per board: a board is locked (flock on its port file) before
// the program first touches it, and stays locked until INTCSR is given back,
// by the program or by its watcher (watcher.h).  Another program of the
// suite is refused the board, with the name and pid of the one holding it.
// Every file of the board is taken only if it is the kernel's kind of file
// (device_files.h), before any access.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hw/irq_source.h"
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
    std::string dir;         // the device's directory
    // Sizes of BAR0..BAR2 from the device's resource file (0: none), which
    // the kernel's resourceN files have.
    unsigned long long barSize[3] = {0, 0, 0};
};

// The boards under `sysfsRoot` (a directory holding devices/), in bus order.
// Devices that look like a board but cannot be used (BAR2 not I/O, or past
// port 0xFFF8, a config file that is not the kernel's) are left out with a
// line in `notes`; so is a line for a board that a program before had to
// leave with its PCI interrupt enable off.
std::vector<BoardInfo> findBoards(const std::string& sysfsRoot, std::vector<std::string>& notes);

class BoardPorts;

class HwMachine : public pc::Machine {
  public:
    // Claims the window of every board found; a board whose window cannot
    // be claimed (it overlaps the controllers or another board) is left out
    // with a notice.
    explicit HwMachine(const std::string& sysfsRoot = kSysfsRoot,
                       IrqSource irqSource = IrqSource::Auto);
    // A machine that reaches no real port at all (for a PCI dump).
    struct NoBoards {};
    explicit HwMachine(NoBoards);
    ~HwMachine() override;

    std::size_t boardCount() const;
    const BoardInfo& board(std::size_t i) const;

    // INTCSR of every board back to its start value (the board quieted
    // before bit 6 comes back).
    void atExit() override;

    bool takeBoard(unsigned base, std::string& board, std::string& holder) override;

  protected:
    void sample() override;
    std::int64_t delaySliceNs() const override;

  private:
    void prepare(BoardPorts& board);
    std::string root_;
    std::vector<std::unique_ptr<BoardPorts>> ports_;
    IrqSource irqSource_ = IrqSource::Auto;
    bool sampling_ = false, anyArmed_ = false;
};

// Builds the machine for this computer (or for the sysfs-like tree at
// `sysfsRoot`) and installs it.  With a PCI dump in use (DKR7_PCI_DUMP) the
// boards of the dump are not real: then no real port is reached.
void installMachine(const std::string& sysfsRoot = kSysfsRoot,
                    IrqSource irqSource = IrqSource::Auto);

}  // namespace hw
