#include "platform/sim/dkr7_board.h"

namespace sim {

Dkr7Board::Dkr7Board(const BoardConfig& config, pc::Machine& machine)
    : config_(config), machine_(machine) {}

std::uint16_t Dkr7Board::inK() const {
    return (config_.plug ? outK_ : 0) | config_.stuckK;
}
std::uint16_t Dkr7Board::inT() const {
    return (config_.plug ? outT_ : 0) | config_.stuckT;
}

// New output values; edges on input lines 0..7 latch their flags.  Flag bit
// n is T line n, bit 8+n is K line n; a mode bit of 1 selects the falling
// edge, 0 the rising one.
void Dkr7Board::drive(std::uint16_t k, std::uint16_t t) {
    std::uint16_t oldK = inK(), oldT = inT();
    outK_ = k;
    outT_ = t;
    if (config_.noFlags) return;
    std::uint16_t newK = inK(), newT = inT();
    for (int n = 0; n < 8; ++n) {
        auto edge = [&](std::uint16_t was, std::uint16_t now, int line, int flag) {
            bool a = was >> line & 1, b = now >> line & 1;
            if (a == b) return;
            bool falling = mode_ >> flag & 1;
            if (falling == a) flags_ |= std::uint16_t(1u << flag);
        };
        edge(oldT, newT, n, n);
        edge(oldK, newK, n, 8 + n);
    }
}

void Dkr7Board::updateRequest() {
    bool want = !config_.noIrq && (flags_ & mask_) != 0;
    if (want == line_) return;
    line_ = want;
    if (!wired()) return;
    if (want)
        machine_.raiseIrq(config_.irq);
    else
        machine_.lowerIrq(config_.irq);
}

std::uint16_t Dkr7Board::in(unsigned port, bool wide) {
    unsigned off = port - config_.base;
    if (!wide || (off & 1)) return wide ? 0xFFFF : 0xFF;
    std::uint16_t v = 0xFFFF;
    switch (off) {
        case 0:
            v = inK();
            break;
        case 2:
            v = inT();
            break;
        case 4:  // identification; the read resets the board
            v = config_.rid;
            mode_ = 0;  // first, so that the falling outputs latch nothing
            mask_ = 0;
            drive(0, 0);
            break;
        case 6:
            v = flags_;
            if (!config_.stickyFlags) flags_ = 0;
            break;
    }
    updateRequest();
    return v;
}

void Dkr7Board::out(unsigned port, std::uint16_t value, bool wide) {
    unsigned off = port - config_.base;
    if (!wide || (off & 1)) return;
    switch (off) {
        case 0:
            drive(value, outT_);
            if (config_.spuriousIrq && wired()) {
                // A pulse on the line whatever the flags and the mask say.
                machine_.lowerIrq(config_.irq);
                machine_.raiseIrq(config_.irq);
                line_ = true;
            }
            break;
        case 2:
            drive(outK_, value);
            break;
        case 4:
            mode_ = value;
            break;
        case 6:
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
