#include "platform/hw/hw_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>

#include "platform/hw/reasons.h"
#include "platform/hw/restore_note.h"
#include "platform/hw/watcher.h"
#include "platform/pc/pic.h"
#include "platform/pci/config_regs.h"
#include "platform/pci/device_files.h"
#include "platform/pci/dkr7.h"
#include "platform/pci/libpci_bios.h"
#include "platform/pci/notice.h"

namespace hw {

namespace {

constexpr unsigned kIoResource = 0x100;  // IORESOURCE_IO in the resource flags

bool readHexFile(const std::string& path, unsigned long long& v) {
    std::string text;
    if (!pcibios::readDeviceText(path, text, 64)) return false;
    std::istringstream in(text);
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

std::string date(std::time_t t) {
    char buf[64];
    struct tm tm {};
    if (!localtime_r(&t, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm))
        return "?";
    return buf;
}

// What a program before this one had to leave behind on the board.
std::string leftOffNotice(const std::string& name, const PendingRestore& n) {
    return "hw: the board at " + name + " was left with its PCI interrupt enable off (INTCSR " +
           hex(n.left, 4) + " where it was " + hex(n.start, 4) + ") when " + n.program + " (pid " +
           std::to_string(n.pid) + ") ended on " + date(n.when) + ": " + n.why +
           ". The next dkr7test or dkr7demo that uses the board quiets it and gives the bit "
           "back when it ends normally.";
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
        // Line N: start, end and flags of BAR N.
        std::string text;
        pcibios::readDeviceText(p + "resource", text);
        std::istringstream res(text);
        std::string line;
        unsigned long long start = 0, flags = 0, sizes[3] = {0, 0, 0};
        for (int bar = 0; bar < 3 && std::getline(res, line); ++bar) {
            std::istringstream fields(line);
            std::string s, e, f;
            fields >> s >> e >> f;
            start = std::strtoull(s.c_str(), nullptr, 16);
            const unsigned long long end = std::strtoull(e.c_str(), nullptr, 16);
            flags = std::strtoull(f.c_str(), nullptr, 16);
            sizes[bar] = end >= start && (start || end) ? end - start + 1 : 0;
            if (bar < 2) start = flags = 0;  // only BAR2's stay
        }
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
        std::copy(std::begin(sizes), std::end(sizes), b.barSize);
        // The first 64 bytes of the configuration file are readable by anyone.
        unsigned char cfg[64];
        std::string refusal;
        int fd = pcibios::openDeviceFile(p + "config", O_RDONLY, pcibios::kNonEmpty, refusal);
        if (!refusal.empty()) {
            notes.push_back("hw: " + p + "config " + refusal + "; the board at " + name +
                            " is left out");
            continue;
        }
        if (fd >= 0 && pread(fd, cfg, sizeof cfg, 0) == ssize_t(sizeof cfg)) {
            b.irqLine = cfg[pcicfg::kInterruptLine];
            b.ioDecoding = (cfg[pcicfg::kCommand] & pcicfg::command::kIo) != 0;
        } else {
            b.irqLine = 255;
        }
        if (fd >= 0) close(fd);
        PendingRestore pending;
        if (RestoreNote(root, name).read(pending)) notes.push_back(leftOffNotice(name, pending));
        boards.push_back(b);
    }
    return boards;
}

// The board's window on the port bus: each access becomes one real I/O cycle
// of the same width through the BAR's sysfs file.  That file, opened once,
// also carries the board's lock.
class BoardPorts : public pc::PortDevice {
  public:
    explicit BoardPorts(BoardInfo info) : info_(std::move(info)) {}
    ~BoardPorts() override {
        source.reset();  // INTCSR back while the board is still this program's
        if (fd_ >= 0) close(fd_);
    }
    const BoardInfo& info() const { return info_; }

    std::uint16_t in(unsigned port, bool wide) override {
        if (!ready()) return wide ? 0xFFFF : 0xFF;
        unsigned char b[2] = {0xFF, 0xFF};
        std::size_t n = wide ? 2 : 1;
        ssize_t got = pread(fd_, b, n, off_t(port - info_.base));
        if (got != ssize_t(n)) {
            fail("reading port " + hex(port, 4), got);
            return wide ? 0xFFFF : 0xFF;
        }
        return wide ? std::uint16_t(b[0] | b[1] << 8) : b[0];
    }

