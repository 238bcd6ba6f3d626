// StrToHex on whatever the line's text buffer holds: always four digits
// and the value they spell, never a read or write outside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "regwin/hexword.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static HexWordLine* line = new HexWordLine(TRect(0, 0, 6, 1), 4);
    std::memset(line->StrData, 0, sizeof line->StrData);
    std::memcpy(line->StrData, data, size < sizeof line->StrData ? size : sizeof line->StrData);
    line->StrToHex();
    if (std::strlen(line->StrData) != 4) std::abort();
    unsigned want = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = line->StrData[i];
        const unsigned d = c >= '0' && c <= '9'   ? unsigned(c - '0')
                           : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                  : 0;
        want = want * 16 + d;
    }
    if (line->Data != want) std::abort();
    return 0;
}
