/*
 * Writes formatted CP866 text to a descriptor and reads replies that hold one number. Output
 * passes from print() through the conversion to writeAll(), which keeps the first failure in a
 * global for outputError(); setOutputFd() clears it. Both number readers share readNumber(), whose
 * lines come from the buffer the keyboard uses too.
 */
#include "platform/pc/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/pc/detail.h"
#include "platform/text/cp866.h"

namespace pc {

namespace {

int gOutFd = 1;
int gOutError = 0;

// Output that cannot be written (a closed descriptor, a full disk) is noted
// for the program's end, so the loss is reported; the program goes on.
void writeAll(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(gOutFd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Only the first failure is kept. A write that returns 0 sets no errno, so EIO stands
            // in for it.
            if (gOutError == 0) gOutError = n < 0 ? errno : EIO;
            return;
        }
        done += std::size_t(n);
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The base is applied last: 'f' is 15, a digit for base 16 and -1 for base 10.
int digit(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
}

constexpr long long kTooLarge = 0x100000000LL;

// `value` is set only together with Ok.
ReadResult readNumber(int base, long long& value) {
    std::string line;
    std::size_t i = 0;
    for (;;) {
        bool tooLong = false;
        if (!detail::Input::get().readLine(line, tooLong)) return ReadResult::End;
        if (tooLong) return ReadResult::NotANumber;
        i = 0;
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i < line.size()) break;
    }
    bool negative = false;
    if (line[i] == '+' || line[i] == '-') negative = line[i++] == '-';
    // The prefix is skipped only when a hex digit follows it. A bare "0x" is read as the digit 0
    // with an 'x' left over, hence NotANumber.
    if (base == 16 && i + 2 < line.size() && line[i] == '0' &&
        (line[i + 1] == 'x' || line[i + 1] == 'X') && digit(line[i + 2], 16) >= 0)
        i += 2;
    long long v = 0;
    std::size_t first = i;
    for (; i < line.size() && digit(line[i], base) >= 0; ++i) {
        v = v * base + digit(line[i], base);
        // Holding v at 2^32 keeps the next multiplication far from overflow, while the rest of the
        // digits are still read and checked.
        if (v > kTooLarge) v = kTooLarge;
    }
    if (i == first) return ReadResult::NotANumber;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i != line.size()) return ReadResult::NotANumber;
    value = negative ? -v : v;
    return ReadResult::Ok;
}

}  // namespace

int print(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    // The first vsnprintf uses up `ap`; a second pass needs a list of its own.
    va_copy(again, ap);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    std::string text;
    if (n < 0) {
        va_end(again);
        return n;
    }
    // n leaves out the terminating zero: 511 characters fit the small buffer, 512 take the second
    // pass.
    if (std::size_t(n) < sizeof small) {
        text.assign(small, std::size_t(n));
    } else {
        text.resize(std::size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(std::size_t(n));
    }
    va_end(again);
    writeAll(cp866::toOutput(text));
    return n;
}

ReadResult readHex(long long& value) {
    return readNumber(16, value);
}
ReadResult readDecimal(long long& value) {
    return readNumber(10, value);
}

void setOutputFd(int fd) {
    gOutFd = fd;
    gOutError = 0;
}

int outputError() {
    return gOutError;
}
void setInputFd(int fd) {
    detail::Input::get().setFd(fd);
}

}  // namespace pc
