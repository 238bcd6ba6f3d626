#include "board/discr.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "board/pci.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pci/config_dump.h"
#include "platform/pci/config_regs.h"
#include "platform/pci/dkr7.h"
#include "platform/pci/notice.h"

char SN[6];
unsigned wPort = 0;
int nFoundIrq = 0;
int fDevFound1 = 0, iDev = 0, nFoundDev = 0;
bool fEepromCut = false;
bool fSerialCut = false;

using pcicfg::kVpdAddress;
using pcicfg::kVpdData;

namespace {

// A read not done after its first round of polls is a slow or hung EEPROM:
// from then on each round restarts the read, waits for a key (no
// processor used, the EEPROM given the time to answer) and looks again.
constexpr int kPollsPerRound = 0xFFF;
constexpr int kPollsAfterWait = 16;
constexpr unsigned kRoundMs = 100;

struct GivenUp {
    unsigned busDevFun;
    std::string why;
};
std::vector<GivenUp> gGivenUp;

EepromWaitNotice gWaitNotice = pcibios::lineOnStderr;

std::string readName(unsigned busDevFun, unsigned address) {
    char a[16];
    std::snprintf(a, sizeof a, "0x%02X", address);
    return "the serial EEPROM of the board at " + pcibios::formatLocation(busDevFun) +
           " does not answer the read of its address " + a;
}

std::int64_t nowNs() {
    return pc::machine().clock().nowNs();
}

// The look for a key after each read costs a system call on a terminal, and
// a listing of thousands of boards reads five double words each: after a
// read that looked at the keyboard anyway it looks again, otherwise at most
// once every kKeyLookGap of real time.  A key typed during discovery is
// still taken by it, by the read in progress or one a moment later.
constexpr auto kKeyLookGap = std::chrono::milliseconds(1);
std::chrono::steady_clock::time_point gLastKeyLook{};

bool keyLookDue() {
    const auto now = std::chrono::steady_clock::now();
    if (now - gLastKeyLook < kKeyLookGap) return false;
    gLastKeyLook = now;
    return true;
}

}  // namespace

std::string EepromFailure(unsigned busDevFun) {
    for (const GivenUp& g : gGivenUp)
        if (g.busDevFun == busDevFun) return g.why;
    return "";
}

void setEepromWaitNotice(EepromWaitNotice notice) {
    gWaitNotice = notice ? notice : pcibios::lineOnStderr;
}

unsigned long ReadEepromDword(unsigned busDevFun, unsigned address) {
    unsigned nn = 0;
    int ch = 0;
    fEepromCut = false;
    if (!EepromFailure(busDevFun).empty()) {
        fEepromCut = true;  // given up before: not waited for again
        return pciReadConfigDword(busDevFun, kVpdData);
    }
    bool waiting = false, looked = false;
    std::int64_t giveUpAt = 0;
    pciWriteConfigWord(busDevFun, kVpdAddress, address);
    while ((nn & pcicfg::kVpdFlag) == 0) {
        nn = pciReadConfigWord(busDevFun, kVpdAddress);
        if ((nn & pcicfg::kVpdFlag) != 0) break;
        if (++ch < (waiting ? kPollsAfterWait : kPollsPerRound)) continue;
        ch = 0;
        pciWriteConfigWord(busDevFun, kVpdAddress, address);
        looked = true;
        if (pc::kbhit()) {
            fEepromCut = true;
            break;
        }
        const bool attended = pc::keyboardAttended();
        if (!waiting) {
            waiting = true;
            giveUpAt = nowNs() + std::int64_t(kEepromGiveUpMs) * 1'000'000;
            if (attended)
                gWaitNotice("pci: " + readName(busDevFun, address) +
                            ": waiting for it; a key goes on without it");
        } else if (!attended && nowNs() >= giveUpAt) {
            const std::string why = readName(busDevFun, address) + " within " +
                                    std::to_string(kEepromGiveUpMs / 1000) + " s";
            gGivenUp.push_back({busDevFun, why});
            pcibios::notice("pci: " + why + ": given up (no key can come here)");
            fEepromCut = true;
            break;
        }
        pc::waitKey(kRoundMs);
    }
    if ((looked || keyLookDue()) && pc::kbhit()) pc::getch();
    return pciReadConfigDword(busDevFun, kVpdData);
}

// EEPROM bytes 0xCE..0xD2, in address order: the upper half of the double
// word at 0xCC and the lower three bytes of the one at 0xD0.
static_assert(dkr7::kEepromSerial == 0xCC + 2 && dkr7::kSerialLength == 5);
void ReadSerialNumber(unsigned busDevFun, char sn[6]) {
    unsigned long lPVD = ReadEepromDword(busDevFun, 0xCC);
    bool cut = fEepromCut;
    sn[0] = char(lPVD >> 16);
    sn[1] = char(lPVD >> 24);
    lPVD = ReadEepromDword(busDevFun, 0xD0);
    fSerialCut = cut || fEepromCut;
    sn[2] = char(lPVD);
    sn[3] = char(lPVD >> 8);
    sn[4] = char(lPVD >> 16);
    sn[5] = 0;
}

bool ReadTypeText(unsigned busDevFun, char tp[9]) {
    // EEPROM bytes 0x91..0x98: the upper three of the double word at 0x90,
    // all of the one at 0x94 and the lowest of the one at 0x98.
    static_assert(dkr7::kEepromType == 0x90 + 1 && dkr7::kTypeLength == 8);
    unsigned long lPVD = ReadEepromDword(busDevFun, 0x90);
    bool cut = fEepromCut;
    tp[0] = char(lPVD >> 8);
    tp[1] = char(lPVD >> 16);
    tp[2] = char(lPVD >> 24);
    lPVD = ReadEepromDword(busDevFun, 0x94);
    cut = cut || fEepromCut;
    tp[3] = char(lPVD);
    tp[4] = char(lPVD >> 8);
    tp[5] = char(lPVD >> 16);
    tp[6] = char(lPVD >> 24);
    lPVD = ReadEepromDword(busDevFun, 0x98);
    cut = cut || fEepromCut;
    tp[7] = char(lPVD);
    tp[8] = 0;
    return !cut;
}

std::uint16_t mainDISCR(std::int16_t nDev) {
    wPort = 0;
    fDevFound1 = 0;
    iDev = 0;
    nFoundDev = 0;
    while (fDevFound1 == 0) {
        if (!pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, iDev++)) break;
        if (pciReadConfigDword(wBusDevFun, pcicfg::kSubsystem) != dkr7::kSubsystem) continue;
        ++nFoundDev;
        ReadSerialNumber(wBusDevFun, SN);
        nFoundIrq = pciReadConfigByte(wBusDevFun, pcicfg::kInterruptLine);
        if (nFoundDev == nDev) {
            wPort = pciReadConfigWord(wBusDevFun, pcicfg::kBar2) & ~pcicfg::kIoBarFlag;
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
    fEepromCut = fSerialCut = false;
    gGivenUp.clear();
    gWaitNotice = pcibios::lineOnStderr;
    gLastKeyLook = {};
}
