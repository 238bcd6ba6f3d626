#include "platform/sim/local_9030.h"

#include "platform/pci/le_bytes.h"

namespace sim {

using namespace localcfg;
using namespace localcfg::intcsr;
using pcibios::getLe;
using pcibios::putLe;

namespace {
// What holds a written value: the enables, polarities, edge selects, the PCI
// enable and the software interrupt.
constexpr std::uint16_t kWritable = kLint1Enable | kLint1High | kLint2Enable | kLint2High |
                                    kPciEnable | kSoftware | kLint1Edge | kLint2Edge;

// An input latches on its rising edge only with edge select on and active high.
bool edgeMode(std::uint16_t c, const Input& in) {
    return (c & in.edge) && (c & in.high);
}
}  // namespace

Local9030::Local9030(std::uint16_t start, int wired) : wired_(wired) {
    // LAS0 as 8 bytes of I/O, as the board's EEPROM loads it.
    putLe(regs_.data(), kLas0Range, 0x0FFFFFF9, 4);
    putLe(regs_.data(), kCntrl, cntrl::kEepromPresent, 4);
    putLe(regs_.data(), kIntcsr, start & kWritable, 2);
    update();
}

std::uint16_t Local9030::intcsr() const {
    return std::uint16_t(getLe(regs_.data(), kIntcsr, 2));
}

std::uint32_t Local9030::read(unsigned reg, unsigned width) const {
    return getLe(regs_.data(), reg, width);
}

void Local9030::write(unsigned reg, unsigned width, std::uint32_t value) {
    bool touchesIntcsr = reg < kIntcsr + 2 && kIntcsr < reg + width;
    std::uint16_t before = intcsr();
    for (unsigned i = 0; i < width; ++i) {
        unsigned r = reg + i;
        auto b = std::uint8_t(value >> (8 * i));
        if (r == kIntcsr || r == kIntcsr + 1) continue;
        regs_[r] = b;
    }
    if (!touchesIntcsr) return;
    // The part of the value that lands on INTCSR.
    std::uint16_t v = before;
    for (unsigned i = 0; i < width; ++i) {
        unsigned r = reg + i;
        auto b = std::uint16_t(std::uint8_t(value >> (8 * i)));
        if (r == kIntcsr) v = std::uint16_t((v & 0xFF00) | b);
        if (r == kIntcsr + 1) v = std::uint16_t((v & 0x00FF) | b << 8);
    }
    for (int n = 0; n < 2; ++n)
        if (v & kInputs[n].clear) latched_[n] = false;
    auto kept = std::uint16_t((before & ~kWritable & ~kEdgeClear) | (v & kWritable));
    putLe(regs_.data(), kIntcsr, kept, 2);
    update();
    if (onIntcsrWrite) onIntcsrWrite(intcsr());
}

void Local9030::setInput(int n, bool high) {
    if (n != wired_) return;
    bool& in = input_[n - 1];
    if (in == high) return;
    if (edgeMode(intcsr(), input(n)) && high) latched_[n - 1] = true;
    in = high;
    update();
}

void Local9030::update() {
    auto c = std::uint16_t(intcsr() & ~kStatus);
    bool requested = false;
    for (int i = 0; i < 2; ++i) {
        const Input& in = kInputs[i];
        bool active =
            i + 1 == wired_ && (edgeMode(c, in) ? latched_[i] : input_[i] == bool(c & in.high));
        if (active) c |= in.status;
        if (active && (c & in.enable)) requested = true;
    }
    putLe(regs_.data(), kIntcsr, c, 2);
    bool line = (c & kPciEnable) && (requested || (c & kSoftware));
    if (line == inta_) return;
    inta_ = line;
    if (onInta) onInta(line);
}

}  // namespace sim