    void out(unsigned port, std::uint16_t value, bool wide) override {
        if (!ready()) return;
        unsigned char b[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
        std::size_t n = wide ? 2 : 1;
        ssize_t put = pwrite(fd_, b, n, off_t(port - info_.base));
        if (put != ssize_t(n)) fail("writing port " + hex(port, 4), put);
    }

    enum class State { Untried, Taken, Busy, Unreachable };
    // Opens the port file (only the kernel's kind of file, of the BAR's
    // size) and locks the board, once.  Busy: another program holds it
    // (`holder` says which); nothing of the board was touched.
    State take() {
        if (state_ != State::Untried) return state_;
        std::string refusal;
        fd_ = pcibios::openDeviceFile(info_.resource, O_RDWR, (long long)info_.barSize[2], refusal);
        if (fd_ < 0) {
            state_ = State::Unreachable;
            pcibios::notice("hw: " +
                            (refusal.empty() ? "cannot open " + info_.resource + ": " +
                                                   why(errno, "board port access")
                                             : info_.resource + " " + refusal) +
                            "; the board's ports read as all ones and writes are lost");
            return state_;
        }
        // Held until this process and its watcher have both let go of the
        // file: after the last restore of INTCSR.
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            const pcibios::LockHolder h = pcibios::lockHolder(fd_);
            // The pid a lock shows is the program's that took it: once that
            // program is gone, its watcher is what still holds the board.
            holder = h.name.empty() && h.pid > 0
                         ? "the watcher of an ended program (pid " + std::to_string(h.pid) + ")"
                         : pcibios::describe(h);
            close(fd_);
            fd_ = -1;
            return state_ = State::Busy;
        }
        state_ = State::Taken;
        if (!info_.ioDecoding) {
            pcibios::notice("hw: the board at " + info_.name +
                            " does not decode its I/O ports (command bit 0 is off); as root, "
                            "'echo 1 > /sys/bus/pci/devices/" +
                            info_.name + "/enable' turns it on");
        }
        if (onFirstUse) onFirstUse(*this);
        return state_;
    }
    std::string holder;

    // The board's own interrupt request taken away, through its port file
    // alone (also in the watcher): the mask register to 0, the flags read.
    bool quiet(std::string& why) {
        if (fd_ < 0) return why = "the board's ports cannot be reached", false;
        const unsigned char zero[2] = {0, 0};
        unsigned char flags[2];
        ssize_t n = pwrite(fd_, zero, 2, dkr7::kRegMask);
        if (n != 2) return why = "writing the board's interrupt mask failed: " + failure(n), false;
        n = pread(fd_, flags, 2, dkr7::kRegFlags);
        if (n != 2) return why = "reading the board's flags failed: " + failure(n), false;
        return true;
    }
    int fd() const { return fd_; }

  private:
    bool ready() {
        if (state_ == State::Taken) return true;
        if (take() == State::Busy && !toldBusy_) {
            toldBusy_ = true;
            pcibios::notice("hw: the board at " + info_.name + " is in use by " + holder +
                            "; this program does not touch it");
        }
        return state_ == State::Taken;
    }

    // A short count is no error of the system: errno says nothing then.
    static std::string failure(ssize_t n) {
        return n < 0 ? why(errno, "board port access")
                     : "the kernel's file answered " + std::to_string(n) + " bytes";
    }

    void fail(const std::string& what, ssize_t n) {
        if (toldFailure_) return;
        toldFailure_ = true;
        pcibios::notice("hw: " + what + " of the board at " + info_.name +
                        " failed: " + failure(n));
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
    State state_ = State::Untried;
    bool toldFailure_ = false, toldBusy_ = false;
};

HwMachine::HwMachine(const std::string& root, IrqSource irqSource)
    : pc::Machine(pc::makeRealClock()), root_(root), irqSource_(irqSource) {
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
    for (auto& p : ports_) {
        if (!p->source || !p->source->armed()) continue;
        const GivenBack g = p->source->restore();
        if (!g.whole)
            pcibios::notice("hw: INTCSR of the board at " + p->info().name + " is left at " +
                            hex(g.value, 4) + ", its PCI interrupt enable off: " + g.why +
                            ". The next dkr7test or dkr7demo that uses the board gives the bit "
                            "back when it ends normally.");
    }
    anyArmed_ = false;
}

bool HwMachine::takeBoard(unsigned base, std::string& board, std::string& holder) {
    for (auto& p : ports_) {
        if (p->info().base != base) continue;
        if (p->take() != BoardPorts::State::Busy) return true;
        board = p->info().name;
        holder = p->holder;
        return false;
    }
    return true;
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
    const BoardInfo& b = p.info();
    std::unique_ptr<BridgeRegs> regs = openBridge(b.dir, b.barSize[0], b.barSize[1], why);
    // The watcher keeps the port file (and with it the board's lock) and
    // the bridge's file.
    std::vector<int> keep = {p.fd()};
    if (regs) keep.push_back(regs->handle());
    p.source = std::make_unique<InterruptSource>(std::move(regs), irqSource_, why);
    p.source->setQuiet([&p](std::string& why) { return p.quiet(why); });
    p.source->setGuard(std::make_unique<Watcher>(keep));
    p.source->setNote(RestoreNote(root_, b.name));
    if (p.source->arm()) anyArmed_ = true;
    if (p.source->tookOver()) {
        const PendingRestore& e = p.source->earlierRun();
        pcibios::notice("hw: INTCSR of the board at " + b.name +
                        " was left with its PCI "
                        "interrupt enable off by " +
                        e.program + " (pid " + std::to_string(e.pid) +
                        "); this program gives it back (" + hex(e.start, 4) +
                        ") when it ends normally");
    }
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
        // Hooking the board's IRQ is using it: taken (and so armed) now.
        if (p->take() != BoardPorts::State::Taken) {
            if (p->take() == BoardPorts::State::Busy && !p->toldIrq)
                pcibios::remark("hw: the board at " + p->info().name + " (IRQ " +
                                std::to_string(p->info().irqLine) + ") is in use by " + p->holder +
                                ": its interrupt is not watched here");
            p->toldIrq = true;
            p->raised = false;
            continue;
        }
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
