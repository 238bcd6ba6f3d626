#include "test/test.h"

#include <cstring>

#include "board/defines.h"
#include "platform/text/cp866.h"

namespace {

constexpr int kHours = 20;
constexpr int kMinutes = 23;
constexpr int kSeconds = 26;
constexpr int kPass = 37;
constexpr int kErrorPart = 41;
constexpr int kErrors = 50;

// The line as it starts: 54 characters and the terminator.
constexpr const char* kStart = "Длительность теста: 00:00:00   Цикл: 0    Ошибок: 0   "_cp;
static_assert(std::char_traits<char>::length(kStart) == 54);

char buffer[55] = {};
bool started = false;

void twoDigits(int pos, long v) {
    buffer[pos] = char('0' + v / 10);
    buffer[pos + 1] = char('0' + v % 10);
}

// Writes v (0..9999) from pos with as many digits as it has; returns the
// position after the last digit, or -1 when v has no place (nothing written).
int digits(int pos, long v) {
    if (v < 0 || v >= 10000) return -1;
    int width = v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : 4;
    for (int i = width - 1; i >= 0; --i, v /= 10)
        buffer[pos + i] = char('0' + v % 10);
    return pos + width;
}

}  // namespace

char* TimeToStr(std::int32_t t, std::int16_t n) {
    if (!started) {
        std::memcpy(buffer, kStart, sizeof buffer);
        started = true;
    }
    buffer[kErrorPart] = Device.ErrorMode == 0 ? '\0' : ' ';
    buffer[kPass + 1] = buffer[kPass + 2] = buffer[kPass + 3] = ' ';

    // The field has two places for the hours: a clock set back shows the
    // start of the run, and a run of 100 hours or more stays at the largest
    // time the field can show instead of wrapping to a smaller one.
    long h = 0, m = 0, s = 0;
    if (t >= 100L * 3600) {
        h = 99;
        m = s = 59;
    } else if (t > 0) {
        h = t / 3600;
        m = (t % 3600) / 60;
        s = t % 60;
    }
    twoDigits(kHours, h);
    twoDigits(kMinutes, m);
    twoDigits(kSeconds, s);

    digits(kPass, n);

    if (Device.ErrorMode != 0) {
        long er = errors;
        if (errors > 9999) errors = 0;
        int end = digits(kErrors, er);
        if (end >= 0) buffer[end] = '\0';
    }
    return buffer;
}
