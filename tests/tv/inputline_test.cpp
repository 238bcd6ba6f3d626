#include <cstring>

#include "tests/tv/tv_fixture.h"

class InputLineTest : public TvTest {
  protected:
    // A gray dialog at desktop (10, 5) with one input line of width w.
    TInputLine* makeLine(int aMaxLen, int w = 12) {
        dlg = new TDialog(TRect(10, 5, 50, 12), "D");
        line = new TInputLine(TRect(2, 2, 2 + w, 3), aMaxLen);
        dlg->insert(line);
        TProgram::deskTop->insert(dlg);
        pump();
        return line;
    }
    void type(const char* s) {
        display.pushText(s);
        pump();
    }
    std::string text() { return line->data; }
    // Screen row of the line: dialog (10,5) + desktop row 1 + line (2,2).
    std::string shown() { return row(8, 12, line->size.x); }
    TDialog* dlg = nullptr;
    TInputLine* line = nullptr;
};

TEST_F(InputLineTest, MaxLenCountsTheTerminator) {
    makeLine(5);
    EXPECT_EQ(line->maxLen, 4);
    EXPECT_EQ(line->dataSize(), 5);
    char src[] = "ABCDEFG";
    line->setData(src);
    EXPECT_EQ(text(), "ABCD");
    EXPECT_EQ(line->selStart, 0);
    EXPECT_EQ(line->selEnd, 4);
    EXPECT_EQ(line->curPos, 4);
    char out[8];
    std::memset(out, '#', sizeof out);
    line->getData(out);
    EXPECT_EQ(std::string(out, 5), std::string("ABCD\0", 5));
    EXPECT_EQ(out[5], '#');  // exactly dataSize() bytes written
    // A short source stops at its terminator.
    char shortSrc[] = "Z";
    line->setData(shortSrc);
    EXPECT_EQ(text(), "Z");
}

TEST_F(InputLineTest, TypingAtAndAroundMaxLen) {
    makeLine(5);
    type("abcdef");  // the fifth and sixth are dropped silently
    EXPECT_EQ(text(), "abcd");
    key(kbHome);
    type("z");  // full: nothing inserted in insert mode
    EXPECT_EQ(text(), "abcd");
    key(kbIns);  // overwrite
    EXPECT_TRUE(line->getState(sfCursorIns));
    type("z");
    EXPECT_EQ(text(), "zbcd");
    key(kbEnd);
    type("y");  // overwrite at the very end of a full line: nothing
    EXPECT_EQ(text(), "zbcd");
    key(kbIns);
    // After setData everything is selected: typing replaces it.
    char src[] = "1234";
    line->setData(src);
    type("9");
    EXPECT_EQ(text(), "9");
}

TEST_F(InputLineTest, EditingKeys) {
    makeLine(20);
    type("hello");
    key(kbLeft);
    key(kbLeft);
    key(kbBack);
    EXPECT_EQ(text(), "helo");
    EXPECT_EQ(line->curPos, 2);
    key(kbDel);
    EXPECT_EQ(text(), "heo");
    // Backspace ignores a selection (and clears it).
    char src[] = "abc";
    line->setData(src);
    key(kbBack);
    EXPECT_EQ(text(), "ab");
    EXPECT_EQ(line->selStart, line->selEnd);
    // Del removes a selection.
    line->setData(src);
    key(kbDel);
    EXPECT_EQ(text(), "");
    type("xyz");
    display.pushKey(0x1519);  // Ctrl-Y clears
    pump();
    EXPECT_EQ(text(), "");
    EXPECT_EQ(line->curPos, 0);
    // Ctrl-S moves left (WordStar), Ctrl-E is changed to Up and passed on.
    type("ab");
    display.pushKey(0x1F13);
    pump();
    EXPECT_EQ(line->curPos, 1);
    TEvent e = keyDownEvent(0x1205);
    line->handleEvent(e);
    EXPECT_EQ(e.what, evKeyDown);
    EXPECT_EQ(e.keyDown.keyCode, kbUp);
    // Shift+Right from position 1 with no selection anchors at 0.
    key(kbRight, kbLeftShift);
    EXPECT_EQ(line->selStart, 0);
    EXPECT_EQ(line->selEnd, 2);
}

TEST_F(InputLineTest, LongTextScrollsWithArrows) {
    makeLine(30, 8);  // 6 text columns
    type("0123456789");
    EXPECT_EQ(line->firstPos, 10 - 8 + 2);
    EXPECT_EQ(shown(),
              "\xE2\x97\x84"
              "456789 ");  // left arrow, text, cursor cell
    key(kbHome);
    EXPECT_EQ(line->firstPos, 0);
    EXPECT_EQ(shown(), " 012345\xE2\x96\xBA");
    EXPECT_EQ(display.attr(12 + 7, 8), 0x1A);  // arrow colour
    EXPECT_EQ(display.attr(12 + 1, 8), 0x1F);
    EXPECT_EQ(display.cursorX, 13);
}

TEST_F(InputLineTest, FocusSelectsAllAndLeavingResetsTheCursor) {
    makeLine(10);
    auto* other = new TInputLine(TRect(2, 4, 10, 5), 10);
    dlg->insert(other);  // takes the focus
    char src[] = "abc";
    line->setData(src);
    EXPECT_FALSE(line->getState(sfSelected));
    EXPECT_EQ(line->curPos, 3);  // setData selected all
    line->focus();
    pump();
    EXPECT_EQ(line->selEnd, 3);
    EXPECT_EQ(row(8, 13, 3), "abc");
    EXPECT_EQ(display.attr(13, 8), 0x2F);  // selected text
    key(kbTab);
    EXPECT_TRUE(other->getState(sfFocused));
    EXPECT_EQ(line->curPos, 0);
    EXPECT_EQ(line->selEnd, 0);
    // Keys are not handled by a line that is not selected.
    TEvent e = keyDownEvent(0x1E61);
    line->handleEvent(e);
    EXPECT_EQ(e.what, evKeyDown);
    EXPECT_EQ(text(), "abc");
}

TEST_F(InputLineTest, ClickPlacesTheCursor) {
    makeLine(20);
    type("abcdef");
    display.pushClick(12 + 3, 8);  // column 3 of the line: text position 2
    pump();
    EXPECT_EQ(line->curPos, 2);
    EXPECT_EQ(line->selStart, line->selEnd);
}
