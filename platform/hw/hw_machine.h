// The real-hardware machine (--hw): a pc::Machine whose interrupt
// controllers, vector table and interrupt flag stay the software model, and
// whose port bus reaches real ports only inside the 8-port window of each
// DKR7-PCI board found in sysfs.  Each board access is forwarded as one real
// I/O cycle of the same width through the kernel's file for the board's I/O
// BAR (/sys/bus/pci/devices/<dddd:bb:dd.f>/resource2): no ioperm, no port
// outside a board's window, never the machine's own 8259s.
//
// The board's interrupt (irq_source.h) is taken at its bridge: polled at
// INTCSR with the PCI interrupt enable off (no kernel driver), or through
// uio_cif's /dev/uioN when the board is bound to that module.  It is looked
// at only where the program can see what an interrupt did: at the end of
// each wait (and a look's cost apart inside a long one), at a key poll or a
// time read that follows a write to the board, when the program opens the
// board's IRQ; never after each port access.  Through UIO the waits sleep
// on the uio device, and INTCSR is only written, once after each interrupt.
// A read of the board's flag register takes its request away: the line in
// the software controllers goes down with it.
//
// A board with no interrupt line of the PC in its configuration (0x3C of 0,
// 255 or above 15) still interrupts the program: the machine wires it to a
// free line of its software controllers (pc::boardIrq()).
//
// One program per board: a board is locked (flock on its port file) before
// the program first touches it, and stays locked until INTCSR is given back,
// by the program or by its watcher (watcher.h).  Another program of the
// suite is refused the board, with the name and pid of the one holding it;
// so is a board a kernel driver holds, other than uio_cif with the UIO
// source, with the command that unbinds it.  Every file of the board is
// taken only if it is the kernel's kind of file (device_files.h), before any
// access.  Where the bridge's PCI interrupt enable can neither be turned off
// nor left to a kernel handler, the board's interrupt mask is never set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hw/bridge.h"
#include "platform/hw/irq_source.h"
#include "platform/pc/machine.h"

namespace hw {

constexpr const char* kSysfsRoot = "/sys/bus/pci";

// A DKR7-PCI board as sysfs shows it: 10B5:9030 with subsystem 4A2D:0101 and
// an I/O BAR2.
struct BoardInfo {
    std::string name;         // dddd:bb:dd.f
    unsigned base = 0;        // first port of BAR2
    unsigned irqLine = 0;     // configuration byte 0x3C (255 when unreadable)
    bool ioDecoding = true;   // command register bit 0
    bool memDecoding = true;  // command register bit 1
    std::string resource;     // path of the BAR2 file
    std::string dir;          // the device's directory
    // BAR0..BAR2 from the device's resource file (size 0: none); the
    // kernel's resourceN files are as long as their BARs.
    BarWindow bar[3];
};

// The boards under `sysfsRoot` (a directory holding devices/), in bus order.
// Devices that look like a board but cannot be used (BAR2 not I/O, or past
// port 0xFFF8, a config file that is not the kernel's) are left out with a
// line in `notes`; so is a line for a board that a program before had to
// leave with its PCI interrupt enable off.
std::vector<BoardInfo> findBoards(const std::string& sysfsRoot, std::vector<std::string>& notes);

class BoardPorts;
class UioDevice;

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
    unsigned boardIrq(unsigned base, unsigned line) override;

    // What the board's interrupt cost so far: looks at INTCSR, reads of a
    // uio device, INTCSR written again after a UIO interrupt.
    struct Counts {
        std::uint64_t looks = 0, uioReads = 0, rearms = 0;
    };
    const Counts& counts() const { return counts_; }
    // The gap between two looks inside a wait: a multiple of what a look
    // costs, 1 ms at least.
    std::int64_t lookGapNs() const;

  protected:
    void sample(Boundary at) override;
    void waitUntil(std::int64_t deadlineNs) override;

  private:
    void prepare(BoardPorts& board);
    // Whether another of the boards is wired to this board's line.
    bool sharesLine(const BoardPorts& board) const;
    void samplePolled(BoardPorts& p, Boundary at, bool opened);
    void sampleUio(BoardPorts& p, Boundary at, bool opened);
    bool served(unsigned irq) const;
    bool sleepOn(UioDevice& device, std::int64_t wake);
    std::int64_t now();
    std::string root_;
    std::vector<std::unique_ptr<BoardPorts>> ports_;
    bool sampling_ = false;
    // Set by sample(): some board's IRQ is open and its interrupt observed,
    // by looks at its bridge (polled) or through its uio device.
    bool watchPolled_ = false, watchUio_ = false;
    std::int64_t lookCostNs_ = 10'000;
    std::int64_t uioLateNs_ = 0;  // how late a sleep on a uio device ends
    Counts counts_;
};

// Builds the machine for this computer (or for the sysfs-like tree at
// `sysfsRoot`) and installs it.  With a PCI dump in use (DKR7_PCI_DUMP) the
// boards of the dump are not real: then no real port is reached.
void installMachine(const std::string& sysfsRoot = kSysfsRoot,
                    IrqSource irqSource = IrqSource::Auto);

}  // namespace hw
