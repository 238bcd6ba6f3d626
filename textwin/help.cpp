#include "textwin/help.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "board/defines.h"
#include "platform/text/cp866.h"
#include "textwin/text_rows.h"

// The data directory relative to the program's directory (set by the build
// from the install layout).
#ifndef DKR7_HELP_DIR
#define DKR7_HELP_DIR "../share/dkr7"
#endif

namespace fs = std::filesystem;

namespace {

constexpr short kWindowNumber = 61;
constexpr const char* kHelpName = "help.txt";

// The 500 stored lines come from at most 500 * (132 four-byte characters
// and a CRLF) bytes after a byte order mark; nothing past this many is ever
// shown, so nothing past it is read (a huge file or a device as "help.txt"
// must not fill the memory).
constexpr std::size_t kReadLimit = 1u << 20;
static_assert(kReadLimit > 3 + std::size_t(kHelpLines) * (kHelpLineChars * 4 + 2));

// Only a regular file is a help file: a FIFO or a device under that name
// counts as a missing one (opened without waiting for a writer).
bool readHead(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return false;
    }
    out.clear();
    char chunk[8192];
    std::size_t n;
    while (out.size() < kReadLimit &&
           (n = std::fread(chunk, 1, std::min(sizeof chunk, kReadLimit - out.size()), f)) > 0)
        out.append(chunk, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// A file cut at the limit may end inside a UTF-8 sequence; that part is never
// shown, and must not make the rest look like another encoding.
void dropCutSequence(std::string& raw) {
    if (raw.size() < kReadLimit) return;
    for (std::size_t back = 1; back <= 3 && back <= raw.size(); ++back) {
        const auto c = static_cast<unsigned char>(raw[raw.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // Byte by byte: GCC 12's libstdc++ makes resize() here look like an
        // overlapping copy to -Wrestrict at -O3 (a known false alarm).
        if (need > back)
            for (std::size_t k = 0; k < back; ++k)
                raw.pop_back();
        return;
    }
}

// Whether the file is UTF-8: no byte outside a valid sequence, or valid
// multi-byte sequences well outnumbering the stray bytes (a UTF-8 file with a
// few bad bytes).  CP866 Cyrillic forms a valid sequence now and then by
// chance ("рем" is E0 A5 AC), but most of its letters stand alone as stray
// continuation bytes.
bool looksLikeUtf8(std::string_view raw) {
    std::size_t multi = 0, stray = 0, i = 0;
    while (i < raw.size()) {
        const std::size_t at = i;
        const char32_t c = cp866::decodeUtf8(raw, i);
        if (c == 0xFFFD && i - at == 1)
            ++stray;
        else if (i - at > 1)
            ++multi;
    }
    return stray == 0 || multi > 2 * stray;
}

constexpr int kTabWidth = 8;

// The file's text in CP866, lines ending in a bare line feed.
std::string decode(std::string raw) {
    std::string text;
    if (looksLikeUtf8(raw)) {
        std::string_view v(raw);
        if (v.starts_with("\xEF\xBB\xBF")) v.remove_prefix(3);  // byte order mark
        text = cp866::fromUtf8(v, '?');                         // stray bytes too
    } else {
        text = std::move(raw);
    }
    // Text mode: a carriage return before a line feed is part of the line end.
    std::string out;
    out.reserve(text.size());
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\t') {  // to the next tab stop, as an editor shows it
            do {
                out.push_back(' ');
            } while (++column % kTabWidth != 0);
            continue;
        }
        // A NUL would end the stored line early; show it as a blank instead.
        out.push_back(c == '\0' ? ' ' : c);
        column = c == '\n' ? 0 : column + 1;
    }
    return out;
}

void store(std::string_view line) {
    char* copy = new char[line.size() + 1];
    std::memcpy(copy, line.data(), line.size());
    copy[line.size()] = '\0';
    lines[lineCount++] = copy;
}

}  // namespace

bool loadHelpFile(const std::string& path) {
    deleteFile();
    std::string raw;
    if (!readHead(path, raw)) return false;
    dropCutSequence(raw);
    const std::string text = decode(std::move(raw));

    // Read as by lines of at most 132 characters: a longer line goes on as
    // the next stored line, and a line that fills the buffer exactly leaves
    // its line feed to be read as an empty line of its own.
    std::size_t pos = 0;
    while (lineCount < kHelpLines && pos < text.size()) {
        const std::size_t eol = text.find('\n', pos);
        const std::size_t end = eol == std::string::npos ? text.size() : eol;
        const std::size_t len = end - pos;
        if (len >= std::size_t(kHelpLineChars)) {
            store(std::string_view(text).substr(pos, kHelpLineChars));
            pos += kHelpLineChars;
            continue;
        }
        store(std::string_view(text).substr(pos, len));
        pos = end == text.size() ? end : end + 1;
    }
    return true;
}

std::string installedHelpDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return {};
    return (self.parent_path() / DKR7_HELP_DIR).lexically_normal().string();
}

void readFile() {
    // The copy in the current directory first, as the program always did;
    // then the one installed beside the program (PREFIX/share/dkr7 for
    // PREFIX/bin), so an installed tree works wherever it is unpacked.
    std::error_code ec;
    std::string failed, why;
    auto reason = [] { return std::string(errno ? std::strerror(errno) : "cannot be read"); };
    errno = 0;
    if (fs::exists(kHelpName, ec)) {
        if (loadHelpFile(kHelpName)) return;
        failed = kHelpName;
        why = reason();
    } else {
        const std::string dir = installedHelpDir();
        const std::string installed = dir.empty() ? std::string() : dir + "/" + kHelpName;
        if (!installed.empty() && fs::exists(installed, ec)) {
            errno = 0;
            if (loadHelpFile(installed)) return;
            failed = installed;
            why = reason();
        } else {
            failed = kHelpName;
            const fs::path here = fs::current_path(ec);
            why = "not found in " + (ec ? std::string(".") : here.string()) + " or " +
                  (dir.empty() ? std::string("the data directory") : dir);
        }
    }
    std::fputs("Invalid file name...\n", stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "dkr7test: %s: %s\n", failed.c_str(), why.c_str());
    std::exit(1);
}

void deleteFile() {
    for (int i = 0; i < lineCount && i < kHelpLines; ++i) {
        delete[] lines[i];
        lines[i] = nullptr;
    }
    lineCount = 0;
}

TDemoWindow::TDemoWindow(const TRect& bounds, const char* aTitle)
    : TWindowInit(&TWindow::initFrame), TWindow(bounds, aTitle, kWindowNumber) {
    options |= ofTileable;
    makeInterior();
}

void TDemoWindow::makeInterior() {
    const InteriorParts p = makeInteriorParts(*this);
    insert(new TInterior(p.bounds, p.hScrollBar, p.vScrollBar));
}

void TDemoWindow::shutDown() {
    HelpFlag = 0;
    TWindow::shutDown();
}

TInterior::TInterior(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar)
    : TScroller(bounds, aHScrollBar, aVScrollBar) {
    growMode = gfGrowHiX | gfGrowHiY;
    options |= ofFramed;
    setLimit(kHelpLineChars + 1, kHelpLines);
}

void TInterior::draw() {
    const uchar colour = mapColor(1);
    for (int r = 0; r < size.y; ++r) {
        const int j = delta.y + r;
        TDrawBuffer b;
        const char* line = j >= 0 && j < lineCount && j < kHelpLines ? lines[j] : nullptr;
        moveTextRow(b, line, delta.x, size.x, colour);
        writeLine(0, r, size.x, 1, b);
    }
}
