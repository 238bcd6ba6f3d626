// The terminal input decoder: any bytes, in any split, give well-formed
// events (keys, mouse positions inside the screen) and never a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/tv/backend/term_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the read size the bytes arrive in.
    const std::size_t chunk = 1 + data[0] % 16;
    ++data, --size;
    TermDecoder d(TermDecoder::Charset::Utf8);
    d.setSize(80, 25);
    d.setKeyStrings({{"\033[11~", 265, 0}, {"\033OP", 265, 0}, {"\033[1;5A", 259, 4}});
    for (std::size_t i = 0; i < size; i += chunk) {
        const std::size_t n = size - i < chunk ? size - i : chunk;
        d.feed(reinterpret_cast<const char*>(data + i), n);
        if (d.size() > 4096) std::abort();  // a flood must not pile up without end
    }
    d.expire();
    if (d.holdsPartial()) std::abort();
    TEvent e;
    while (d.next(e)) {
        if (e.what & evMouse) {
            if (e.mouse.where.x < 0 || e.mouse.where.x >= 80 || e.mouse.where.y < 0 ||
                e.mouse.where.y >= 25)
                std::abort();
        }
    }
    return 0;
}
