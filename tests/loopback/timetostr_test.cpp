// The progress line, as one sequence of calls: each row is a call made after
// the previous ones, because the line is edited in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/defines.h"
#include "platform/text/cp866.h"
#include "test/test.h"

namespace {

struct Call {
    int errorMode;
    int errorsBefore;
    long t;
    int n;
    const char* expected;  // UTF-8
    int errorsAfter;
};

const Call kCalls[] = {
    // The first call of a run in counting mode.
    {1, 0, 0, 1, "Длительность теста: 00:00:00   Цикл: 1    Ошибок: 0", 0},
    {1, 3, 3725, 12, "Длительность теста: 01:02:05   Цикл: 12   Ошибок: 3", 3},
    // Stop mode hides the error part; two blanks follow "12".
    {0, 3, 3725, 12, "Длительность теста: 01:02:05   Цикл: 12  ", 3},
    {1, 1234, 59, 9998, "Длительность теста: 00:00:59   Цикл: 9998 Ошибок: 1234", 1234},
    // 9998 -> 0 leaves no digit behind; the count shrinks to one digit.
    {1, 7, 60, 0, "Длительность теста: 00:01:00   Цикл: 0    Ошибок: 7", 7},
    {1, 9999, 61, 1, "Длительность теста: 00:01:01   Цикл: 1    Ошибок: 9999", 9999},
    // Above 9999: the counter restarts, the line shows the old count once more.
    {1, 10000, 62, 2, "Длительность теста: 00:01:02   Цикл: 2    Ошибок: 9999", 0},
    {1, 0, 63, 3, "Длительность теста: 00:01:03   Цикл: 3    Ошибок: 0", 0},
    {1, 25, 64, 45, "Длительность теста: 00:01:04   Цикл: 45   Ошибок: 25", 25},
    {1, 321, 65, 678, "Длительность теста: 00:01:05   Цикл: 678  Ошибок: 321", 321},
    // Switching to stop mode and back.
    {0, 321, 66, 679, "Длительность теста: 00:01:06   Цикл: 679 ", 321},
    {1, 4, 67, 680, "Длительность теста: 00:01:07   Цикл: 680  Ошибок: 4", 4},
    // Time field: the largest two-digit hour, 100 hours and more, a clock set back.
    {0, 0, 99L * 3600 + 59 * 60 + 59, 5, "Длительность теста: 99:59:59   Цикл: 5   ", 0},
    {0, 0, 100L * 3600, 6, "Длительность теста: 99:59:59   Цикл: 6   ", 0},
    {0, 0, 2147483647L, 7, "Длительность теста: 99:59:59   Цикл: 7   ", 0},
    {0, 0, -5, 8, "Длительность теста: 00:00:00   Цикл: 8   ", 0},
    {0, 0, 36000 + 600 + 9, 9, "Длительность теста: 10:10:09   Цикл: 9   ", 0},
};

TEST(TimeToStr, SequenceOfCalls) {
    resetProgramState();
    for (const Call& c : kCalls) {
        SCOPED_TRACE(c.expected);
        Device.ErrorMode = std::uint16_t(c.errorMode);
        errors = std::int16_t(c.errorsBefore);
        const char* line = TimeToStr(std::int32_t(c.t), std::int16_t(c.n));
        EXPECT_EQ(cp866::toUtf8(line), c.expected);
        EXPECT_EQ(errors, c.errorsAfter);
        // The buffer is fixed: the text never reaches past its 54 characters.
        EXPECT_LE(std::strlen(line), 54u);
    }
}

}  // namespace
