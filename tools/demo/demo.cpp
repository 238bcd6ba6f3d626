#include "tools/demo/demo.h"

#include "platform/pc/console.h"
#include "platform/pc/pic.h"
#include "platform/pci/dkr7.h"
#include "platform/text/cp866.h"

namespace demo {

std::uint16_t sa;
std::uint8_t irq;
volatile std::uint8_t pre;
std::uint8_t msk1, msk2;
std::uint16_t err;
volatile std::uint16_t rint;
pc::InterruptRoutine oldfunc_int;
bool hooked;

void resetDemoState() {
    sa = 0;
    irq = 0;
    pre = 0;
    msk1 = msk2 = 0;
    err = 0;
    rint = 0;
    oldfunc_int = nullptr;
    hooked = false;
}

// A deliberate copy of the board library's register access and hookup: the
// demo is built on its own, and its variant is bound to the base address
// `sa` and IRQ `irq` the operator typed, and saves the master's mask in
// msk1 and the slave's in msk2.
namespace pic = pc::pic;

void wdk(std::uint16_t d) {
    pc::outport(sa + dkr7::kRegK, d);
}
void wdt(std::uint16_t d) {
    pc::outport(sa + dkr7::kRegT, d);
}
void wdd(std::uint16_t d) {
    pc::outport(sa + dkr7::kRegMode, d);
}
void wdm(std::uint16_t d) {
    pc::outport(sa + dkr7::kRegMask, d);
}
std::uint16_t rdk() {
    return pc::inport(sa + dkr7::kRegK);
}
std::uint16_t rdt() {
    return pc::inport(sa + dkr7::kRegT);
}
std::uint16_t rid() {
    return pc::inport(sa + dkr7::kRegId);
}
std::uint16_t rin() {
    return pc::inport(sa + dkr7::kRegFlags);
}

void dk_irq() {
    if (irq == 0 || irq > 15) return;
    hooked = true;
    std::uint8_t& saved = pic::onSlave(irq) ? msk2 : msk1;
    saved = pc::inportb(pic::maskPort(irq));
    oldfunc_int = pc::getvect(pic::vectorOf(irq));
    pc::setvect(pic::vectorOf(irq), dk_int);
    pc::outportb(pic::maskPort(irq), std::uint8_t(saved & ~pic::maskBit(irq)));
}

void dk_end() {
    rid();
    if (irq == 0 || irq > 15) return;
    hooked = false;
    pc::setvect(pic::vectorOf(irq), oldfunc_int);
    pc::outportb(pic::maskPort(irq), pic::onSlave(irq) ? msk2 : msk1);
}

void releaseHookup() {
    if (hooked) dk_end();
}

void dk_int() {
    pre = 1;
    rint = rin();
    if (pic::onSlave(irq)) pc::outportb(pic::kSlaveCommand, pic::kEoi);
    pc::outportb(pic::kMasterCommand, pic::kEoi);
}

namespace {

void staticReadBack() {
    for (std::uint16_t k = 1; k != 0; k = std::uint16_t(k << 1)) {
        wdk(k);
        wdt(std::uint16_t(~k));
        if (rdk() != k) {
            err = 11;
            return;
        }
        if (rdt() != std::uint16_t(~k)) {
            err = 22;
            return;
        }
        wdk(std::uint16_t(~k));
        wdt(k);
        if (rdk() != std::uint16_t(~k)) {
            err = 12;
            return;
        }
        if (rdt() != k) {
            err = 21;
            return;
        }
    }
}

// Mode 0xFF00: K lines fall from 1, T lines rise from 0.  Mode 0x00FF: the
// mirror image.  Each step moves one more line of each group and expects
// exactly that pair of flags, then an empty flag register.
void edgeFlags(bool fallingK) {
    std::uint16_t kStart = fallingK ? 0xFFFF : 0, tStart = fallingK ? 0 : 0xFFFF;
    wdk(kStart);
    wdt(tStart);
    wdd(fallingK ? 0xFF00 : 0x00FF);
    rin();
    for (int n = 0; n < 8; ++n) {
        auto i = std::uint16_t(0xFFFE << n);
        auto k = std::uint16_t(0x0101 << n);
        if (fallingK) {
            wdk(i);
            wdt(std::uint16_t(~i));
        } else {
            wdk(std::uint16_t(~i));
            wdt(i);
        }
        pc::delay(1);
        // Only the falling-K stage keeps the value it read in rint.
        std::uint16_t flags = rin();
        if (fallingK) rint = flags;
        if (flags != k) {
            err = fallingK ? 31 : 32;
            return;
        }
        if (rin() != 0) {
            err = 30;
            return;
        }
    }
}

// A single 1 walks through lines 0..7 of one group; every rising edge must
// bring an interrupt (checked only when an IRQ is in use).
void interruptWalk(void (*write)(std::uint16_t), std::uint16_t code) {
    for (std::uint16_t k = 1; k <= 0x80; k = std::uint16_t(k << 1)) {
        write(k);
        pc::delay(1);
        if (irq != 0) {
            if (pre == 1) {
                pre = 0;
            } else {
                err = code;
                return;
            }
        }
    }
}

}  // namespace

void testeCycle() {
    staticReadBack();
    edgeFlags(true);
    edgeFlags(false);
    if (pre != 0) {
        err = 33;
        return;
    }
    wdk(0);
    wdt(0);
    wdd(0);
    rin();
    wdm(0xFF00);
    interruptWalk(wdk, 41);
    wdm(0x00FF);
    interruptWalk(wdt, 42);
    wdm(0);
}

void teste() {
    rid();
    for (;;) {
        testeCycle();
        if (err == 33) break;
        if (pc::kbhit() || err != 0) break;
    }
    rid();
}

}  // namespace demo
