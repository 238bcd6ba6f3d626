/*
 * Turns terminfo capabilities into ready-made tables, one string per attribute byte and one glyph
 * per CP866 byte, so that drawing a cell later needs no terminfo lookup. start() builds the tables
 * along with the colour mode and the closing string, and moves the tables into frame_, so it has
 * to run before anything is flushed. From then on frame_ composes the text and
 * TermSession::writeOut sends it, with the terminal size read from curses again for each frame.
 */
#include "platform/tv/backend/term_output.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <string>

#include "platform/text/cp866.h"
#include "platform/tv/backend/term_session.h"

namespace {

// A character the terminal shows in one cell: one column wide and, in a
// character set other than UTF-8, one the set has.
bool showsInUtf8(char32_t g) {
    // wcwidth gives 0 for combining characters, 2 for wide ones and -1 for unprintable ones; any
    // of these would shift the rest of the row.
    return wcwidth(wchar_t(g)) == 1;
}
bool showsInLocale(char32_t g) {
    if (wcwidth(wchar_t(g)) != 1) return false;
    char buf[MB_LEN_MAX];
    std::mbstate_t st{};
    return wcrtomb(buf, wchar_t(g), &st) != std::size_t(-1);
}

std::string inLocale(char32_t c) {
    char buf[MB_LEN_MAX];
    std::mbstate_t st{};
    const std::size_t n = wcrtomb(buf, wchar_t(c), &st);
    // The fallback keeps the glyph from being empty, which would pull later cells to the left.
    return n == std::size_t(-1) ? std::string("?") : std::string(buf, n);
}

bool flag(const char* name) {
    // tigetflag returns -1 for a name that is no boolean capability, so a plain truth test would
    // take that for set.
    return tigetflag(name) > 0;
}

// A colour capability with its parameter, or "" where the terminal has none.
std::string colour(const std::string& format, int n) {
    std::string s;
    if (!format.empty()) TermCaps::append(s, tiparm(format.c_str(), n));
    return s;
}

// setf and setb number the colours blue-green-red (as the DOS screen
// does), setaf and setab red-green-blue (as curses colours do).
int bgrOrder(int cursesColor) {
    // Bits 0 and 2 change places while green and bright stay: red 1 becomes 4, yellow 3 becomes 6,
    // bright red 9 becomes 12.
    return ((cursesColor & 1) << 2) | (cursesColor & 2) | ((cursesColor & 4) >> 2) |
           (cursesColor & 8);
}

int width() {
    return getmaxx(stdscr);
}
int height() {
    return getmaxy(stdscr);
}

}  // namespace

void TermOutput::start(bool utf8Terminal) {
    TermCaps caps;
    caps.cup = TermSession::capability("cup");
    caps.reset = TermSession::capability("sgr0");
    caps.clear = TermSession::capability("clear");
    caps.hide = TermSession::capability("civis");
    caps.show = TermSession::capability("cnorm");
    caps.block = TermSession::capability("cvvis");
    // With automatic margins and no deferred wrap, writing the bottom right cell scrolls the
    // screen.
    caps.lastCellScrolls = flag("am") && !flag("xenl");

    std::string fg = TermSession::capability("setaf"), bg = TermSession::capability("setab");
    bool ansi = !fg.empty() && !bg.empty();
    // Both strings are replaced together, because the one flag `ansi` decides the colour order for
    // foreground and background alike.
    if (!ansi) fg = TermSession::capability("setf"), bg = TermSession::capability("setb");
    const bool colours = !fg.empty() && !bg.empty();
    mode_ = termstyle::chooseColorMode(colours, tigetnum("colors"), tigetnum("pairs"));
    const std::string bold = TermSession::capability("bold"),
                      reverse = TermSession::capability("rev");
    for (int a = 0; a < 256; ++a) {
        const termstyle::CellStyle s = termstyle::styleFor(std::uint8_t(a), mode_);
        std::string& out = caps.attr[std::size_t(a)];
        if (s.bold) out += bold;
        if (s.reverse) out += reverse;
        // Bit 0 records bold and bit 1 reverse, since the attribute string only switches them on.
        caps.marks[std::size_t(a)] = std::uint8_t((s.bold ? 1 : 0) | (s.reverse ? 2 : 0));
        // A negative colour adds no string.
        if (s.fg >= 0) out += colour(fg, ansi ? s.fg : bgrOrder(s.fg));
        if (s.bg >= 0) out += colour(bg, ansi ? s.bg : bgrOrder(s.bg));
    }
    for (int b = 0; b < 256; ++b) {
        const char32_t g =
            termstyle::screenGlyph(std::uint8_t(b), utf8Terminal ? showsInUtf8 : showsInLocale);
        std::string& glyph = caps.glyph[std::size_t(b)];
        if (utf8Terminal)
            cp866::appendUtf8(glyph, g);
        else
            glyph = inLocale(g);
    }

    // Built before the move below, which may leave caps empty.
    finish_ = caps.reset + TermSession::capability("op") + caps.show;
    frame_.setCaps(std::move(caps));
}

void TermOutput::invalidate() {
    frame_.invalidate();
}

void TermOutput::repaintAfterStop() {
    TermSession::writeOut(frame_.repaint(width(), height()));
}

void TermOutput::flush(const TScreenCell* cells, int cols, int rows) {
    TermSession::writeOut(frame_.frame(cells, cols, rows, width(), height()));
}

void TermOutput::setCursor(int x, int y, bool visible, bool block) {
    frame_.setCursor(x, y, visible, block);
}

void TermOutput::finish() {
    const int bottom = std::max(0, height() - 1);
    std::string out = finish_;
    // The colours are reset first, as many terminals erase with the current background.
    TermCaps::append(out, tiparm(TermSession::capability("cup").c_str(), bottom, 0));
    // The status line goes where no other screen follows (no rmcup).
    out += TermSession::capability("el");
    TermSession::writeOut(out);
}
