#include "platform/tv/backend/term_output.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>

namespace {

// A character the terminal shows in one cell: one column wide and, in a
// character set other than UTF-8, one the set has.
bool showsInUtf8(char32_t g) {
    return wcwidth(wchar_t(g)) == 1;
}
bool showsInLocale(char32_t g) {
    if (wcwidth(wchar_t(g)) != 1) return false;
    char buf[MB_LEN_MAX];
    std::mbstate_t st{};
    return wcrtomb(buf, wchar_t(g), &st) != std::size_t(-1);
}

int writeByte(int c) {
    char ch = char(c);
    while (::write(1, &ch, 1) < 0 && errno == EINTR) {
    }
    return c;
}

}  // namespace

void TermOutput::start(bool utf8) {
    if (has_colors()) start_color();
    mode_ = termstyle::chooseColorMode(has_colors(), COLORS, COLOR_PAIRS);
    std::memset(pairOf_, 0, sizeof pairOf_);
    nextPair_ = 1;
    cursorMode_ = 0;
    buildGlyphs(utf8);
    repaint_ = true;
}

void TermOutput::buildGlyphs(bool utf8) {
    for (int b = 0; b < 256; ++b)
        glyph_[b] =
            wchar_t(termstyle::screenGlyph(std::uint8_t(b), utf8 ? showsInUtf8 : showsInLocale));
}

unsigned TermOutput::pairAttrs(std::uint8_t attr, short& pair) {
    termstyle::CellStyle s = termstyle::styleFor(attr, mode_);
    attr_t a = A_NORMAL;
    if (s.bold) a |= A_BOLD;
    if (s.reverse) a |= A_REVERSE;
    pair = 0;
    if (s.fg >= 0 && s.bg >= 0) {
        int key = (s.fg & 15) * 16 + (s.bg & 15);
        if (pairOf_[key] == 0 && nextPair_ < COLOR_PAIRS && nextPair_ < 32767) {
            if (init_pair(nextPair_, short(s.fg), short(s.bg)) == OK) pairOf_[key] = nextPair_++;
        }
        pair = pairOf_[key];  // 0 (the terminal's default) when pairs ran out
    }
    return unsigned(a);
}

void TermOutput::putCell(int x, int y, TScreenCell c) {
    short pair;
    attr_t a = pairAttrs(c.attr, pair);
    wchar_t w[2] = {glyph_[c.ch], 0};
    cchar_t cc;
    setcchar(&cc, w, a, pair, nullptr);
    // The bottom-right cell reports an error (the cursor cannot advance)
    // but is written all the same.
    mvwadd_wch(stdscr, y, x, &cc);
}

void TermOutput::invalidate() {
    repaint_ = true;
    clearok(curscr, TRUE);
}

// The terminal shows something else after a stop: repaint it all, with
// ncurses' idea of the current attributes and cursor put right first.
void TermOutput::repaintAfterStop() {
    vid_puts(A_NORMAL, 0, nullptr, writeByte);
    // The stop showed the cursor behind ncurses' back.
    curs_set(0);
    curs_set(1);
    cursorMode_ = 1;
    applied_ = Cursor{-1, -1, false, false};
    applyCursor();
    clearok(curscr, TRUE);
    wrefresh(stdscr);
}

void TermOutput::flush(const TScreenCell* cells, int cols, int rows) {
    if (cells == nullptr || cols <= 0 || rows <= 0) return;
    int w = getmaxx(stdscr), h = getmaxy(stdscr);
    std::size_t count = std::size_t(cols) * std::size_t(rows);
    bool full = repaint_ || cols != shownCols_ || rows != shownRows_ || shown_.size() != count;
    bool changed = full;
    if (full) {
        werase(stdscr);
        shown_.assign(cells, cells + count);
        shownCols_ = cols;
        shownRows_ = rows;
        repaint_ = false;
    }
    int vw = std::min(cols, w), vh = std::min(rows, h);
    for (int y = 0; y < vh; ++y) {
        const TScreenCell* row = cells + std::size_t(y) * std::size_t(cols);
        TScreenCell* old = shown_.data() + std::size_t(y) * std::size_t(cols);
        for (int x = 0; x < vw; ++x) {
            if (!full && row[x] == old[x]) continue;
            putCell(x, y, row[x]);
            old[x] = row[x];
            changed = true;
        }
    }
    if (!full) {
        // Cells outside the terminal are kept so a later repaint is right.
        for (int y = 0; y < rows; ++y)
            for (int x = (y < vh ? vw : 0); x < cols; ++x) {
                std::size_t i = std::size_t(y) * std::size_t(cols) + std::size_t(x);
                shown_[i] = cells[i];
            }
    }
    if (!changed && want_ == applied_) return;  // nothing at all goes out
    applyCursor();
    wrefresh(stdscr);
}

void TermOutput::applyCursor() {
    int mode = want_.visible ? (want_.block ? 2 : 1) : 0;
    if (mode != cursorMode_) {
        if (curs_set(mode) == ERR && mode == 2) curs_set(1);
        cursorMode_ = mode;
    }
    if (want_.visible) {
        int w = getmaxx(stdscr), h = getmaxy(stdscr);
        int x = std::clamp(want_.x, 0, std::max(0, w - 1));
        int y = std::clamp(want_.y, 0, std::max(0, h - 1));
        leaveok(stdscr, FALSE);
        wmove(stdscr, y, x);
    } else {
        leaveok(stdscr, TRUE);
    }
    applied_ = want_;
}

void TermOutput::setCursor(int x, int y, bool visible, bool block) {
    want_ = Cursor{x, y, visible, block};
    if (!visible) want_.x = want_.y = 0, want_.block = false;
    if (want_ == applied_) return;
    bool moved =
        want_.visible && (want_.x != applied_.x || want_.y != applied_.y || !applied_.visible);
    applyCursor();
    if (moved) wrefresh(stdscr);
}
