#include "platform/hw/irq_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/hw/reasons.h"

namespace hw {

using namespace intcsr;

bool parseIrqSource(const std::string& t, IrqSource& out) {
    if (t == "auto") return out = IrqSource::Auto, true;
    if (t == "lint1") return out = IrqSource::Lint1, true;
    if (t == "lint2") return out = IrqSource::Lint2, true;
    if (t == "none") return out = IrqSource::None, true;
    return false;
}

const char* irqSourceName(IrqSource s) {
    switch (s) {
        case IrqSource::Auto:
            return "auto";
        case IrqSource::Lint1:
            return "lint1";
        case IrqSource::Lint2:
            return "lint2";
        case IrqSource::None:
            return "none";
    }
    return "?";
}

namespace {

constexpr unsigned kLocalSize = localcfg::kSize;

// The bridge's registers through a sysfs resource file.
class FileBridge : public BridgeRegs {
  public:
    FileBridge(int fd, volatile std::uint8_t* map) : fd_(fd), map_(map) {}
    ~FileBridge() override {
        unguard();
        if (map_) munmap(const_cast<std::uint8_t*>(map_), kLocalSize);
        close(fd_);
    }
    bool read16(unsigned off, std::uint16_t& v) override {
        if (map_) {
            v = *reinterpret_cast<volatile std::uint16_t*>(map_ + off);
            return true;
        }
        unsigned char b[2];
        if (pread(fd_, b, 2, off_t(off)) != 2) return false;
        v = std::uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool write16(unsigned off, std::uint16_t v) override {
        if (map_) {
            *reinterpret_cast<volatile std::uint16_t*>(map_ + off) = v;
            return true;
        }
        unsigned char b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        return pwrite(fd_, b, 2, off_t(off)) == 2;
    }

    // A small watcher process: when this program ends without saying so
    // (a signal, a crash, SIGKILL), the pipe closes and the watcher writes
    // the start value back.
    void guard(std::uint16_t value) override {
        if (guard_ >= 0) return;
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return;
        pid_t pid = fork();
        if (pid < 0) {
            close(p[0]);
            close(p[1]);
            return;
        }
        if (pid == 0) {
            setsid();  // no signals of the terminal reach it
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGPIPE})
                std::signal(s, SIG_IGN);
            for (int fd = 0; fd < 1024; ++fd)
                if (fd != p[0] && fd != fd_) close(fd);
            char c = 0;
            ssize_t n;
            while ((n = read(p[0], &c, 1)) < 0 && errno == EINTR) {
            }
            if (n == 0) write16(kIntcsr, value);  // the program is gone
            _exit(0);
        }
        close(p[0]);
        guard_ = p[1];
        pid_ = pid;
    }
    void unguard() override {
        if (guard_ < 0) return;
        char c = 'q';
        (void)!write(guard_, &c, 1);
        close(guard_);
        guard_ = -1;
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

  private:
    int fd_;
    volatile std::uint8_t* map_;
    int guard_ = -1;
    pid_t pid_ = -1;
};

}  // namespace

std::unique_ptr<BridgeRegs> openBridge(const std::string& dir, std::string& why) {
    // BAR1: the registers as I/O ports; each pread/pwrite is one cycle.
    std::string io = dir + "/resource1";
    int fd = open(io.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) return std::make_unique<FileBridge>(fd, nullptr);
    int ioErr = errno;
    // BAR0: the same registers as memory.
    std::string mem = dir + "/resource0";
    fd = open(mem.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int memErr = errno;
        why = "cannot open " + io + ": " + hw::why(ioErr, "access to the bridge's registers");
        if (memErr != ENOENT || ioErr == ENOENT)
            why += "; nor " + mem + ": " + hw::why(memErr, "access to the bridge's registers");
        return nullptr;
    }
    void* p = mmap(nullptr, kLocalSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return std::make_unique<FileBridge>(
        fd, p == MAP_FAILED ? nullptr : static_cast<volatile std::uint8_t*>(p));
}

InterruptSource::InterruptSource(std::unique_ptr<BridgeRegs> regs, IrqSource choice,
                                 std::string why)
    : regs_(std::move(regs)), choice_(choice), reason_(std::move(why)) {}

// Without the edge-clear bits, so that a saved value clears no latched
// edge, and without the read-only status bits.
std::uint16_t InterruptSource::restoreValue() const {
    return std::uint16_t(start_ & ~(kLint1Clear | kLint2Clear | kStatus));
}

InterruptSource::~InterruptSource() {
    restore();
}

namespace {
std::string hex4(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}
}  // namespace

bool InterruptSource::arm() {
    if (tried_) return observable_;
    tried_ = true;
    if (!regs_) {
        if (choice_ == IrqSource::None)
            reason_ = "--irq-source=none was given";
        else if (reason_.empty())
            reason_ = "the bridge's local registers cannot be reached";
        return false;
    }
    std::uint16_t v = 0;
    if (!regs_->read16(kIntcsr, v)) {
        reason_ = std::string("the bridge's INTCSR cannot be read: ") +
                  hw::why(errno, "access to the bridge's registers");
        return false;
    }
    if (v == 0xFFFF) {
        reason_ = "the bridge's registers read all ones (the chip is powered down or absent)";
        return false;
    }
    start_ = v;
    switch (choice_) {
        case IrqSource::None:
            watch_ = 0;
            reason_ = "--irq-source=none was given";
            break;
        case IrqSource::Lint1:
            watch_ = kLint1Status;
            break;
        case IrqSource::Lint2:
            watch_ = kLint2Status;
            break;
        case IrqSource::Auto:
            watch_ = std::uint16_t(((v & kLint1Enable) ? kLint1Status : 0) |
                                   ((v & kLint2Enable) ? kLint2Status : 0));
            if (!watch_)
                reason_ =
                    "the board's EEPROM enabled neither local interrupt input at power-up "
                    "(INTCSR " +
                    hex4(v) + "); --irq-source=lint1 or lint2 names the one to watch";
            break;
    }
    std::uint16_t enable = 0;
    edgeClear_ = 0;
    if (watch_ & kLint1Status) {
        enable |= kLint1Enable;
        if ((v & kLint1Edge) && (v & kLint1High)) edgeClear_ |= kLint1Clear;
    }
    if (watch_ & kLint2Status) {
        enable |= kLint2Enable;
        if ((v & kLint2Edge) && (v & kLint2High)) edgeClear_ |= kLint2Clear;
    }
    // The status bits are read only: written back as 0.
    running_ = std::uint16_t((v & ~(kPciEnable | kLint1Clear | kLint2Clear | kStatus)) | enable);
    regs_->guard(restoreValue());
    // An edge latched before the program ran is not the program's.
    if (!regs_->write16(kIntcsr, std::uint16_t(running_ | edgeClear_))) {
        reason_ = std::string("the bridge's INTCSR cannot be written: ") +
                  hw::why(errno, "access to the bridge's registers");
        regs_->unguard();
        return false;
    }
    armed_ = true;
    observable_ = watch_ != 0;
    return observable_;
}

bool InterruptSource::active() {
    if (!observable_) return false;
    std::uint16_t v = 0;
    if (!regs_->read16(kIntcsr, v) || v == 0xFFFF) return false;
    std::uint16_t on = v & watch_;
    if (!on) return false;
    std::uint16_t clear = 0;
    if ((on & kLint1Status) && (edgeClear_ & kLint1Clear)) clear |= kLint1Clear;
    if ((on & kLint2Status) && (edgeClear_ & kLint2Clear)) clear |= kLint2Clear;
    if (clear) regs_->write16(kIntcsr, std::uint16_t(running_ | clear));
    return true;
}

void InterruptSource::restore() {
    if (!armed_) return;
    armed_ = false;
    observable_ = false;
    regs_->write16(kIntcsr, restoreValue());
    regs_->unguard();
}

}  // namespace hw
