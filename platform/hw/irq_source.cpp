#include "platform/hw/irq_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/hw/reasons.h"

namespace hw {

using namespace intcsr;

namespace {

// The status bits of the inputs `v` enables.
std::uint16_t enabledInputs(std::uint16_t v) {
    std::uint16_t inputs = 0;
    for (const Input& in : kInputs)
        if (v & in.enable) inputs |= in.status;
    return inputs;
}

// For the inputs whose status bits are in `inputs`: their enable bits, and
// the clear bits of those `v` puts in edge mode (an edge-mode input is
// active high).
struct InputBits {
    std::uint16_t enable = 0, clear = 0;
};
InputBits inputBits(std::uint16_t v, std::uint16_t inputs) {
    InputBits b;
    for (const Input& in : kInputs) {
        if (!(inputs & in.status)) continue;
        b.enable |= in.enable;
        if ((v & in.edge) && (v & in.high)) b.clear |= in.clear;
    }
    return b;
}

}  // namespace

bool parseIrqSource(const std::string& t, IrqSource& out) {
    if (t == "auto") return out = IrqSource::Auto, true;
    if (t == "lint1") return out = IrqSource::Lint1, true;
    if (t == "lint2") return out = IrqSource::Lint2, true;
    if (t == "uio") return out = IrqSource::Uio, true;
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
        case IrqSource::Uio:
            return "uio";
        case IrqSource::None:
            return "none";
    }
    return "?";
}

InterruptSource::InterruptSource(std::unique_ptr<BridgeRegs> regs, IrqSource choice,
                                 std::string why)
    : regs_(std::move(regs)), choice_(choice), reason_(std::move(why)) {}

// Without the edge-clear bits, so that a saved value clears no latched
// edge, and without the read-only status bits.
std::uint16_t InterruptSource::restoreValue() const {
    return std::uint16_t(start_ & ~kNoSetting);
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
        if (reason_.empty())
            reason_ = choice_ == IrqSource::None ? "--irq-source=none was given"
                                                 : "the bridge's local registers cannot be reached";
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
    takeOverEarlierRun(v);
    bool observed = true;
    switch (choice_) {
        case IrqSource::None:
            watch_ = 0;
            if (reason_.empty()) reason_ = "--irq-source=none was given";
            break;
        case IrqSource::Lint1:
            watch_ = kLint1Status;
            break;
        case IrqSource::Lint2:
            watch_ = kLint2Status;
            break;
        case IrqSource::Uio:
            // uio_cif's handler looks at LINTi1 alone.  Its device out of
            // reach (the reason given): LINTi1 enabled all the same, as the
            // module expects, but nothing seen of it.
            watch_ = kLint1Status;
            observed = reason_.empty();
            break;
        case IrqSource::Auto:
            watch_ = enabledInputs(v);
            if (!watch_)
                reason_ =
                    "the board's EEPROM enabled neither local interrupt input at power-up "
                    "(INTCSR " +
                    hex4(v) + "); --irq-source=lint1 or lint2 names the one to watch";
            break;
    }
    const InputBits watched = inputBits(v, watch_);
    const std::uint16_t enable = watched.enable;
    edgeClear_ = watched.clear;
    // The status bits are read only: written back as 0.  Through UIO bit 6
    // stays as it is: the kernel's handler answers the line.
    const std::uint16_t kept = throughUio() ? kPciEnable : 0;
    running_ = std::uint16_t((v & ~((kPciEnable & ~kept) | kEdgeClear | kStatus)) | enable);
    pid_ = long(getpid());
    program_ = program_invocation_short_name ? program_invocation_short_name : "";
    // The watcher is there before the first write, and gives back what
    // this process holds when it forks: armed.
    armed_ = true;
    if (guard_) guard_->watch([this] { giveBack(); });
    // An edge latched before the program ran is not the program's.
    if (!regs_->write16(kIntcsr, std::uint16_t(running_ | edgeClear_))) {
        reason_ = std::string("the bridge's INTCSR cannot be written: ") +
                  whyWriteRefused(errno, "access to the bridge's registers");
        armed_ = false;
        if (guard_) guard_->release();
        unanswered_ = !throughUio() && (v & kPciEnable);
        return false;
    }
    unanswered_ = false;
    observable_ = watch_ != 0 && observed;
    return observable_;
}

