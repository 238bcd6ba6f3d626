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
#include "platform/hw/uio_device.h"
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
        unsigned long long start = 0, flags = 0;
        BarWindow bars[3];
        for (int bar = 0; bar < 3 && std::getline(res, line); ++bar) {
            std::istringstream fields(line);
            std::string s, e, f;
            fields >> s >> e >> f;
            start = std::strtoull(s.c_str(), nullptr, 16);
            const unsigned long long end = std::strtoull(e.c_str(), nullptr, 16);
            if (end >= start && (start || end)) bars[bar] = {start, end - start + 1};
            if (bar == 2) flags = std::strtoull(f.c_str(), nullptr, 16);
        }
        start = bars[2].start;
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
        std::copy(std::begin(bars), std::end(bars), b.bar);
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
            b.memDecoding = (cfg[pcicfg::kCommand] & pcicfg::command::kMemory) != 0;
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

namespace {

// The kernel driver bound to the device in `dir` (its `driver` link names
// the driver's folder), or "".
std::string boundDriver(const std::string& dir) {
    char buf[512];
    const ssize_t n = readlink((dir + "/driver").c_str(), buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    const char* slash = std::strrchr(buf, '/');
    return slash ? slash + 1 : buf;
}

// The line the software controllers know a configuration byte by (0: none).
unsigned lineOf(unsigned configured) {
    return configured >= 1 && configured <= 15 ? pc::pic::wiredIrq(configured) : 0;
}

}  // namespace

// The board's window on the port bus: each access becomes one real I/O cycle
// of the same width through the BAR's sysfs file.  That file, opened once,
// also carries the board's lock.
class BoardPorts : public pc::PortDevice {
  public:
    BoardPorts(BoardInfo info, std::string root) : info_(std::move(info)), root_(std::move(root)) {
        wired = lineOf(info_.irqLine);
    }
    ~BoardPorts() override {
        source.reset();  // INTCSR back while the board is still this program's
        uio.reset();
        if (fd_ >= 0) close(fd_);
    }
    const BoardInfo& info() const { return info_; }

    std::uint16_t in(unsigned port, bool wide) override {
        if (!ready()) return wide ? 0xFFFF : 0xFF;
        unsigned char b[2] = {0xFF, 0xFF};
        std::size_t n = wide ? 2 : 1;
        const unsigned off = port - info_.base;
        ssize_t got = pread(fd_, b, n, off_t(off));
        if (got != ssize_t(n)) {
            fail("reading port " + hex(port, 4), got, false);
            return wide ? 0xFFFF : 0xFF;
        }
        // Reading the flags clears them, and with them the board's request.
        if ((off & ~1u) == dkr7::kRegFlags) flagsRead = true;
        return wide ? std::uint16_t(b[0] | b[1] << 8) : b[0];
    }

