// The listing as JSON, for scripts: the same discovery, the same boards in
// the same order, in one object whose shape never changes (as lsblk --json
// gives it), every identifier also as the hexadecimal text of the listing.
#include <cstdio>
#include <string>

#include "board/pci.h"
#include "platform/boot/boot.h"
#include "platform/pci/config_dump.h"
#include "platform/pci/dkr7.h"
#include "platform/text/json.h"
#include "tools/scan/scan.h"

namespace scan {

namespace {

// The layout of the object; raised on any change a reader of the old one
// would misread.
constexpr int kFormat = 1;

void member(std::string& out, const char* name) {
    out += '"';
    out += name;
    out += "\": ";
}

// `name` as a number and `name`_hex as the listing writes it.
void identifier(std::string& out, const char* name, unsigned long v, int digits) {
    member(out, name);
    out += std::to_string(v);
    out += ", ";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%0*lX", digits, v);
    member(out, (std::string(name) + "_hex").c_str());
    json::appendString(out, hex);
}

std::string boardObject() {
    std::string o = "{";
    member(o, "bdf");
    json::appendString(o, pcibios::formatLocation(wBusDevFun));
    o += ", ";
    identifier(o, "base", wPort, 4);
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
    // The listing's deviceID: the subsystem's device identifier (the
    // board model), not the PCI device identifier of the bridge.
    identifier(o, "subsystem_device", IDdev, 4);
    o += ", ";
    identifier(o, "vendor", dkr7::kVendorId, 4);
    o += ", ";
    identifier(o, "subsystem", (IDdev << 16) | dkr7::kSubsystemVendorId, 8);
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
    std::string out = "{";
    member(out, "format");
    out += std::to_string(kFormat);
    out += ", ";
    member(out, "program");
    json::appendString(out, "pciscan");
    out += ", ";
    member(out, "version");
    json::appendString(out, boot::version());
    out += ",\n ";
    member(out, "boards");
    out += "[";
    const bool bios = pciPciBiosPresent() != 0;
    for (int i = 1; bios && mainDISCR(std::int16_t(i)) == 1; ++i) {
        out += i == 1 ? "\n  " : ",\n  ";
        out += boardObject();
    }
    out += out.back() == '[' ? "],\n " : "\n ],\n ";
    member(out, "error");
    if (bios)
        out += "null";
    else
        out += "{\"code\": \"no-pci-bios\", \"message\": \"no PCI BIOS\"}";
    out += "}\n";
    std::fputs(out.c_str(), stdout);
    return bios ? 0 : 1;
}

}  // namespace scan
