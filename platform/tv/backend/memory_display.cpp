/*
 * Plays a display in memory: scripted input waits in a queue, and what the program shows lands in
 * a grid of cells. Pushed events leave through getEvent in the order they went in, and flush
 * replaces the whole grid, which the text and attribute readers then look up through at(). A
 * resize blanks the grid and raises a flag for takeResize; frames of the old size are dropped
 * until the program flushes at the new one.
 */
#include "platform/tv/backend/memory_display.h"

#include <cstdio>
#include <stdexcept>

#include "platform/text/cp866.h"
#include "platform/tv/keymap.h"

namespace {
// Scan codes of the letters and digits of a PC keyboard (Latin layout): the
// unshifted character of a key, an upper-case letter as its lower case.
uchar scanOf(uchar c) {
    uchar l = uchar(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return l < 0x80 ? keymap::scanOfAscii(l, false) : 0;
}
}  // namespace

MemoryDisplay::MemoryDisplay(int cols, int rows)
    : cols_(cols), rows_(rows), cells_(std::size_t(cols) * std::size_t(rows)) {}

void MemoryDisplay::flush(const TScreenCell* cells, int cols, int rows) {
    ++flushCount;
    if (cols != cols_ || rows != rows_) return;  // a stale size: ignore
    cells_.assign(cells, cells + std::size_t(cols) * std::size_t(rows));
}

void MemoryDisplay::setCursor(int x, int y, bool visible, bool block) {
    cursorX = x, cursorY = y, cursorVisible = visible, cursorBlock = block;
}

bool MemoryDisplay::getEvent(TEvent& event, int timeoutMs) {
    // Only a call that may wait runs the hook, so a poll with timeout 0 never does. The queue is
    // tested again below because the hook may have pushed events.
    if (events_.empty() && onEmpty && timeoutMs > 0) {
        auto f = onEmpty;  // may replace itself
        f();
    }
    if (events_.empty()) {
        ++waits;
        // With a limit of 3, the third empty call in a row throws, which ends a loop that would
        // wait forever. Any delivered event restarts the count, and a limit of 0 turns this off.
        if (starveLimit > 0 && ++starved_ >= starveLimit) {
            starved_ = 0;
            throw std::runtime_error("memory display: scripted events ran out");
        }
        return false;
    }
    starved_ = 0;
    event = events_.front();
    events_.pop_front();
    return true;
}

bool MemoryDisplay::keyPending() {
    for (const TEvent& e : events_)
        if (e.what == evKeyDown) return true;
    return false;
}

// Reading clears the flag, so several resizes before one call are reported once.
bool MemoryDisplay::takeResize() {
    bool r = resized_;
    resized_ = false;
    return r;
}

void MemoryDisplay::pushEvent(const TEvent& e) {
    events_.push_back(e);
}

void MemoryDisplay::pushKey(ushort keyCode, ushort shift) {
    events_.push_back(keyDownEvent(keyCode, shift));
}

void MemoryDisplay::pushText(const std::string& cp866) {
    for (char ch : cp866) {
        auto c = uchar(ch);
        // The scan code fills the high byte and the character the low one; a character from 0x80
        // up has scan code 0.
        pushKey(ushort(scanOf(c) << 8 | c));
    }
}

void MemoryDisplay::pushMouse(ushort what, int x, int y, uchar buttons, bool doubleClick) {
    TEvent e;
    e.what = what;
    e.mouse.where = {x, y};
    e.mouse.buttons = what == evMouseUp ? 0 : buttons;
    e.mouse.doubleClick = doubleClick;
    events_.push_back(e);
}

void MemoryDisplay::pushClick(int x, int y) {
    pushMouse(evMouseDown, x, y);
    pushMouse(evMouseUp, x, y);
}

void MemoryDisplay::resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    cells_.assign(std::size_t(cols) * std::size_t(rows), TScreenCell{});
    resized_ = true;
}

const TScreenCell& MemoryDisplay::at(int x, int y) const {
    static const TScreenCell outside{};
    if (x < 0 || y < 0 || x >= cols_ || y >= rows_) return outside;
    return cells_[std::size_t(y) * std::size_t(cols_) + std::size_t(x)];
}

std::string MemoryDisplay::rowText(int y, int x, int w) const {
    // A negative width means up to the right edge.
    if (w < 0) w = cols_ - x;
    std::string s;
    for (int i = x; i < x + w; ++i)
        cp866::appendUtf8(s, cp866::glyph(at(i, y).ch));
    return s;
}

std::string MemoryDisplay::screenText() const {
    std::string s;
    for (int y = 0; y < rows_; ++y) {
        if (y) s += '\n';
        s += rowText(y);
    }
    return s;
}

std::string MemoryDisplay::rowAttrs(int y, int x, int w) const {
    if (w < 0) w = cols_ - x;
    std::string s;
    char buf[4];
    for (int i = x; i < x + w; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", at(i, y).attr);
        if (i > x) s += ' ';
        s += buf;
    }
    return s;
}
