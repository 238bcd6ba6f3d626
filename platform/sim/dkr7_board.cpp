#include "platform/sim/dkr7_board.h"

#include "platform/pci/dkr7.h"

namespace sim {

Dkr7Board::Dkr7Board(const BoardConfig& config)
    : config_(config), bridge_(config.startIntcsr(), int(config.lint)) {}

void Dkr7Board::setLine(bool high) {
    bridge_.setInput(int(config_.lint), high);
}

// New output values; edges on input lines 0..7 latch their flags.  Flag bit
// n is T line n, bit 8+n is K line n; a mode bit of 1 selects the falling
// edge, 0 the rising one.
void Dkr7Board::drive(std::uint16_t k, std::uint16_t t) {
    const std::uint16_t oldK = inK(), oldT = inT();
    outK_ = k;
    outT_ = t;
    if (config_.noFlags) return;
    // A line that changed latches its flag when it left the level its mode
    // bit names: 1 (falling edge) or 0 (rising edge).
    const unsigned changedT = unsigned(oldT ^ inT()) & 0xFF;
    const unsigned changedK = unsigned(oldK ^ inK()) & 0xFF;
    const unsigned fromModeT = ~unsigned(oldT ^ mode_) & 0xFF;
    const unsigned fromModeK = ~unsigned(oldK ^ (mode_ >> 8)) & 0xFF;
    flags_ |= std::uint16_t((changedT & fromModeT) | (changedK & fromModeK) << 8);
}

void Dkr7Board::updateRequest() {
    bool want = spurious_ || (!config_.noIrq && (flags_ & mask_) != 0);
    if (want == line_) return;
    line_ = want;
    setLine(want);
}

std::uint16_t Dkr7Board::in(unsigned port, bool wide) {
    unsigned off = port - config_.base;
    if (!wide || (off & 1)) return wide ? 0xFFFF : 0xFF;
    std::uint16_t v = 0xFFFF;
    switch (off) {
        case dkr7::kRegK:
            v = inK();
            break;
        case dkr7::kRegT:
            v = inT();
            break;
        case dkr7::kRegId:  // identification; the read resets the board
            v = config_.rid;
            mode_ = 0;  // first, so that the falling outputs latch nothing
            mask_ = 0;
            spurious_ = false;
            drive(0, 0);
            break;
        case dkr7::kRegFlags:
            v = flags_;
            if (!config_.stickyFlags) flags_ = 0;
            spurious_ = false;
            break;
    }
    updateRequest();
    return v;
}

void Dkr7Board::out(unsigned port, std::uint16_t value, bool wide) {
    unsigned off = port - config_.base;
    if (!wide || (off & 1)) return;
    switch (off) {
        case dkr7::kRegK:
            drive(value, outT_);
            if (config_.spuriousIrq) {
                // A request whatever the flags and the mask say, held (as a
                // level) until the flag register is read.
                setLine(false);
                line_ = false;
                spurious_ = true;
            }
            break;
        case dkr7::kRegT:
            drive(outK_, value);
            break;
        case dkr7::kRegMode:
            mode_ = value;
            break;
        case dkr7::kRegMask:
            mask_ = value;
            break;
    }
    updateRequest();
}

void Dkr7Board::setFaults(const BoardConfig& f) {
    config_.plug = f.plug;
    config_.stuckK = f.stuckK;
    config_.stuckT = f.stuckT;
    config_.noFlags = f.noFlags;
    config_.stickyFlags = f.stickyFlags;
    config_.noIrq = f.noIrq;
    config_.spuriousIrq = f.spuriousIrq;
    updateRequest();
}

}  // namespace sim
