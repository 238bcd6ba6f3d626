// Registers kept as byte arrays in the bus's order (a configuration space,
// a simulated chip's registers): little-endian values of 1 to 4 bytes.
#pragma once

#include <cstdint>

namespace pcibios {

inline std::uint32_t getLe(const std::uint8_t* p, unsigned at, unsigned width) {
    // Spelt out by width: every configuration read of a simulated bus comes
    // through here.
    p += at;
    switch (width) {
        case 1:
            return p[0];
        case 2:
            return std::uint32_t(p[0] | p[1] << 8);
        case 4:
            return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                   std::uint32_t(p[3]) << 24;
    }
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i)
        v |= std::uint32_t(p[i]) << (8 * i);
    return v;
}

inline void putLe(std::uint8_t* p, unsigned at, std::uint32_t v, unsigned width) {
    for (unsigned i = 0; i < width; ++i)
        p[at + i] = std::uint8_t(v >> (8 * i));
}

}  // namespace pcibios
