#include "board/discr.h"

#include "board/pci.h"
#include "platform/pc/pc.h"

char SN[6];
unsigned wPort = 0;
int nFoundIrq = 0;
int fDevFound1 = 0, iDev = 0, nFoundDev = 0;

namespace {
constexpr unsigned kVendor = 0x10B5;
constexpr unsigned kDevice = 0x9030;
constexpr unsigned long kSubsystem = 0x01014A2Dul;
constexpr unsigned kVpdAddress = 0x4E;  // bits 14-0 address, bit 15 completion flag
constexpr unsigned kVpdData = 0x50;
}  // namespace

// A read that is not done after its first round of polls is a slow or hung
// EEPROM: from then on the polls are paced with short sleeps instead of
// spinning a core (the key check still comes every round).
constexpr int kPollsPerRound = 0xFFF;
constexpr int kPollsPerSleep = 16;

unsigned long ReadEepromDword(unsigned busDevFun, unsigned address) {
    unsigned nn = 0;
    int ch = 0;
    bool slow = false;
    pciWriteConfigWord(busDevFun, kVpdAddress, address);
    while ((nn & 0x8000) == 0) {
        nn = pciReadConfigWord(busDevFun, kVpdAddress);
        if (slow && ch % kPollsPerSleep == 0) pc::delay(1);
        if (++ch == kPollsPerRound) {
            ch = 0;
            slow = true;
            pciWriteConfigWord(busDevFun, kVpdAddress, address);
            if (pc::kbhit()) break;
        }
    }
    if (pc::kbhit()) pc::getch();
    return pciReadConfigDword(busDevFun, kVpdData);
}

// EEPROM bytes 0xCE..0xD2, in address order: the upper half of the double
// word at 0xCC and the lower three bytes of the one at 0xD0.
void ReadSerialNumber(unsigned busDevFun, char sn[6]) {
    unsigned long lPVD = ReadEepromDword(busDevFun, 0xCC);
    sn[0] = char(lPVD >> 16);
    sn[1] = char(lPVD >> 24);
    lPVD = ReadEepromDword(busDevFun, 0xD0);
    sn[2] = char(lPVD);
    sn[3] = char(lPVD >> 8);
    sn[4] = char(lPVD >> 16);
    sn[5] = 0;
}

std::uint16_t mainDISCR(std::int16_t nDev) {
    wPort = 0;
    fDevFound1 = 0;
    iDev = 0;
    nFoundDev = 0;
    while (fDevFound1 == 0) {
        if (!pciFindPciDevice(kDevice, kVendor, iDev++)) break;
        if (pciReadConfigDword(wBusDevFun, 0x2C) != kSubsystem) continue;
        ++nFoundDev;
        ReadSerialNumber(wBusDevFun, SN);
        nFoundIrq = pciReadConfigByte(wBusDevFun, 0x3C);
        if (nFoundDev == nDev) {
            wPort = pciReadConfigWord(wBusDevFun, 0x18) & ~1u;
            if (wPort != 0) fDevFound1 = 1;
        }
    }
    return fDevFound1 == 1 ? 1 : 0;
}

void resetDiscoveryState() {
    for (auto& c : SN)
        c = 0;
    wPort = 0;
    nFoundIrq = 0;
    fDevFound1 = iDev = nFoundDev = 0;
}
