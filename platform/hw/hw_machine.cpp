#include "platform/hw/hw_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/hw/reasons.h"
#include "platform/pc/pic.h"
#include "platform/pci/config_regs.h"
#include "platform/pci/dkr7.h"
#include "platform/pci/libpci_bios.h"
#include "platform/pci/notice.h"

namespace hw {

namespace {

constexpr unsigned kIoResource = 0x100;  // IORESOURCE_IO in the resource flags

bool readHexFile(const std::string& path, unsigned long long& v) {
    std::ifstream in(path);
    std::string s;
    if (!(in >> s)) return false;
    errno = 0;
    char* end = nullptr;
    v = std::strtoull(s.c_str(), &end, 16);
    return errno == 0 && end != s.c_str() && *end == 0;
}

std::string hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

}  // namespace

std::vector<BoardInfo> findBoards(const std::string& root, std::vector<std::string>& notes) {
    std::vector<BoardInfo> boards;
    std::string dir = root + "/devices";
    DIR* d = opendir(dir.c_str());
    if (!d) return boards;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
    // dddd:bb:dd.f in fixed-width hex sorts like the bus.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string p = dir + "/" + name + "/";
        unsigned long long vendor = 0, device = 0, subVendor = 0, subDevice = 0;
        if (!readHexFile(p + "vendor", vendor) || vendor != dkr7::kVendorId) continue;
        if (!readHexFile(p + "device", device) || device != dkr7::kDeviceId) continue;
        if (!readHexFile(p + "subsystem_vendor", subVendor) ||
            subVendor != dkr7::kSubsystemVendorId)
            continue;
        if (!readHexFile(p + "subsystem_device", subDevice) || subDevice != dkr7::kSubsystemId)
            continue;
        std::ifstream res(p + "resource");
        std::string line;
        int lines = 0;
        while (lines < 3 && std::getline(res, line))
            ++lines;
        if (lines < 3) line.clear();  // no BAR2 line: no window
        std::istringstream fields(line);
        std::string s, e, f;
        fields >> s >> e >> f;
        unsigned long long start = std::strtoull(s.c_str(), nullptr, 16);
        unsigned long long flags = std::strtoull(f.c_str(), nullptr, 16);
        if (!(flags & kIoResource) || start == 0) {
            notes.push_back("hw: the DKR7-PCI board at " + name +
                            " has no I/O window in BAR2; it is left out");
            continue;
        }
        if (start + dkr7::kPortCount > 0x10000) {
            notes.push_back("hw: the DKR7-PCI board at " + name + " has its ports at " +
                            hex(unsigned(start), 8) + ", beyond port 0xFFF8; it is left out");
            continue;
        }
        BoardInfo b;
        b.name = name;
        b.base = unsigned(start);
        b.resource = p + "resource2";
        b.dir = dir + "/" + name;
        // The first 64 bytes of the configuration file are readable by anyone.
        unsigned char cfg[64];
        int fd = open((p + "config").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && pread(fd, cfg, sizeof cfg, 0) == ssize_t(sizeof cfg)) {
            b.irqLine = cfg[pcicfg::kInterruptLine];
            b.ioDecoding = (cfg[pcicfg::kCommand] & pcicfg::command::kIo) != 0;
        } else {
            b.irqLine = 255;
        }
        if (fd >= 0) close(fd);
        boards.push_back(b);
    }
    return boards;
}

// The board's window on the port bus: each access becomes one real I/O cycle
// of the same width through the BAR's sysfs file.
class BoardPorts : public pc::PortDevice {
  public:
    explicit BoardPorts(BoardInfo info) : info_(std::move(info)) {}
    ~BoardPorts() override {
        if (fd_ >= 0) close(fd_);
    }
    const BoardInfo& info() const { return info_; }

    std::uint16_t in(unsigned port, bool wide) override {
        if (!ready()) return wide ? 0xFFFF : 0xFF;
        unsigned char b[2] = {0xFF, 0xFF};
        std::size_t n = wide ? 2 : 1;
        if (pread(fd_, b, n, off_t(port - info_.base)) != ssize_t(n)) {
            fail("reading port " + hex(port, 4), errno);
            return wide ? 0xFFFF : 0xFF;
        }
        return wide ? std::uint16_t(b[0] | b[1] << 8) : b[0];
    }

