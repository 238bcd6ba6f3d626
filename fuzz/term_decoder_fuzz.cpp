// The terminal input decoder: any bytes, in any split, give well-formed
// events (keys, mouse positions inside the screen) and never a fault; and
// no byte inside a control sequence or string ever comes out as a key: the
// same bytes wrapped in each kind of envelope give only the key after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tv/backend/term_decoder.h"

namespace {

TermDecoder decoder() {
    TermDecoder d(TermDecoder::Charset::Utf8);
    d.setSize(80, 25);
    d.setKeyStrings({{"\033[11~", 265, 0}, {"\033OP", 265, 0}, {"\033[1;5A", 259, 4}});
    return d;
}

// Feeds the bytes in reads of `chunk` bytes, taking the events after each
// read as a program does.
std::vector<TEvent> feedInReads(TermDecoder& d, const std::uint8_t* data, std::size_t size,
                                std::size_t chunk) {
    std::vector<TEvent> events;
    auto take = [&] {
        TEvent e;
        while (d.next(e))
            events.push_back(e);
    };
    for (std::size_t i = 0; i < size; i += chunk) {
        const std::size_t n = size - i < chunk ? size - i : chunk;
        d.feed(reinterpret_cast<const char*>(data + i), n);
        if (d.size() > 2 * n) std::abort();  // a byte gives at most two events
        if (d.held() > 64) std::abort();     // what is held between reads is bounded
        take();
    }
    d.expire();
    if (d.holdsPartial()) std::abort();
    take();
    return events;
}

// The envelopes, and what each lets inside: a CSI only its parameter and
// intermediate bytes (after a private marker, so it is no key); a string
// every byte but those that end or cancel it (BEL, ESC, CAN, SUB, and the
// 0x9C of an 8-bit ST).
struct Envelope {
    const char* start;
    const char* end;
    bool csi;
};
constexpr Envelope kEnvelopes[] = {
    {"\033[?", "q", true},         {"\xc2\x9b?", "~", true},        {"\033]", "\007", false},
    {"\033]", "\033\\", false},    {"\xc2\x9d", "\xc2\x9c", false}, {"\033P", "\033\\", false},
    {"\xc2\x90", "\033\\", false}, {"\033X", "\033\\", false},      {"\033^", "\033\\", false},
    {"\033_", "\033\\", false},
};

std::uint8_t inside(std::uint8_t b, bool csi) {
    if (csi) return std::uint8_t(0x20 + b % 0x20);
    switch (b) {
        case 0x07:
        case 0x18:
        case 0x1A:
        case 0x1B:
        case 0x9C:
            return 'x';
        default:
            return b;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the read size the bytes arrive in.
    const std::size_t chunk = 1 + data[0] % 16;
    ++data, --size;
    TermDecoder d = decoder();
    for (const TEvent& e : feedInReads(d, data, size, chunk)) {
        if (e.what & evMouse) {
            if (e.mouse.where.x < 0 || e.mouse.where.x >= 80 || e.mouse.where.y < 0 ||
                e.mouse.where.y >= 25)
                std::abort();
        }
    }

    for (const Envelope& env : kEnvelopes) {
        std::string s = env.start;
        for (std::size_t i = 0; i < size; ++i)
            s += char(inside(data[i], env.csi));
        s += env.end;
        s += "7";  // a hex digit: the key that would start a register edit
        TermDecoder w = decoder();
        const std::vector<TEvent> got =
            feedInReads(w, reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), chunk);
        if (got.size() != 1 || got[0].what != evKeyDown || got[0].keyDown.keyCode != 0x0837)
            std::abort();
    }
    return 0;
}
