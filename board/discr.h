// Discovery of the DKR7-PCI boards on the PCI bus, and the serial-EEPROM
// read through the bridge chip's VPD registers.
#pragma once

#include <cstdint>
#include <string>

extern char SN[6];
extern unsigned wPort;
extern int nFoundIrq;
extern int fDevFound1, iDev, nFoundDev;

// Whether the last ReadEepromDword gave up waiting (a key) before the EEPROM
// answered, so that its value is not the EEPROM's; and the same for the
// serial number of the last ReadSerialNumber.
extern bool fEepromCut;
extern bool fSerialCut;

// Reads the EEPROM double word at `address` of the device at `busDevFun`.
// A read not done within its first 4095 polls waits for the EEPROM or a
// key, restarting the read every round and using no processor meanwhile.
// A key waiting after the read is taken; between reads that did not wait
// the keyboard is looked at no more than once a millisecond.
// Where no key can come (off a terminal) it gives up after kEepromGiveUpMs
// with a notice naming the board and the read; later reads of that board
// are then not waited for.
unsigned long ReadEepromDword(unsigned busDevFun, unsigned address);
constexpr unsigned kEepromGiveUpMs = 3000;
// Why the EEPROM of the device at `busDevFun` was given up, or "".
std::string EepromFailure(unsigned busDevFun);
// Said when a read begins to wait for a key (a person is there to give
// one): on standard error, unless the program shows it its own way.
using EepromWaitNotice = void (*)(const std::string& line);
void setEepromWaitNotice(EepromWaitNotice notice);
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
