// The machine description parser: any text is accepted or refused with a
// one-line FILE:LINE message, and what is accepted is a machine that can be
// built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/sim/machine_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::MachineConfig m;
    std::string error;
    if (!sim::parseMachineText(text, "f.sim", m, error)) {
        if (error.rfind("f.sim:", 0) != 0 || error.find('\n') != std::string::npos ||
            error.size() > 400)
            std::abort();
        for (char c : error)
            if (static_cast<unsigned char>(c) < 0x20) std::abort();  // shown escaped
        return 0;
    }
    for (const sim::BoardConfig& b : m.boards) {
        if (b.serial.size() != 5 || b.type.size() != 8) std::abort();
        if (b.base != 0 && b.base + 8u > 0x10000u) std::abort();
    }
    return 0;
}
