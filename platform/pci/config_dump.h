// Configuration space as text, in the format `lspci -x` prints and libpci's
// dump method (`lspci -F FILE`) reads back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pcibios {

// One device: a header line "bb:dd.f TITLE" (with "dddd:" in front outside
// domain 0), lines of 16 bytes "oo: hh hh ...", and the blank line that ends
// the device.  `size` is rounded down to whole lines of 16 bytes.
std::string formatConfigDump(unsigned busDevFun, const std::uint8_t* bytes, std::size_t size,
                             std::string_view title);

// A location as `lspci -D` prints it: "dddd:bb:dd.f".
std::string formatLocation(unsigned busDevFun);

}  // namespace pcibios
