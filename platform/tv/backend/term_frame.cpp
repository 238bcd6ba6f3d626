#include "platform/tv/backend/term_frame.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include <algorithm>
#include <cstring>
#include <utility>

// Rows are compared whole: a cell is its two bytes, no padding.
static_assert(sizeof(TScreenCell) == 2);

namespace {
constexpr std::size_t kCachedAddresses = 65536;
}  // namespace

void TermCaps::append(std::string& out, const char* s) {
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
    for (; *s; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            if (const char* end = std::strchr(s, '>')) {
                s = end;
                continue;
            }
        }
        out += *s;
    }
}

void TermFrame::setCaps(TermCaps caps) {
    caps_ = std::move(caps);
    addresses_.assign(addresses_.size(), std::string());
    invalidate();
}

void TermFrame::invalidate() {
    repaint_ = true;
    penX_ = penY_ = penAttr_ = mode_ = -1;
    placed_ = Cursor{-1, -1, false, false};
}

void TermFrame::setCursor(int x, int y, bool visible, bool block) {
    want_ = Cursor{x, y, visible, block};
    if (!visible) want_.x = want_.y = 0, want_.block = false;
}

void TermFrame::moveTo(int x, int y) {
    if (x == penX_ && y == penY_) return;
    // tiparm keeps its result in a buffer of its own: taken at once.
    const std::size_t i = std::size_t(y) * std::size_t(width_) + std::size_t(x);
    if (i < addresses_.size()) {
        std::string& address = addresses_[i];
        if (address.empty()) TermCaps::append(address, tiparm(caps_.cup.c_str(), y, x));
        out_ += address;
    } else {
        TermCaps::append(out_, tiparm(caps_.cup.c_str(), y, x));
    }
    penX_ = x;
    penY_ = y;
}

bool TermFrame::needsReset(int attr) const {
    if (penAttr_ == kAfterReset) return false;
    return penAttr_ < 0 || (caps_.marks[std::size_t(penAttr_)] & ~caps_.marks[std::size_t(attr)]);
}

std::size_t TermFrame::attrCost(int attr) const {
    if (attr == penAttr_) return 0;
    return (needsReset(attr) ? caps_.reset.size() : 0) + caps_.attr[std::size_t(attr)].size();
}

void TermFrame::setAttr(int attr) {
    if (attr == penAttr_) return;
    if (needsReset(attr)) out_ += caps_.reset;
    out_ += caps_.attr[std::size_t(attr)];
    penAttr_ = attr;
}

void TermFrame::putCell(int x, int y, TScreenCell c, int width) {
    moveTo(x, y);
    setAttr(c.attr);
    out_ += caps_.glyph[c.ch];
    // After the last column the terminal's cursor waits to wrap: where it
    // is then differs from terminal to terminal.
    if (++penX_ >= width) penX_ = penY_ = -1;
}

void TermFrame::putCursor(int width, int height, bool moved) {
    const int mode = want_.visible ? (want_.block ? 2 : 1) : 0;
    if (mode != mode_) {
        const std::string& s = mode == 0                           ? caps_.hide
                               : mode == 2 && !caps_.block.empty() ? caps_.block
                                                                   : caps_.show;
        out_ += s;
        mode_ = mode;
    }
    // Writing cells moves the terminal's cursor: it is placed again.
    if (want_.visible && (moved || !(want_ == placed_)))
        moveTo(std::clamp(want_.x, 0, std::max(0, width - 1)),
               std::clamp(want_.y, 0, std::max(0, height - 1)));
    placed_ = want_;
}

const std::string& TermFrame::frame(const TScreenCell* cells, int cols, int rows, int width,
                                    int height) {
    out_.clear();
    if (cells == nullptr || cols <= 0 || rows <= 0 || width <= 0 || height <= 0) return out_;
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        // Up to a terminal of 64k cells (a huge one makes them each time).
        const std::size_t cells = std::size_t(width) * std::size_t(height);
        addresses_.assign(cells <= kCachedAddresses ? cells : 0, std::string());
    }
    const std::size_t count = std::size_t(cols) * std::size_t(rows);
    const bool full =
        repaint_ || cols != shownCols_ || rows != shownRows_ || shown_.size() != count;
    if (full) {
        out_ += caps_.reset;
        out_ += caps_.clear;
        penX_ = penY_ = -1;
        penAttr_ = kAfterReset;
        shown_.assign(cells, cells + count);
        shownCols_ = cols;
        shownRows_ = rows;
        repaint_ = false;
    }
    const std::size_t before = out_.size();
    const int vw = std::min(cols, width), vh = std::min(rows, height);
    for (int y = 0; y < vh; ++y)
        putRow(cells + std::size_t(y) * std::size_t(cols),
               shown_.data() + std::size_t(y) * std::size_t(cols), y, vw, full, width, height);
    if (!full) {
        // Cells outside the terminal are kept so a later repaint is right.
        for (int y = 0; y < rows; ++y)
            for (int x = (y < vh ? vw : 0); x < cols; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(cols) + std::size_t(x);
                shown_[i] = cells[i];
            }
    }
    putCursor(width, height, full || out_.size() != before);
    return out_;
}

// The changed cells of a row.  A few unchanged ones between two changed
// ones are written again where that is shorter than placing the cursor
// anew: a text that changed stays one piece in the output.
void TermFrame::putRow(const TScreenCell* row, TScreenCell* old, int y, int count, bool full,
                       int width, int height) {
    constexpr std::size_t kAddressBytes = 8;  // about what a cursor address takes
    // Most rows of most frames did not change at all.
    if (!full && std::memcmp(row, old, std::size_t(count) * sizeof *row) == 0) return;
    for (int x = 0; x < count; ++x) {
        if (!full && row[x] == old[x]) continue;
        old[x] = row[x];
        if (caps_.lastCellScrolls && y == height - 1 && x == width - 1) continue;
        if (penY_ == y && penX_ >= 0 && penX_ < x) {
            std::size_t cost = 0;
            const int saveAttr = penAttr_;
            for (int g = penX_; g < x && cost <= kAddressBytes; ++g) {
                cost += attrCost(row[g].attr) + caps_.glyph[row[g].ch].size();
                penAttr_ = row[g].attr;
            }
            penAttr_ = saveAttr;
            if (cost <= kAddressBytes)
                for (int g = penX_; g < x; ++g)
                    putCell(g, y, row[g], width);
        }
        putCell(x, y, row[x], width);
    }
}

const std::string& TermFrame::repaint(int width, int height) {
    const std::vector<TScreenCell> cells = shown_;
    invalidate();
    return frame(cells.data(), shownCols_, shownRows_, width, height);
}
