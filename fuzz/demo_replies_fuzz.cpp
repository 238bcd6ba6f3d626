// dkr7demo's reply parser: any input gives replies (numbers within the
// documented range, or wrong replies) until its end, never a fault.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/pc/console.h"
#include "platform/pc/pc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("replies", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    lseek(fd, 0, SEEK_SET);
    pc::setInputFd(fd);
    const bool hex = size > 0 && (data[0] & 1);
    // Every reply consumes at least one line end or the rest: the count of
    // replies is bounded by the input's size.
    for (std::size_t n = 0;; ++n) {
        if (n > size + 1) std::abort();
        long long v = 0;
        const pc::ReadResult r = hex ? pc::readHex(v) : pc::readDecimal(v);
        if (r == pc::ReadResult::End) break;
        if (r == pc::ReadResult::Ok && (v > 0x100000000LL || v < -0x100000000LL)) std::abort();
    }
    // What is left for the keyboard is the end of input.
    if (pc::kbhit() != 1 || pc::getch() != -1) std::abort();
    pc::setInputFd(0);
    return 0;
}
