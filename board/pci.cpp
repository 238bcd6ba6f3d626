/*
 * Asks for the current PCI service on each call and hands the request to it, so a service
 * installed later is used without any setup here; with none installed, writes are silently
 * dropped.
 */
#include "board/pci.h"

int fPciBiosPresent = 0;
unsigned bcdVersion = 0;
unsigned wMechanism = 0;
int nMaxPciBus = 0;
unsigned wBusDevFun = 0;

int pciPciBiosPresent() {
    pcibios::BiosInfo info;
    pcibios::Service* bios = pcibios::service();
    if (!bios || !bios->present(info)) {
        // Failure clears the flag alone: version, mechanism and last bus keep what an earlier
        // success stored, so they count only while the flag is 1.
        fPciBiosPresent = 0;
        return 0;
    }
    bcdVersion = info.version & 0xFFFF;
    wMechanism = info.mechanism & 0xFF;
    nMaxPciBus = int(info.lastBus & 0xFF);
    fPciBiosPresent = 1;
    return 1;
}

void pciWriteConfigByte(unsigned bdf, unsigned wReg, unsigned char bData) {
    if (pcibios::Service* bios = pcibios::service()) bios->writeByte(bdf, wReg, bData);
}

void pciWriteConfigWord(unsigned bdf, unsigned wReg, unsigned wData) {
    if (pcibios::Service* bios = pcibios::service())
        bios->writeWord(bdf, wReg, std::uint16_t(wData));
}

void pciWriteConfigDword(unsigned bdf, unsigned wReg, unsigned long dwData) {
    if (pcibios::Service* bios = pcibios::service())
        bios->writeDword(bdf, wReg, std::uint32_t(dwData));
}

void resetPciState() {
    fPciBiosPresent = 0;
    bcdVersion = 0;
    wMechanism = 0;
    nMaxPciBus = 0;
    wBusDevFun = 0;
}
