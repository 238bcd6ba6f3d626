// Description of a simulated PC: the settings and the DKR7-PCI boards on its
// PCI bus, read from a plain `key = value` file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pci/dkr7.h"
#include "platform/pci/local_regs.h"

namespace sim {

enum class ClockKind { Real, Virtual };

// The port trace stops at this size unless the file says otherwise
// (trace_limit): a loopback test left running fills it in about a minute.
constexpr std::uint64_t kDefaultTraceLimit = std::uint64_t(1) << 30;

// A driver name as the machine file takes it: a folder name in the tree.
constexpr std::size_t kMaxDriverName = 32;

struct BoardConfig {
    std::uint16_t vendor = dkr7::kVendorId;
    std::uint16_t device = dkr7::kDeviceId;
    std::uint32_t subsystem = dkr7::kSubsystem;
    std::uint16_t base = 0x300;     // 0 = unassigned
    unsigned irq = 5;               // 0..255; 0 or above 15 reaches no controller
    std::string serial = "00001";   // 5 CP866 bytes, EEPROM 0xCE..0xD2
    std::string type = "DKR7-PCI";  // 8 CP866 bytes, EEPROM 0x91..0x98
    std::uint16_t rid = 0x40D0;
    bool plug = true;
    std::uint16_t stuckK = 0;
    std::uint16_t stuckT = 0;
    bool vpdHang = false;
    bool noFlags = false;
    bool stickyFlags = false;
    bool noIrq = false;
    bool spuriousIrq = false;
    bool bar1 = true;   // the bridge's registers also as I/O (BAR1); off: memory (BAR0) only
    unsigned lint = 1;  // the bridge's local interrupt input the board drives (1 or 2)
    int intcsr = -1;    // INTCSR at power-up; -1: that input enabled, active high, PCI enable on
    // Where BAR0 (the bridge's registers as memory) starts in its page: the
    // kernel maps it from the page, user space adds this (multiple of 0x80).
    unsigned bar0Offset = 0xC00;
    // For dkr7-sysfs (the simulated PC has no kernel): the driver bound to
    // the board, "" for none, and whether it is the uio_cif module (driver
    // dkr7::kUioDriver) with its uio device.
    std::string driver;
    bool uio = false;
    std::string boundDriver() const;
    std::uint16_t startIntcsr() const {
        if (intcsr >= 0) return std::uint16_t(intcsr);
        using namespace localcfg::intcsr;
        const Input& in = input(int(lint));
        return std::uint16_t(in.enable | in.high | kPciEnable);
    }
    int line = 0;  // line of the section header in the file (0 for built-in)
};

struct MachineConfig {
    bool pcibios = true;
    bool lockdown = false;  // dkr7-sysfs: the kernel refuses writes to the board's files
    ClockKind clock = ClockKind::Real;
    bool audit = false;
    std::string trace;   // file the port accesses are appended to; empty = none
    std::string source;  // the description's file name, for messages ("" built in)
    int traceLine = 0;   // line of the trace key in it
    std::uint64_t traceLimit = kDefaultTraceLimit;  // bytes; then one last line
    std::vector<BoardConfig> boards;
};

// The machine of a plain `--sim`: one board with the defaults, real clock.
MachineConfig defaultMachine();

// Bounds of a description: a machine has a handful of lines.
constexpr std::size_t kMaxMachineFileBytes = 1 << 20;
constexpr std::size_t kMaxMachineLineBytes = 1024;

// A text from the file as a message shows it: unprintable bytes and bytes
// that are no UTF-8 as \xNN, cut after `max` characters ("...").
std::string shown(std::string_view text, std::size_t max = 40);

// Parse a description.  On a fault: false, and `error` = "NAME:LINE: what is wrong".
bool parseMachineText(std::string_view text, const std::string& name, MachineConfig& out,
                      std::string& error);
// The file must be a regular one of at most kMaxMachineFileBytes; "FILE:
// what is wrong" (with the system's reason) when it cannot be read.
bool parseMachineFile(const std::string& path, MachineConfig& out, std::string& error);

}  // namespace sim