// A program before this one had to leave bit 6 off: when INTCSR is still
// as that program left it, its start value is this program's too, so that
// this program's end gives the bit back.  A note that bit 6 contradicts
// (someone gave it back since) is stale.
void InterruptSource::takeOverEarlierRun(std::uint16_t now) {
    PendingRestore p;
    if (note_.empty() || !note_.read(p)) return;
    if (now & kPciEnable) {
        note_.clear();
    } else if ((now & ~kNoSetting) == (p.left & ~kNoSetting)) {
        start_ = p.start;
        earlier_ = p;
        tookOver_ = true;
    }
}

bool InterruptSource::rearm() {
    if (!observable_ || !throughUio()) return false;
    return regs_->write16(kIntcsr, std::uint16_t(running_ | edgeClear_));
}

bool InterruptSource::active() {
    if (!observable_ || throughUio()) return false;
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

// The board's own request taken away, then latched edges of the inputs
// the start value enables cleared (bit 6 still off), then a look that
// none of them is active: only then may bit 6 come back.
bool InterruptSource::quietBoard(std::uint16_t want, std::string& why) {
    if (!quiet_) {
        why = "the board's ports cannot be reached";
        return false;
    }
    if (!quiet_(why)) return false;
    const std::uint16_t status = enabledInputs(want);
    const std::uint16_t clear = inputBits(want, status).clear;
    if (clear && !regs_->write16(kIntcsr, std::uint16_t(running_ | clear))) {
        why = std::string("the bridge's INTCSR cannot be written: ") +
              whyWriteRefused(errno, "access to the bridge's registers");
        return false;
    }
    std::uint16_t v = 0;
    if (!regs_->read16(kIntcsr, v) || v == 0xFFFF) {
        why = "the bridge's INTCSR cannot be read back";
        return false;
    }
    if (v & status) {
        why =
            "the board still requests its interrupt with its mask cleared (INTCSR " + hex4(v) + ")";
        return false;
    }
    return true;
}

GivenBack InterruptSource::giveBack() {
    GivenBack g;
    g.value = restoreValue();
    if (!armed_) return g;
    armed_ = false;
    observable_ = false;
    const std::uint16_t want = restoreValue();
    std::uint16_t value = want;
    if (throughUio()) {
        // The kernel's handler answers the line: bit 6 stays on whatever
        // the board does, as the module expects it.
        std::string ignored;
        if (quiet_) quiet_(ignored);
    } else if ((want & kPciEnable) && !quietBoard(want, g.why)) {
        value = std::uint16_t(want & ~kPciEnable);
    }
    if (!regs_->write16(kIntcsr, value)) {
        g.why = std::string("the bridge's INTCSR cannot be written: ") +
                whyWriteRefused(errno, "access to the bridge's registers") +
                (g.why.empty() ? "" : "; " + g.why);
        value = running_;
    }
    g.value = value;
    g.whole = value == want;
    if (throughUio()) {
        // Nothing left off for a later program to give back.
        if (g.whole && !note_.empty()) note_.clear();
        return g;
    }
    if (!(want & kPciEnable) || note_.empty()) return g;
    if (g.whole) {
        note_.clear();
        return g;
    }
    PendingRestore p;
    p.start = want;
    p.left = std::uint16_t(want & ~kPciEnable);
    p.pid = pid_;
    p.program = program_;
    p.when = std::time(nullptr);
    p.why = g.why;
    std::string error;
    if (!note_.write(p, error)) g.why += "; " + error;
    return g;
}

GivenBack InterruptSource::restore() {
    GivenBack g = giveBack();
    if (guard_) guard_->release();
    return g;
}

}  // namespace hw
