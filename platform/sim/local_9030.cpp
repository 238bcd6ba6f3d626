#include "platform/sim/local_9030.h"

#include "platform/sim/le_bytes.h"

namespace sim {

namespace {
constexpr std::uint16_t kWritable = 0x03DB;  // enables, polarities, 6, 7, edge selects
constexpr std::uint16_t kEdgeClear = 0x0C00;

bool bit(std::uint16_t v, int n) {
    return (v >> n) & 1;
}
}  // namespace

Local9030::Local9030(std::uint16_t intcsr, int wired) : wired_(wired) {
    // LAS0 as 8 bytes of I/O, as the board's EEPROM loads it.
    regs_[0x00] = 0xF9;
    regs_[0x01] = regs_[0x02] = 0xFF;
    regs_[0x03] = 0x0F;
    regs_[0x50] = 0x00;
    regs_[0x53] = 0x10;  // CNTRL: a programmed EEPROM is present
    regs_[kIntcsr] = std::uint8_t(intcsr & kWritable);
    regs_[kIntcsr + 1] = std::uint8_t((intcsr & kWritable) >> 8);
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
    if (v & 0x0400) latched_[0] = false;
    if (v & 0x0800) latched_[1] = false;
    std::uint16_t kept = std::uint16_t((before & ~kWritable & ~kEdgeClear) | (v & kWritable));
    regs_[kIntcsr] = std::uint8_t(kept);
    regs_[kIntcsr + 1] = std::uint8_t(kept >> 8);
    update();
    if (onIntcsrWrite) onIntcsrWrite(intcsr());
}

void Local9030::setInput(int n, bool high) {
    if (n != wired_) return;
    bool& in = input_[n - 1];
    if (in == high) return;
    std::uint16_t c = intcsr();
    bool activeHigh = bit(c, n == 1 ? 1 : 4);
    bool edge = bit(c, n == 1 ? 8 : 9) && activeHigh;
    if (edge && high) latched_[n - 1] = true;
    in = high;
    update();
}

void Local9030::update() {
    std::uint16_t c = intcsr();
    bool status[2];
    for (int i = 0; i < 2; ++i) {
        bool activeHigh = bit(c, i == 0 ? 1 : 4);
        bool edge = bit(c, i == 0 ? 8 : 9) && activeHigh;
        status[i] = i + 1 == wired_ && (edge ? latched_[i] : input_[i] == activeHigh);
    }
    c = std::uint16_t((c & ~0x0024) | (status[0] ? 0x04 : 0) | (status[1] ? 0x20 : 0));
    regs_[kIntcsr] = std::uint8_t(c);
    bool line = bit(c, 6) && ((bit(c, 0) && status[0]) || (bit(c, 3) && status[1]) || bit(c, 7));
    if (line == inta_) return;
    inta_ = line;
    if (onInta) onInta(line);
}

}  // namespace sim
