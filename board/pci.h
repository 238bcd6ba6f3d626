// PCI BIOS wrappers: presence check, device search and configuration reads
// and writes.  Results also land in the program-wide variables below.
#pragma once

#include <cstdint>

#include "platform/pci/pci_bios.h"

extern int fPciBiosPresent;
extern unsigned bcdVersion;
extern unsigned wMechanism;
extern int nMaxPciBus;
extern unsigned wBusDevFun;

int pciPciBiosPresent();

// The search and the reads are inline: listing n boards makes about n * n
// / 2 searches and twice as many reads (every search starts from the first
// device).  Without a BIOS a read answers as an absent device does.
inline int pciFindPciDevice(unsigned wDeviceID, unsigned wVendorID, int nIndex) {
    pcibios::Service* bios = pcibios::service();
    unsigned found = 0;
    if (!bios || !bios->findDevice(wDeviceID & 0xFFFF, wVendorID & 0xFFFF, nIndex, found)) return 0;
    wBusDevFun = found;
    return 1;
}
inline unsigned char pciReadConfigByte(unsigned bdf, unsigned wReg) {
    pcibios::Service* bios = pcibios::service();
    return bios ? bios->readByte(bdf, wReg) : 0xFF;
}
inline unsigned pciReadConfigWord(unsigned bdf, unsigned wReg) {
    pcibios::Service* bios = pcibios::service();
    return bios ? bios->readWord(bdf, wReg) : 0xFFFFu;
}
inline unsigned long pciReadConfigDword(unsigned bdf, unsigned wReg) {
    pcibios::Service* bios = pcibios::service();
    return bios ? bios->readDword(bdf, wReg) : 0xFFFFFFFFul;
}

void pciWriteConfigByte(unsigned wBusDevFun, unsigned wReg, unsigned char bData);
void pciWriteConfigWord(unsigned wBusDevFun, unsigned wReg, unsigned wData);
void pciWriteConfigDword(unsigned wBusDevFun, unsigned wReg, unsigned long dwData);

void resetPciState();
