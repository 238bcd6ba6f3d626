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

unsigned long ReadEepromDword(unsigned busDevFun, unsigned address) {
    unsigned nn = 0;
    int ch = 0;
    pciWriteConfigWord(busDevFun, kVpdAddress, address);
    while ((nn & 0x8000) == 0) {
        nn = pciReadConfigWord(busDevFun, kVpdAddress);
        if (++ch == 0xFFF) {
            ch = 0;
            pciWriteConfigWord(busDevFun, kVpdAddress, address);
            if (pc::kbhit()) break;
        }
    }
    if (pc::kbhit()) pc::getch();
    return pciReadConfigDword(busDevFun, kVpdData);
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
        unsigned long lPVD = ReadEepromDword(wBusDevFun, 0xCC);
        SN[0] = char(lPVD >> 16);
        SN[1] = char(lPVD >> 24);
        lPVD = ReadEepromDword(wBusDevFun, 0xD0);
        SN[2] = char(lPVD);
        SN[3] = char(lPVD >> 8);
        SN[4] = char(lPVD >> 16);
        SN[5] = 0;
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
