/*
 * Checks that both JSON writers append a quoted, escaped UTF-8 string to the caller's buffer, one
 * taking UTF-8 input and the other CP866 bytes.
 */
#include "platform/text/json.h"

#include <gtest/gtest.h>

#include "platform/text/cp866.h"

TEST(Json, StringsAreEscapedAndAlwaysValidUtf8) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"DKR7-PCI", "\"DKR7-PCI\""},
        {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001F\\u007F\""},
        {"Тест", "\"Тест\""},
        {"\xff\xfe", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // not UTF-8: U+FFFD each
    };
    for (const Case& c : cases) {
        std::string out;
        json::appendString(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(Json, Cp866TextComesOutAsUtf8) {
    std::string out;
    json::appendCp866(out, "сер.N \"А\""_cp);
    EXPECT_EQ(out, "\"сер.N \\\"А\\\"\"");
    out.clear();
    // The length is passed because a string built from the literal alone would stop at the NUL and
    // come out empty.
    json::appendCp866(out, std::string("\x00\xFF", 2));  // NUL and CP866's no-break space
    EXPECT_EQ(out, "\"\\u0000\xC2\xA0\"");
}
