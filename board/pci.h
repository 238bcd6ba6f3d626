// PCI BIOS wrappers: presence check, device search and configuration reads
// and writes.  Results also land in the program-wide variables below.
#pragma once

#include <cstdint>

extern int fPciBiosPresent;
extern unsigned bcdVersion;
extern unsigned wMechanism;
extern int nMaxPciBus;
extern unsigned wBusDevFun;

int pciPciBiosPresent();
int pciFindPciDevice(unsigned wDeviceID, unsigned wVendorID, int nIndex);
unsigned char pciReadConfigByte(unsigned wBusDevFun, unsigned wReg);
unsigned pciReadConfigWord(unsigned wBusDevFun, unsigned wReg);
unsigned long pciReadConfigDword(unsigned wBusDevFun, unsigned wReg);
void pciWriteConfigByte(unsigned wBusDevFun, unsigned wReg, unsigned char bData);
void pciWriteConfigWord(unsigned wBusDevFun, unsigned wReg, unsigned wData);
void pciWriteConfigDword(unsigned wBusDevFun, unsigned wReg, unsigned long dwData);

void resetPciState();
