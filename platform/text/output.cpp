// The system's CP866 texts on their way to the user's terminal.
#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <string>

#include "platform/text/cp866.h"
#include "platform/text/latin.h"

namespace cp866 {

namespace {

// CP866 is one byte a character without shift states, so a table of what
// each byte becomes is the whole conversion.
class Converter {
  public:
    explicit Converter(const std::string& charset) {
        iconv_t cd = iconv_open(charset.c_str(), "CP866");
        // A set iconv does not know gets the UTF-8 table, with every byte known and no
        // transliteration.
        if (cd == iconv_t(-1)) {
            for (int b = 0; b < 256; ++b) {
                bytes_[b] = toUtf8(std::string(1, char(b)));
                known_[b] = true;
            }
            return;
        }
        for (int b = 0; b < 256; ++b)
            bytes_[b] = convertByte(cd, char(b));
        iconv_close(cd);
        // One missing Russian letter switches the whole text to Latin, so that a word does not mix
        // alphabets or show '?' for some letters.
        for (int b = 0x80; b < 0x100; ++b)
            if (isRussianLetter(std::uint8_t(b)) && !known_[b]) transliterate_ = true;
    }

    std::string operator()(std::string_view text) const {
        std::string latinText;
        if (transliterate_) {
            latinText = latin::text(text);
            // text now points into latinText, which therefore has to live until the loop below is
            // done.
            text = latinText;
        }
        std::string out;
        out.reserve(text.size() * 2);
        for (char c : text) {
            const auto b = std::uint8_t(c);
            // Transliteration keeps bytes such as box drawing, so they can still be unknown here.
            out += known_[b] ? bytes_[b] : std::string("?");
        }
        return out;
    }

  private:
    std::string bytes_[256];
    bool known_[256] = {};
    bool transliterate_ = false;

    static bool isRussianLetter(std::uint8_t b) {
        // 0xB0..0xDF, the shades and lines, are left out: a set lacking only those keeps its
        // Cyrillic. 0xF0 and 0xF1 are Ё and ё.
        return (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF1);
    }

    std::string convertByte(iconv_t cd, char in) {
        char inBuf[1] = {in};
        char outBuf[16];
        char* ip = inBuf;
        char* op = outBuf;
        std::size_t inLeft = 1, outLeft = sizeof outBuf;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial state
        if (iconv(cd, &ip, &inLeft, &op, &outLeft) == std::size_t(-1)) return {};
        // Back to the initial shift state, for stateful sets.
        if (iconv(cd, nullptr, nullptr, &op, &outLeft) == std::size_t(-1)) return {};
        // Set only after both calls succeed; the early returns leave the byte unknown.
        known_[std::uint8_t(in)] = true;
        return std::string(outBuf, std::size_t(op - outBuf));
    }
};

}  // namespace

std::string localeCharset() {
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    // Copied because the next setlocale may overwrite the string behind the pointer.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    std::string charset = cs && *cs ? cs : "ANSI_X3.4-1968";
    // The locale belongs to the whole process, so the environment's is in force only for the
    // query.
    std::setlocale(LC_CTYPE, saved.c_str());
    return charset;
}

std::string toCharset(std::string_view text, const std::string& charset) {
    return Converter(charset)(text);
}

std::string toOutput(std::string_view text) {
    // Built on the first call and kept, so a later change of locale has no effect; toCharset
    // builds its table on each call.
    static const Converter convert(localeCharset());
    return convert(text);
}

}  // namespace cp866
