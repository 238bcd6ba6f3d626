#include "board/dkr7_pci.h"

#include "board/defines.h"
#include "platform/pc/pc.h"

void wdk(std::uint16_t sa, std::uint16_t d) {
    pc::outport(sa + 0u, d);
}
void wdt(std::uint16_t sa, std::uint16_t d) {
    pc::outport(sa + 2u, d);
}
void wdd(std::uint16_t sa, std::uint16_t d) {
    pc::outport(sa + 4u, d);
}
void wdm(std::uint16_t sa, std::uint16_t d) {
    pc::outport(sa + 6u, d);
}
std::uint16_t rdk(std::uint16_t sa) {
    return pc::inport(sa + 0u);
}
std::uint16_t rdt(std::uint16_t sa) {
    return pc::inport(sa + 2u);
}
std::uint16_t rid(std::uint16_t sa) {
    return pc::inport(sa + 4u);
}
std::uint16_t rin(std::uint16_t sa) {
    return pc::inport(sa + 6u);
}

// The new vector is in place before the line is unmasked, so the first
// request already finds dk_int.  The cascade input (IRQ 2) is left alone.
void dk_irq(std::uint8_t irq) {
    if (irq == 0 || irq > 15) return;
    hookedIrq = irq;
    if (irq < 8) {
        msk2 = pc::inportb(0x21);
        oldfunc_int = pc::getvect(irq + 8);
        pc::setvect(irq + 8, dk_int);
        pc::outportb(0x21, std::uint8_t(msk2 & ~(1u << irq)));
    } else {
        msk2 = pc::inportb(0xA1);
        oldfunc_int = pc::getvect(irq + 0x68);
        pc::setvect(irq + 0x68, dk_int);
        pc::outportb(0xA1, std::uint8_t(msk2 & ~(1u << (irq - 8))));
    }
}

// The reset comes first: the board raises nothing while the vector and the
// whole saved mask byte go back.
void dk_end(std::uint16_t sa, std::uint8_t irq) {
    rid(sa);
    if (irq == 0 || irq > 15) return;
    hookedIrq = 0;
    if (irq > 7) {
        pc::setvect(irq + 0x68, oldfunc_int);
        pc::outportb(0xA1, msk2);
    } else {
        pc::setvect(irq + 8, oldfunc_int);
        pc::outportb(0x21, msk2);
    }
}

void releaseHookup(std::uint16_t sa) {
    if (hookedIrq != 0) dk_end(sa, hookedIrq);
}

void dk_int() {
    pre = 1;
    RINT = rin(BAddress);
    if (kIRQ > 7) pc::outportb(0xA0, 0x20);
    pc::outportb(0x20, 0x20);
}
