// The listing as JSON, for scripts: the same discovery, the same boards in
// the same order.
#include <cstdio>
#include <string>

#include "board/pci.h"
#include "platform/pci/config_dump.h"
#include "platform/text/json.h"
#include "tools/scan/scan.h"

namespace scan {

namespace {

constexpr unsigned kVendor = 0x10B5;
constexpr unsigned long kMaker = 0x4A2D;

void member(std::string& out, const char* name) {
    out += '"';
    out += name;
    out += "\": ";
}

std::string boardObject() {
    std::string o = "{";
    member(o, "bdf");
    json::appendString(o, pcibios::formatLocation(wBusDevFun));
    o += ", ";
    member(o, "base");
    o += std::to_string(wPort);
    o += ", ";
    member(o, "irq");
    // 0 is no line on a PC, 255 "unknown or not connected" in PCI terms.
    o += nFoundIrq == 0 || nFoundIrq == 255 ? std::string("null") : std::to_string(nFoundIrq);
    o += ", ";
    const bool snOnes = !SNcut && allOnes(SN, 5), tpOnes = !TPcut && allOnes(TP, 8);
    member(o, "serial");
    if (SNcut || snOnes)
        o += "null";
    else
        json::appendCp866(o, SN);
    o += ", ";
    member(o, "type");
    if (TPcut || tpOnes)
        o += "null";
    else
        json::appendCp866(o, TP);
    o += ", ";
    member(o, "device");
    o += std::to_string(IDdev);
    o += ", ";
    member(o, "vendor");
    o += std::to_string(kVendor);
    o += ", ";
    member(o, "subsystem");
    o += std::to_string((IDdev << 16) | kMaker);
    o += ", ";
    member(o, "notes");
    o += "[";
    bool first = true;
    auto note = [&](const char* text) {
        if (!first) o += ", ";
        first = false;
        json::appendString(o, text);
    };
    if (SNcut) note("serial number not read: the serial EEPROM did not answer");
    if (TPcut) note("type not read: the serial EEPROM did not answer");
    if (snOnes) note("serial number not read: it reads as all ones (not root?)");
    if (tpOnes) note("type not read: it reads as all ones (not root?)");
    o += "]}";
    return o;
}

}  // namespace

int listBoardsJson() {
    if (!pciPciBiosPresent()) {
        std::fputs("{\"error\": \"no PCI BIOS\"}\n", stdout);
        return 1;
    }
    std::string out = "[";
    for (int i = 1; mainDISCR(std::int16_t(i)) == 1; ++i) {
        out += i == 1 ? "\n  " : ",\n  ";
        out += boardObject();
    }
    out += out.size() > 1 ? "\n]\n" : "]\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace scan
