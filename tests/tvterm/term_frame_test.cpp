// The bytes of a frame: only what changed, one cursor address a run, the
// attribute only where it changes, and the cursor with the cells.
#include "platform/tv/backend/term_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An ANSI terminal of its own shorthand, so the bytes read easily: "@r,c"
// places the cursor, "R" resets, "C" clears, "B"/"V" bold/reverse, "aN"
// sets attribute N, "H"/"S"/"K" hide, show and block the cursor.
TermCaps caps(bool lastCellScrolls = false) {
    TermCaps c;
    // Moved in, not assigned from a literal: GCC 12 at -O3 sees a false
    // overlap in the latter (-Wrestrict).
    c.cup = std::string("@%p1%d,%p2%d");
    c.reset = std::string("R");
    c.clear = std::string("C");
    c.hide = std::string("H");
    c.show = std::string("S");
    c.block = std::string("K");
    for (int a = 0; a < 256; ++a) {
        c.marks[std::size_t(a)] = (a & 0x08) ? 1 : 0;  // bright: bold
        c.attr[std::size_t(a)] = std::string((a & 0x08) ? "B" : "") + "a" + std::to_string(a);
    }
    for (int b = 0; b < 256; ++b)
        c.glyph[std::size_t(b)] = std::string(1, char(b < 0x20 || b > 0x7E ? '?' : b));
    c.lastCellScrolls = lastCellScrolls;
    return c;
}

struct Screen {
    int cols, rows;
    std::vector<TScreenCell> cells;
    Screen(int c, int r) : cols(c), rows(r), cells(std::size_t(c) * std::size_t(r)) {}
    void put(int x, int y, const std::string& text, std::uint8_t attr = 0x07) {
        for (std::size_t i = 0; i < text.size(); ++i)
            cells[std::size_t(y * cols + x) + i] = {std::uint8_t(text[i]), attr};
    }
};

class Frame : public ::testing::Test {
  protected:
    void SetUp() override { f.setCaps(caps()); }
    std::string show(const Screen& s, int w = -1, int h = -1) {
        return f.frame(s.cells.data(), s.cols, s.rows, w < 0 ? s.cols : w, h < 0 ? s.rows : h);
    }
    TermFrame f;
};

TEST_F(Frame, TheFirstFrameClearsAndWritesEveryCellThenOnlyChanges) {
    Screen s(4, 2);
    s.put(0, 0, "ab");
    EXPECT_EQ(show(s), "RC@0,0a7ab  @1,0    H");
    EXPECT_EQ(show(s), "");  // nothing changed: nothing goes out
    s.put(2, 1, "x");
    EXPECT_EQ(show(s), "@1,2x");  // the attribute is the one in force
    s.put(3, 1, "y", 0x1E);
    EXPECT_EQ(show(s), "Ba30y");  // right after the x: no address
}

// A few unchanged cells between two changes are written again when that is
// shorter than a cursor address: a changed text stays one piece.
TEST_F(Frame, ShortGapsAreWrittenThroughLongOnesAddressed) {
    Screen s(30, 1);
    show(s);
    s.put(0, 0, "Found");
    s.put(6, 0, "device");  // one blank between, unchanged
    s.put(25, 0, "z");
    EXPECT_EQ(show(s), "@0,0Found device@0,25z");
}

TEST_F(Frame, OnlyTurningBoldOffNeedsTheReset) {
    Screen s(3, 1);
    show(s);
    s.put(0, 0, "a", 0x0F);
    s.put(1, 0, "b", 0x0E);
    s.put(2, 0, "c", 0x07);
    EXPECT_EQ(show(s), "@0,0Ba15aBa14bRa7c");
}

// The cursor goes out in the same frame as the cells, placed again after
// them, and its mode only when it changes.
TEST_F(Frame, TheCursorGoesWithTheCells) {
    Screen s(5, 2);
    show(s);
    f.setCursor(1, 1, true, false);
    EXPECT_EQ(show(s), "S@1,1");
    s.put(0, 0, "q");
    EXPECT_EQ(show(s), "@0,0q@1,1");
    f.setCursor(3, 0, true, true);
    EXPECT_EQ(show(s), "K@0,3");
    f.setCursor(3, 0, false, false);
    EXPECT_EQ(show(s), "H");
    s.put(4, 1, "w");
    EXPECT_EQ(show(s), "@1,4w");     // hidden: not placed again
    f.setCursor(9, 9, true, false);  // outside: the nearest cell
    EXPECT_EQ(show(s), "S@1,4");
}

TEST_F(Frame, AScrollingLastCellIsLeftAlone) {
    f.setCaps(caps(true));
    Screen s(2, 2);
    s.put(0, 0, "abcd");
    EXPECT_EQ(show(s), "RC@0,0a7ab@1,0cH");
}

// A terminal smaller than the screen shows its part; the rest is kept and
// shown once it grows.  A repaint writes all of it again.
TEST_F(Frame, CellsOutsideTheTerminalAreKeptForItsGrowth) {
    Screen s(3, 2);
    s.put(0, 0, "abc");
    s.put(0, 1, "def");
    EXPECT_EQ(show(s, 2, 1), "RC@0,0a7abH");
    f.invalidate();
    EXPECT_EQ(show(s, 3, 2), "RC@0,0a7abc@1,0defH");
    EXPECT_EQ(f.repaint(3, 2), "RC@0,0a7abc@1,0defH");
}

TEST(TermCaps, PaddingMarksAreDropped) {
    std::string out;
    TermCaps::append(out, "\033[H\033[J$<50>x$<2/>");
    EXPECT_EQ(out, "\033[H\033[Jx");
    TermCaps::append(out, nullptr);
    EXPECT_EQ(out, "\033[H\033[Jx");
}

}  // namespace
