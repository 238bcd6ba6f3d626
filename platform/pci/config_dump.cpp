/*
 * Builds the text in memory from bytes the caller has already read; no device is touched here.
 * Each piece is formatted into a small stack buffer and appended to one growing string.
 */
#include "platform/pci/config_dump.h"

#include <cstdio>

#include "platform/pci/pci_bios.h"

namespace pcibios {

std::string formatLocation(unsigned bdf) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04x:%02x:%02x.%u", domainOf(bdf), busOf(bdf), devOf(bdf),
                  fnOf(bdf));
    return buf;
}

std::string formatConfigDump(unsigned bdf, const std::uint8_t* bytes, std::size_t size,
                             std::string_view title) {
    char buf[64];
    std::string out;
    if (domainOf(bdf) != 0) {
        std::snprintf(buf, sizeof buf, "%04x:", domainOf(bdf));
        out += buf;
    }
    // The space after the function digit is what marks a device header.
    std::snprintf(buf, sizeof buf, "%02x:%02x.%u ", busOf(bdf), devOf(bdf), fnOf(bdf));
    out += buf;
    // A line break inside the title would split the header in two, so each becomes a space.
    for (char c : title)
        out += (c == '\n' || c == '\r') ? ' ' : c;
    out += '\n';
    for (std::size_t line = 0; line + 16 <= size; line += 16) {
        std::snprintf(buf, sizeof buf, "%02zx:", line);
        out += buf;
        for (std::size_t i = 0; i < 16; ++i) {
            std::snprintf(buf, sizeof buf, " %02x", bytes[line + i]);
            out += buf;
        }
        out += '\n';
    }
    out += '\n';
    return out;
}

}  // namespace pcibios
