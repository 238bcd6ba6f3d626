// Discovery of the DKR7-PCI boards on the PCI bus, and the serial-EEPROM
// read through the bridge chip's VPD registers.
#pragma once

#include <cstdint>

extern char SN[6];
extern unsigned wPort;
extern int nFoundIrq;
extern int fDevFound1, iDev, nFoundDev;

// Whether the last ReadEepromDword gave up waiting (a key) before the EEPROM
// answered, so that its value is not the EEPROM's; and the same for the
// serial number of the last ReadSerialNumber.
extern bool fEepromCut;
extern bool fSerialCut;

// Reads the EEPROM double word at `address` of the device at `busDevFun`
// (restarting the read every 4095 polls, stopping the wait on a key).
unsigned long ReadEepromDword(unsigned busDevFun, unsigned address);
// Reads the five-character serial number of the device at `busDevFun` from
// its EEPROM into sn[0..4] and ends it with a NUL in sn[5].
void ReadSerialNumber(unsigned busDevFun, char sn[6]);
// The type text at EEPROM bytes 0x91..0x98 into tp (8 characters and the
// terminator); false when a read was cut short by a key.
bool ReadTypeText(unsigned busDevFun, char tp[9]);

// Examines the matching boards up to number nDev (from 1); 1 when that board
// exists and has a non-zero I/O base.
std::uint16_t mainDISCR(std::int16_t nDev);

void resetDiscoveryState();