    void out(unsigned port, std::uint16_t value, bool wide) override {
        if (!ready()) return;
        unsigned char b[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
        std::size_t n = wide ? 2 : 1;
        if (pwrite(fd_, b, n, off_t(port - info_.base)) != ssize_t(n))
            fail("writing port " + hex(port, 4), errno);
    }

  private:
    bool ready() {
        if (fd_ >= 0) return true;
        if (openFailed_) return false;
        if (!info_.ioDecoding && !toldDecoding_) {
            toldDecoding_ = true;
            pcibios::notice("hw: the board at " + info_.name +
                            " does not decode its I/O ports (command bit 0 is off); as root, "
                            "'echo 1 > /sys/bus/pci/devices/" +
                            info_.name + "/enable' turns it on");
        }
        fd_ = open(info_.resource.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0) {
            if (onFirstUse) onFirstUse(*this);
            return true;
        }
        openFailed_ = true;
        pcibios::notice("hw: cannot open " + info_.resource + ": " +
                        why(errno, "board port access") +
                        "; the board's ports read as all ones and writes are lost");
        return false;
    }

    void fail(const std::string& what, int err) {
        if (toldFailure_) return;
        toldFailure_ = true;
        pcibios::notice("hw: " + what + " of the board at " + info_.name +
                        " failed: " + why(err, "board port access"));
    }

  public:
    // The IRQ the software controller pair knows the board by (0: none).
    unsigned irq() const {
        if (info_.irqLine == 0 || info_.irqLine > 15) return 0;
        return pc::pic::wiredIrq(info_.irqLine);
    }
    std::unique_ptr<InterruptSource> source;
    bool raised = false, toldIrq = false;
    std::function<void(BoardPorts&)> onFirstUse;

  private:
    BoardInfo info_;
    int fd_ = -1;
    bool openFailed_ = false, toldFailure_ = false, toldDecoding_ = false;
};

HwMachine::HwMachine(const std::string& root, IrqSource irqSource)
    : pc::Machine(pc::makeRealClock()), irqSource_(irqSource) {
    std::vector<std::string> notes;
    for (BoardInfo& b : findBoards(root, notes)) {
        auto p = std::make_unique<BoardPorts>(b);
        if (!claim(b.base, dkr7::kPortCount, *p)) {
            notes.push_back("hw: the ports " + hex(b.base, 4) + "-" +
                            hex(b.base + dkr7::kPortCount - 1, 4) + " of the board at " + b.name +
                            " overlap ports already in use; the board is left out");
            continue;
        }
        p->onFirstUse = [this](BoardPorts& b) { prepare(b); };
        ports_.push_back(std::move(p));
    }
    for (const auto& n : notes)
        pcibios::notice(n);
    setMasks(pc::pic::kBiosMasterMask, pc::pic::kBiosSlaveMask);
    markStart();
}

HwMachine::HwMachine(NoBoards) : pc::Machine(pc::makeRealClock()) {
    setMasks(pc::pic::kBiosMasterMask, pc::pic::kBiosSlaveMask);
    markStart();
}

HwMachine::~HwMachine() {
    HwMachine::atExit();
    for (auto& p : ports_)
        release(*p);
}

void HwMachine::atExit() {
    for (auto& p : ports_)
        if (p->source) p->source->restore();
    anyArmed_ = false;
}

std::int64_t HwMachine::delaySliceNs() const {
    // A board input that changes during a wait is seen within 100 us.
    return anyArmed_ ? 100'000 : 0;
}

namespace {

bool irqOpen(const pc::Machine& m, unsigned irq) {
    if (irq < 8) return !(m.master().imr & (1u << irq));
    return !(m.slave().imr & (1u << (irq - 8))) && !(m.master().imr & 0x04);
}

}  // namespace

// The first use of a board (its port file opened, or its IRQ hooked) arms
// its bridge: the PCI interrupt enable goes off at once, so that requests
// the program drives never reach a kernel that has no handler for them.
void HwMachine::prepare(BoardPorts& p) {
    if (p.source) return;
    std::string why;
    std::unique_ptr<BridgeRegs> regs = openBridge(p.info().dir, why);
    p.source = std::make_unique<InterruptSource>(std::move(regs), irqSource_, why);
    if (p.source->arm()) anyArmed_ = true;
}

void HwMachine::sample() {
    if (sampling_ || ports_.empty()) return;
    sampling_ = true;
    std::uint32_t want = 0, mine = 0;
    for (auto& p : ports_) {
        unsigned irq = p->irq();
        if (irq == 0) continue;
        mine |= 1u << irq;
        if (!irqOpen(*this, irq)) {
            p->raised = false;
            continue;
        }
        prepare(*p);
        if (!p->toldIrq) {
            // The program hooked the board's IRQ: say how it is watched, or
            // why it cannot be.
            p->toldIrq = true;
            const std::string who = "the board at " + p->info().name + " (IRQ " +
                                    std::to_string(p->info().irqLine) + ")";
            if (p->source->observable()) {
                const std::uint16_t w = p->source->watched();
                pcibios::remark("hw: the interrupt of " + who +
                                " is watched at its bridge (INTCSR status of " +
                                (w == intcsr::kLint1Status   ? "LINTi1"
                                 : w == intcsr::kLint2Status ? "LINTi2"
                                                             : "LINTi1 and LINTi2") +
                                ", the PCI interrupt kept off): a pass shows that the board and "
                                "its bridge raise it, not that the PCI line reaches the processor");
            } else {
                pcibios::notice("hw: the interrupt of " + who + " cannot be observed: " +
                                p->source->reason() + ". The interrupt checks will fail.");
            }
        }
        p->raised = p->source->active();
        if (p->raised) want |= 1u << irq;
    }
    for (unsigned irq = 1; irq < 16; ++irq) {
        if (!(mine & (1u << irq))) continue;
        if (want & (1u << irq))
            raiseIrq(irq);
        else
            lowerIrq(irq);
    }
    sampling_ = false;
}

std::size_t HwMachine::boardCount() const {
    return ports_.size();
}
const BoardInfo& HwMachine::board(std::size_t i) const {
    return ports_[i]->info();
}

void installMachine(const std::string& root, IrqSource irqSource) {
    if (!pcibios::dumpFileFromEnvironment().empty())
        pc::installMachine(std::make_unique<HwMachine>(HwMachine::NoBoards{}));
    else
        pc::installMachine(std::make_unique<HwMachine>(root, irqSource));
}

}  // namespace hw
