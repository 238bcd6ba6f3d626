/*
 * Writes JSON string literals by decoding the text to code points and appending each as an escape
 * or as UTF-8 again; CP866 text is converted first and takes the same path.
 */
#include "platform/text/json.h"

#include <cstdio>

#include "platform/text/cp866.h"

namespace json {

void appendString(std::string& out, std::string_view utf8) {
    out += '"';
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t c = cp866::decodeUtf8(utf8, i);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
                    out += buf;
                } else {
                    cp866::appendUtf8(out, c);
                }
        }
    }
    out += '"';
}

void appendCp866(std::string& out, std::string_view cp866Text) {
    appendString(out, cp866::toUtf8(cp866Text));
}

}  // namespace json