    void out(unsigned port, std::uint16_t value, bool wide) override {
        if (!ready()) return;
        const unsigned off = port - info_.base;
        if (maskHeld && (off & ~1u) == dkr7::kRegMask && value != 0) {
            holdMask(value);
            return;
        }
        unsigned char b[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
        std::size_t n = wide ? 2 : 1;
        ssize_t put = pwrite(fd_, b, n, off_t(off));
        if (put != ssize_t(n)) fail("writing port " + hex(port, 4), put, true);
        written = true;
    }

    enum class State { Untried, Taken, Busy, Refused, Unreachable };
    State state() const { return state_; }
    // Opens the port file (only the kernel's kind of file, of the BAR's
    // size) and locks the board, once.  Busy: another program holds it;
    // Refused: a kernel driver does (`holder` says which, and what to do);
    // nothing of the board was touched then.
    State take() {
        if (state_ != State::Untried) return state_;
        // A driver the interrupt source does not use: the board is that
        // driver's, and nothing of it is touched.
        driver = boundDriver(info_.dir);
        source_ = chooseSource(choice);
        if (!driver.empty() && !(driver == dkr7::kUioDriver && source_ == IrqSource::Uio)) {
            holder = "the kernel driver " + driver + driverNote() +
                     "; as root, unbind it first: " + unbindCommand();
            return state_ = State::Refused;
        }
        std::string refusal;
        fd_ =
            pcibios::openDeviceFile(info_.resource, O_RDWR, (long long)info_.bar[2].size, refusal);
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
        if (onFirstUse) onFirstUse(*this);
        if (state_ == State::Refused) {
            close(fd_);  // the lock goes with it; nothing was written
            fd_ = -1;
            return state_;
        }
        if (!info_.ioDecoding) pcibios::notice("hw: " + notDecoded(info_.name, false));
        return state_;
    }
    std::string holder;
    // Refused after a look (uio_cif bound to a board on LINTi2): said as a
    // driver's refusal is.
    void refuse(const std::string& why) {
        holder = "the kernel driver " + driver + " (" + dkr7::kUioModule + ")" + why +
                 "; as root, unbind it: " + unbindCommand() +
                 " (then --irq-source=lint2 watches it at its bridge)";
        state_ = State::Refused;
    }

    // The board's own interrupt request taken away, through its port file
    // alone (also in the watcher): the mask register to 0, the flags read.
    bool quiet(std::string& why) {
        if (fd_ < 0) return why = "the board's ports cannot be reached", false;
        const unsigned char zero[2] = {0, 0};
        unsigned char flags[2];
        ssize_t n = pwrite(fd_, zero, 2, dkr7::kRegMask);
        if (n != 2)
            return why = "writing the board's interrupt mask failed: " + failure(n, true), false;
        n = pread(fd_, flags, 2, dkr7::kRegFlags);
        if (n != 2) return why = "reading the board's flags failed: " + failure(n, false), false;
        return true;
    }
    int fd() const { return fd_; }
    // The source the interrupt is taken by (Auto resolved), once taken.
    IrqSource sourceUsed() const { return source_; }

  private:
    bool ready() {
        if (state_ == State::Taken) return true;
        const State s = take();
        if ((s == State::Busy || s == State::Refused) && !toldBusy_) {
            toldBusy_ = true;
            pcibios::notice("hw: the board at " + info_.name + " is in use by " + holder +
                            "; this program does not touch it");
        }
        return state_ == State::Taken;
    }

    // Auto: through UIO when the board is bound to uio_cif, else at the
    // bridge.  UIO asked for without the module: the interrupt cannot be
    // taken (said when it is armed), and the PCI enable stays off.
    IrqSource chooseSource(IrqSource asked) const {
        if (asked == IrqSource::Auto && driver == dkr7::kUioDriver) return IrqSource::Uio;
        return asked;
    }
    std::string driverNote() const {
        if (driver != dkr7::kUioDriver) return "";
        return std::string(" (") + dkr7::kUioModule +
               "), which --irq-source=" + irqSourceName(choice) +
               " does not use (--irq-source=uio does)";
    }
    std::string unbindCommand() const {
        return "echo " + info_.name + " > " + root_ + "/drivers/" + driver + "/unbind";
    }

    // A short count is no error of the system: errno says nothing then.
    static std::string failure(ssize_t n, bool writing) {
        if (n >= 0) return "the kernel's file answered " + std::to_string(n) + " bytes";
        return writing ? whyWriteRefused(errno, "board port access")
                       : why(errno, "board port access");
    }

    void fail(const std::string& what, ssize_t n, bool writing) {
        if (toldFailure_) return;
        toldFailure_ = true;
        pcibios::notice("hw: " + what + " of the board at " + info_.name +
                        " failed: " + failure(n, writing));
    }

    void holdMask(std::uint16_t value) {
        if (toldHeld_) return;
        toldHeld_ = true;
        pcibios::notice("hw: the interrupt mask of the board at " + info_.name + " stays 0 (" +
                        hex(value, 4) +
                        " was not written): its requests would reach the PCI line with no "
                        "handler in the kernel");
    }

  public:
    // The IRQ the software controller pair knows the board by (0: none).
    unsigned irq() const { return wired; }
    IrqSource choice = IrqSource::Auto;  // as the command line asked
    std::string driver;                  // bound when the board was taken
    std::unique_ptr<InterruptSource> source;
    std::unique_ptr<UioDevice> uio;
    std::function<void(BoardPorts&)> onFirstUse;
    bool raised = false, toldIrq = false, toldWired = false;
    bool open = false;          // the board's IRQ was open at the last boundary
    bool written = false;       // a write to the board since the last look
    bool flagsRead = false;     // its flags were read since the last boundary
    bool maskHeld = false;      // its interrupt mask is never set
    bool pendingRearm = false;  // through UIO: LINTi1's enable is due again
    std::int64_t lastLook = 0;
    unsigned wired = 0;  // the software line the board's interrupt comes in on

  private:
    BoardInfo info_;
    std::string root_;
    IrqSource source_ = IrqSource::Auto;
    int fd_ = -1;
    State state_ = State::Untried;
    bool toldFailure_ = false, toldBusy_ = false, toldHeld_ = false;
};

HwMachine::HwMachine(const std::string& root, IrqSource irqSource)
    : pc::Machine(pc::makeRealClock()), root_(root) {
    std::vector<std::string> notes;
    for (BoardInfo& b : findBoards(root, notes)) {
        auto p = std::make_unique<BoardPorts>(b, root);
        if (!claim(b.base, dkr7::kPortCount, *p)) {
            notes.push_back("hw: the ports " + hex(b.base, 4) + "-" +
                            hex(b.base + dkr7::kPortCount - 1, 4) + " of the board at " + b.name +
                            " overlap ports already in use; the board is left out");
            continue;
        }
        p->choice = irqSource;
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
    watchPolled_ = watchUio_ = false;
}

bool HwMachine::takeBoard(unsigned base, std::string& board, std::string& holder) {
    for (auto& p : ports_) {
        if (p->info().base != base) continue;
        const BoardPorts::State s = p->take();
        if (s != BoardPorts::State::Busy && s != BoardPorts::State::Refused) return true;
        board = p->info().name;
        holder = p->holder;
        return false;
    }
    return true;
}

// A board with a line of the PC's keeps it.  One without: the line the
// program names when it names one, else the first free one of those PCI
// boards were usually given.
unsigned HwMachine::boardIrq(unsigned base, unsigned line) {
    BoardPorts* board = nullptr;
    for (auto& p : ports_)
        if (p->info().base == base) board = p.get();
    if (!board || lineOf(board->info().irqLine)) return line;
    unsigned chosen = lineOf(line);
    if (!chosen) {
        std::uint32_t used = 1u << 2;  // the cascade
        for (auto& p : ports_)
            if (p.get() != board && p->wired) used |= 1u << p->wired;
        for (unsigned l : {11u, 10u, 9u, 5u, 15u, 14u, 12u, 7u, 6u, 4u, 3u})
            if (!(used & (1u << l))) {
                chosen = l;
                break;
            }
        if (!chosen) return line;
        line = chosen;
    }
    board->wired = chosen;
    if (!board->toldWired) {
        board->toldWired = true;
        pcibios::remark("hw: the board at " + board->info().name +
                        " names no interrupt line of the PC (configuration byte 0x3C is " +
                        std::to_string(board->info().irqLine) +
                        "); its interrupt needs none here and comes to this program as IRQ " +
                        std::to_string(line));
    }
    return line;
}

std::int64_t HwMachine::lookGapNs() const {
    // A look costs at most a fiftieth of the time between looks: a slow
    // path sleeps, it does not spin a processor.
    return std::clamp<std::int64_t>(50 * lookCostNs_, 1'000'000, 50'000'000);
}

std::int64_t HwMachine::now() {
    return clock().nowNs();
}

namespace {

// A wait on a uio device ends this much before its time; the clock's own
// wait ends it on time.
constexpr std::int64_t kUioWakeEarlyNs = 100'000;

bool irqOpen(const pc::Machine& m, unsigned irq) {
    if (irq < 8) return !(m.master().imr & (1u << irq));
    return !(m.slave().imr & (1u << (irq - 8))) && !(m.master().imr & 0x04);
}

}  // namespace

// The software controllers no longer hold the board's request: its handler
// ran and ended it.
bool HwMachine::served(unsigned irq) const {
    const pc::Pic8259& c = irq < 8 ? master() : slave();
    const std::uint8_t bit = std::uint8_t(1u << (irq & 7));
    return !(c.irr & bit) && !(c.isr & bit);
}

// The first use of a board (its port file opened, or its IRQ hooked) arms
// its bridge: the PCI interrupt enable goes off at once, so that requests
// the program drives never reach a kernel that has no handler for them;
// through UIO it stays on, and the kernel's handler answers them.
void HwMachine::prepare(BoardPorts& p) {
    if (p.source) return;
    const BoardInfo& b = p.info();
    IrqSource choice = p.sourceUsed();
    BridgeFiles files{b.dir, b.name, b.bar[0], b.bar[1], b.memDecoding, b.ioDecoding};
    std::string why, aside;
    std::unique_ptr<BridgeRegs> regs = openBridge(files, why, aside);
    if (regs && !aside.empty())
        pcibios::remark("hw: " + aside + "; the bridge's registers of the board at " + b.name +
                        " are reached through BAR1 (resource1), a system call each");
    std::string uioWhy;
    if (choice == IrqSource::Uio && p.driver != dkr7::kUioDriver) {
        // Asked for, but the module does not hold the board.
        uioWhy = std::string("--irq-source=uio was given, but the board is not bound to ") +
                 dkr7::kUioModule + " (as root: modprobe " + dkr7::kUioModule +
                 "; echo \"10b5 9030 4a2d 0101\" > " + root_ + "/drivers/" + dkr7::kUioDriver +
                 "/new_id)";
        choice = IrqSource::None;
    } else if (choice == IrqSource::Uio && regs) {
        // uio_cif's handler answers LINTi1 alone: a board on LINTi2 would
        // assert INTA# with nobody to answer it.
        std::uint16_t v = 0;
        if (regs->read16(kIntcsr, v) && v != 0xFFFF && (v & intcsr::kLint2Enable) &&
            !(v & intcsr::kLint1Enable)) {
            p.refuse(
                ", whose handler answers LINTi1 only, while this board interrupts on LINTi2 "
                "(INTCSR " +
                hex(v, 4) + "): its requests would find no handler");
            return;
        }
        p.uio = UioDevice::open(root_, b.dir, uioWhy);
        if (p.uio) uioWhy.clear();
    }
    // The watcher keeps the port file (and with it the board's lock) and
    // the bridge's file.
    std::vector<int> keep = {p.fd()};
    if (regs) keep.push_back(regs->handle());
    p.source =
        std::make_unique<InterruptSource>(std::move(regs), choice, uioWhy.empty() ? why : uioWhy);
    p.source->setQuiet([&p](std::string& why) { return p.quiet(why); });
    p.source->setGuard(std::make_unique<Watcher>(keep));
    p.source->setNote(RestoreNote(root_, b.name));
    p.source->arm();
    if (p.source->mayAssertUnanswered()) {
        // Neither watched nor kept off the PCI line: the board is never
        // made to request.
        p.maskHeld = true;
        pcibios::notice(
            "hw: the PCI interrupt enable of the board at " + b.name +
            " (INTCSR bit 6, which its EEPROM sets) cannot be turned off: " + p.source->reason() +
            ". Its requests would assert INTA# with no handler in the kernel, so this program "
            "never sets the board's interrupt mask: the board raises no interrupt and the "
            "interrupt checks fail. To test its interrupt, let the program reach the bridge's "
            "registers (root, no kernel lockdown, BAR1 or an unshared page for BAR0, decoding "
            "on), or bind the board to " +
            dkr7::kUioModule + " and use --irq-source=uio");
    }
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

bool HwMachine::sharesLine(const BoardPorts& board) const {
    for (const auto& p : ports_)
        if (p.get() != &board && p->irq() == board.irq()) return true;
    return false;
}

void HwMachine::sample(Boundary at) {
    if (sampling_ || ports_.empty()) return;
    sampling_ = true;
    std::uint32_t want = 0, mine = 0;
    watchPolled_ = watchUio_ = false;
    for (auto& pp : ports_) {
        BoardPorts& p = *pp;
        const unsigned irq = p.irq();
        if (irq == 0) continue;
        mine |= 1u << irq;
        if (!irqOpen(*this, irq)) {
            p.raised = false;
            p.open = false;
            continue;
        }
        // Hooking the board's IRQ is using it: taken (and so armed) now.
        // A line shared with another of the boards does not say which one
        // the program uses: there only a board it took already is watched,
        // and the other is left to whoever tests it.
        if (p.state() == BoardPorts::State::Untried && sharesLine(p)) {
            p.raised = false;
            continue;
        }
        const BoardPorts::State s = p.take();
        if (s != BoardPorts::State::Taken) {
            if ((s == BoardPorts::State::Busy || s == BoardPorts::State::Refused) && !p.toldIrq)
                pcibios::remark("hw: the board at " + p.info().name + " (IRQ " +
                                std::to_string(irq) + ") is in use by " + p.holder +
                                ": its interrupt is not watched here");
            p.toldIrq = true;
            p.raised = false;
            continue;
        }
        if (!p.toldIrq) {
            // The program hooked the board's IRQ: say how it is watched, or
            // why it cannot be.
            p.toldIrq = true;
            const std::string who =
                "the board at " + p.info().name + " (IRQ " + std::to_string(irq) + ")";
            if (p.source->observable() && p.uio) {
                pcibios::remark("hw: the interrupt of " + who + " comes through " +
                                dkr7::kUioModule + " (" + p.uio->path() +
                                "): the kernel took it from the PCI line, so a pass shows that "
                                "the line is wired and reaches the processor");
            } else if (p.source->observable()) {
                const std::uint16_t w = p.source->watched();
                pcibios::remark("hw: the interrupt of " + who +
                                " is watched at its bridge (INTCSR status of " +
                                (w == intcsr::kLint1Status   ? "LINTi1"
                                 : w == intcsr::kLint2Status ? "LINTi2"
                                                             : "LINTi1 and LINTi2") +
                                ", the PCI interrupt kept off): a pass shows that the board and "
                                "its bridge raise it, not that the PCI line reaches the processor");
            } else {
                pcibios::notice("hw: the interrupt of " + who + " cannot be observed: " +
                                p.source->reason() + ". The interrupt checks will fail.");
            }
        }
        const bool opened = !p.open;
        p.open = true;
        if (p.source->observable()) {
            if (p.uio)
                sampleUio(p, at, opened);
            else
                samplePolled(p, at, opened);
        }
        if (p.raised) want |= 1u << irq;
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

// A look at INTCSR where the program can see what an interrupt did: when
// it opens the board's IRQ; at the end of a wait, a key poll or a time read
// when it wrote to the board since the last look, or a gap after it (and
// so a gap apart inside a long wait); once its handler has read the
// board's flags.  The line follows the status.
void HwMachine::samplePolled(BoardPorts& p, Boundary at, bool opened) {
    watchPolled_ = true;
    // The board's flags were read while it requested (its handler serving
    // it): whether that took the request away is looked at once, so that a
    // later request is a new edge and one that stays is not (as at an
    // 8259's edge-triggered input).
    bool due = opened || (p.flagsRead && p.raised);
    p.flagsRead = false;
    if (!due && at != Boundary::Access) {
        const std::int64_t t = now();
        due = (at == Boundary::Observe && p.written) || t - p.lastLook >= lookGapNs();
    }
    if (!due) return;
    const std::int64_t t0 = now();
    p.raised = p.source->active();
    const std::int64_t t1 = now();
    ++counts_.looks;
    // What a look costs, as a running mean; a look preempted for long
    // counts no more than 1 ms.
    lookCostNs_ += (std::min<std::int64_t>(t1 - t0, 1'000'000) - lookCostNs_) / 8;
    p.lastLook = t1;
    p.written = false;
}

// Through UIO: an interrupt the kernel's handler took is one request, a
// pulse on the line that ends once the program's handler has served it;
// then LINTi1's enable goes on again.  Between interrupts INTCSR is not
// looked at: the device is read (without waiting) where a look would be
// due, and waited on in the waits.
void HwMachine::sampleUio(BoardPorts& p, Boundary at, bool opened) {
    watchUio_ = true;
    p.flagsRead = false;
    if (p.pendingRearm && served(p.irq())) {
        p.pendingRearm = false;
        p.raised = false;
        ++counts_.rearms;
        p.source->rearm();
    }
    if (p.pendingRearm) return;  // the one before is not served yet
    bool due = opened || at == Boundary::InWait;
    if (!due && at == Boundary::Observe) due = p.written || now() - p.lastLook >= lookGapNs();
    if (!due) return;
    ++counts_.uioReads;
    std::string error;
    const bool event = p.uio->take(error);
    p.lastLook = now();
    p.written = false;
    if (!error.empty()) {
        pcibios::notice("hw: " + error + "; the interrupt of the board at " + p.info().name +
                        " is no longer taken");
        p.uio.reset();
        return;
    }
    if (event) {
        p.raised = true;
        p.pendingRearm = true;
    }
}

// The wait of a delay: asleep, with looks a gap apart (never at its start:
// what the program wrote before the wait is looked at at its end, one look
// early so that the wait still ends on time); through UIO asleep on the
// device, woken by the interrupt.
void HwMachine::waitUntil(std::int64_t deadline) {
    pc::Clock& c = clock();
    if (c.instant() || (!watchPolled_ && !watchUio_)) {
        c.waitUntil(deadline);
        return;
    }
    // A look may drop a device (its read failed): the list is made again
    // after each.  An interrupt the program has not served yet (its
    // interrupts disabled) keeps its device readable: once one wakes the
    // wait, the rest is slept through.
    std::vector<UioDevice*> devices;
    bool sleptThrough = false;
    auto watchedDevices = [&] {
        devices.clear();
        if (sleptThrough) return;
        for (auto& p : ports_)
            if (p->open && p->uio && p->source && p->source->observable())
                devices.push_back(p->uio.get());
    };
    watchedDevices();
    const std::int64_t gap = lookGapNs();
    const std::int64_t last = deadline - (watchPolled_ ? lookCostNs_ : 0);
    std::int64_t next = c.nowNs() + gap;
    for (;;) {
        const bool look = watchPolled_ && next + gap <= deadline;
        const std::int64_t until = look ? next : last;
        // One device is slept on (the others are read at each wake-up), to
        // before the end by as much as such a wait lately overran its time:
        // the clock ends the wait on time.
        const std::int64_t wake = until - std::max(kUioWakeEarlyNs, uioLateNs_);
        if (!devices.empty() && sleepOn(*devices.front(), wake)) {
            poll(Boundary::InWait);
            for (auto& p : ports_)
                if (p->uio && p->pendingRearm) sleptThrough = true;
            watchedDevices();
            continue;
        }
        c.waitUntil(until);
        if (!look) break;
        poll(Boundary::InWait);
        watchedDevices();
        next += gap;
    }
    if (watchPolled_) {
        poll(Boundary::Observe);
    }
    // Watched through the device up to now: nothing is due at the end.
    const std::int64_t t = c.nowNs();
    for (auto& p : ports_)
        if (p->uio && p->open) {
            p->written = false;
            p->lastLook = t;
        }
    c.waitUntil(deadline);
}

// A sleep on a uio device until `wake`; true when woken by an interrupt.
// How late a sleep that ran its time out ends is learnt (a device in a test
// tree answers its polls through FUSE, at a cost).
bool HwMachine::sleepOn(UioDevice& device, std::int64_t wake) {
    pc::Clock& c = clock();
    if (wake <= c.nowNs()) return false;
    if (device.wait(wake)) return true;
    const std::int64_t late = std::clamp<std::int64_t>(c.nowNs() - wake, 0, 1'000'000);
    uioLateNs_ += (late - uioLateNs_) / 8;
    return false;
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
