#include "board/dkr7_pci.h"

#include "board/defines.h"
#include "platform/pc/pc.h"
#include "platform/pc/pic.h"
#include "platform/pci/dkr7.h"

void wdk(std::uint16_t sa, std::uint16_t d) {
    pc::outport(sa + dkr7::kRegK, d);
}
void wdt(std::uint16_t sa, std::uint16_t d) {
    pc::outport(sa + dkr7::kRegT, d);
}
void wdd(std::uint16_t sa, std::uint16_t d) {
    pc::outport(sa + dkr7::kRegMode, d);
}
void wdm(std::uint16_t sa, std::uint16_t d) {
    pc::outport(sa + dkr7::kRegMask, d);
}
std::uint16_t rdk(std::uint16_t sa) {
    return pc::inport(sa + dkr7::kRegK);
}
std::uint16_t rdt(std::uint16_t sa) {
    return pc::inport(sa + dkr7::kRegT);
}
std::uint16_t rid(std::uint16_t sa) {
    return pc::inport(sa + dkr7::kRegId);
}
std::uint16_t rin(std::uint16_t sa) {
    return pc::inport(sa + dkr7::kRegFlags);
}

namespace pic = pc::pic;

// The new vector is in place before the line is unmasked, so the first
// request already finds dk_int.  The cascade input (IRQ 2) is left alone.
void dk_irq(std::uint8_t irq) {
    if (irq == 0 || irq > 15) return;
    hookedIrq = irq;
    msk2 = pc::inportb(pic::maskPort(irq));
    oldfunc_int = pc::getvect(pic::vectorOf(irq));
    pc::setvect(pic::vectorOf(irq), dk_int);
    pc::outportb(pic::maskPort(irq), std::uint8_t(msk2 & ~pic::maskBit(irq)));
}

// The reset comes first: the board raises nothing while the vector and the
// whole saved mask byte go back.
void dk_end(std::uint16_t sa, std::uint8_t irq) {
    rid(sa);
    if (irq == 0 || irq > 15) return;
    hookedIrq = 0;
    pc::setvect(pic::vectorOf(irq), oldfunc_int);
    pc::outportb(pic::maskPort(irq), msk2);
}

void releaseHookup(std::uint16_t sa) {
    if (hookedIrq != 0) dk_end(sa, hookedIrq);
}

void dk_int() {
    pre = 1;
    RINT = rin(BAddress);
    if (pic::onSlave(kIRQ)) pc::outportb(pic::kSlaveCommand, pic::kEoi);
    pc::outportb(pic::kMasterCommand, pic::kEoi);
}
