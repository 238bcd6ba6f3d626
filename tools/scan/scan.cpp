#include "tools/scan/scan.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/discr.h"
#include "board/pci.h"
#include "platform/pci/config_regs.h"
#include "platform/pci/dkr7.h"
#include "platform/text/cp866.h"

namespace scan {

char SN[6];
unsigned wPort = 0;
int nFoundIrq = 0;
char TP[9];
unsigned long IDdev = 0;
int fDevFound1 = 0, iDev = 0, nFoundDev = 0;
bool SNcut = false, TPcut = false;

namespace {

// printf into CP866 text, converted for the terminal only on the way out.
void say(const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::fputs(cp866::toOutput(buf).c_str(), stdout);
}

// The listing's placeholder for what cannot be shown.
constexpr char kPlaceholder = '?';

// A text of the board's EEPROM as the listing shows it: all ones (not
// readable) as placeholders of its width, so the columns stay in place;
// else up to its end, each control byte (no CP866 character prints for
// it: ESC, CR, BS, FF would act on the terminal) as the placeholder.
const char* shown(const char* text, std::size_t width, char* out) {
    if (allOnes(text, width)) {
        std::memset(out, kPlaceholder, width);
        out[width] = 0;
        return out;
    }
    std::size_t i = 0;
    for (; i < width && text[i] != 0; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out[i] = c < 0x20 || c == 0x7F ? kPlaceholder : text[i];
    }
    out[i] = 0;
    return out;
}

void row() {
    char sn[sizeof SN], tp[sizeof TP];
    say("      %3Xh      %3d   %s     %04lXh    %s\n", wPort, nFoundIrq, shown(SN, 5, sn), IDdev,
        shown(TP, 8, tp));
}

}  // namespace

bool allOnes(const char* text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        if (static_cast<unsigned char>(text[i]) != 0xFF) return false;
    return true;
}

// A deliberate sibling of the board library's mainDISCR: the lister keeps a
// discovery function of its own, which also reads the type text and the
// subsystem device identifier, and reads the EEPROM of the asked board only.
std::uint16_t mainDISCR(std::int16_t nDev) {
    wPort = 0;
    fDevFound1 = 0;
    iDev = 0;
    nFoundDev = 0;
    // Unlike dkr7test's search, the index goes up only after a success.
    while (fDevFound1 == 0 && pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, iDev)) {
        ++iDev;
        unsigned long tmp = pciReadConfigDword(wBusDevFun, pcicfg::kSubsystem);
        IDdev = tmp >> 16;
        if ((tmp & 0xFFFF) != dkr7::kSubsystemVendorId) continue;
        ++nFoundDev;
        nFoundIrq = pciReadConfigByte(wBusDevFun, pcicfg::kInterruptLine);
        if (nFoundDev != nDev) continue;
        ReadSerialNumber(wBusDevFun, SN);
        SNcut = fSerialCut;
        TPcut = !ReadTypeText(wBusDevFun, TP);
        wPort = pciReadConfigWord(wBusDevFun, pcicfg::kBar2) & ~pcicfg::kIoBarFlag;
        if (wPort != 0) fDevFound1 = 1;
    }
    return fDevFound1 == 1 ? 1 : 0;
}

int listBoards() {
    if (!pciPciBiosPresent()) {
        say("Не найден PCI BIOS\n"_cp);
        return 1;  // a script must not take a missing BIOS for "no boards"
    }
    if (mainDISCR(1) == 0) {
        say("Платы PCI производства OLVEX не найдены\n"_cp);
        return 0;
    }
    say("Обнаружены платы PCI производства OLVEX :\n"_cp);
    say("базовые адреса   IRQ   сер.N    deviceID    тип\n"_cp);
    row();
    for (int i = 2; mainDISCR(std::int16_t(i)) == 1; ++i)
        row();
    say("\n\n");
    return 0;
}

void resetState() {
    std::memset(SN, 0, sizeof SN);
    std::memset(TP, 0, sizeof TP);
    wPort = 0;
    nFoundIrq = 0;
    IDdev = 0;
    fDevFound1 = iDev = nFoundDev = 0;
    SNcut = TPcut = false;
}

}  // namespace scan
