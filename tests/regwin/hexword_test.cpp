// Hex word lines and the address cell: text forms, text to value, keys and
// mouse in and out of the edit mode, colours.
#include "regwin/hexword.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/commands.h"
#include "board/defines.h"
#include "platform/tv/backend/memory_display.h"
#include "regwin/adrcell.h"

namespace {

// Checks the hex word lines in two layers. The converters run on a bare line that belongs to no
// dialog, reading and writing its public buffers. Key, mouse and colour tests use the Lines
// fixture, which puts two lines in a dialog under a running application. There a first key outside
// an edit comes back as cmEditStart and waits in TProgram::pending. The test then plays the owner:
// it sets the global EditFlag, empties the line and fetches the key again, and the fourth digit
// produces cmEditDone.
struct FormCase {
    std::uint16_t value;
    const char* hex;
    const char* bin;
    const char* high;
    const char* low;
    const char* dec;
};

// The decimal column is filled for 1 to 15 and is four blanks otherwise, so 0x0000 and 0x0010 sit
// just outside both ends of that range. The binary columns carry a dot between groups of four and
// a trailing blank: 0x40D0 splits into "0100.0000 " and "1101.0000 ".
const FormCase kForms[] = {
    {0x0000, "0000:", "0000.0000.0000.0000 ", "0000.0000 ", "0000.0000 ", "    "},
    {0x40D0, "40D0:", "0100.0000.1101.0000 ", "0100.0000 ", "1101.0000 ", "    "},
    {0xFF00, "FF00:", "1111.1111.0000.0000 ", "1111.1111 ", "0000.0000 ", "    "},
    {0xFFFF, "FFFF:", "1111.1111.1111.1111 ", "1111.1111 ", "1111.1111 ", "    "},
    {0x0001, "0001:", "0000.0000.0000.0001 ", "0000.0000 ", "0000.0001 ", "   1"},
    {0x0007, "0007:", "0000.0000.0000.0111 ", "0000.0000 ", "0000.0111 ", "   7"},
    {0x0009, "0009:", "0000.0000.0000.1001 ", "0000.0000 ", "0000.1001 ", "   9"},
    {0x000A, "000A:", "0000.0000.0000.1010 ", "0000.0000 ", "0000.1010 ", "  10"},
    {0x000C, "000C:", "0000.0000.0000.1100 ", "0000.0000 ", "0000.1100 ", "  12"},
    {0x000F, "000F:", "0000.0000.0000.1111 ", "0000.0000 ", "0000.1111 ", "  15"},
    {0x0010, "0010:", "0000.0000.0001.0000 ", "0000.0000 ", "0001.0000 ", "    "},
    {0x8001, "8001:", "1000.0000.0000.0001 ", "1000.0000 ", "0000.0001 ", "    "},
};

// A screen and an application, so that lines can be drawn, focused and can
// put events back.
class Lines : public ::testing::Test {
  protected:
    // The order matters: the display must be set before the application starts up on it, and
    // deskTop exists only once the application does. The line under test is inserted last, and the
    // mouse test counts on it having the focus from the start.
    void SetUp() override {
        EditFlag = 0;
        TScreen::setDisplay(&display);
        app = new TApplication;
        dialog = new TDialog(TRect(0, 0, 40, 10), "t");
        other = new HexWordLine2(TRect(2, 4, 9, 5), 4);
        line = new HexWordLine2(TRect(2, 2, 9, 3), 4);
        dialog->insert(other);
        dialog->insert(line);
        TProgram::deskTop->insert(dialog);
    }
    // EditFlag and pending are global, so a test that stops at a failed ASSERT would otherwise
    // hand its edit mode or its unread key to the next one. The display is a member and outlives
    // this call, so the application can still use it while being deleted.
    void TearDown() override {
        EditFlag = 0;
        TProgram::pending.what = evNothing;
        delete app;
        TScreen::setDisplay(nullptr);
    }
    static TEvent key(ushort code) { return keyDownEvent(code); }
    // The position is in screen coordinates, so callers convert a point inside a view with
    // makeGlobal first.
    static TEvent mouseDown(TPoint where) {
        TEvent e;
        e.what = evMouseDown;
        e.mouse.where = where;
        e.mouse.buttons = mbLeftButton;
        return e;
    }
    std::string text() const { return line->data; }
    // Starts an edit as the register window does: flag on, line emptied.
    void startEdit() {
        EditFlag = 1;
        // setData receives a bare pointer without a length. Eight zero bytes cover the five
        // characters and the terminator of a line built with 4.
        char empty[8] = {};
        line->setData(empty);
    }

    MemoryDisplay display{80, 25};
    TApplication* app = nullptr;
    TDialog* dialog = nullptr;
    HexWordLine2* line = nullptr;
    HexWordLine2* other = nullptr;
};

}  // namespace

TEST(HexWordForms, EveryConverterOnEveryValue) {
    HexWordLine l(TRect(0, 0, 7, 1), 4);
    for (const FormCase& c : kForms) {
        SCOPED_TRACE(c.hex);
        // The converters share buffers: HexToStr and DecToStr both write StrData, and the two
        // half-word converters both write StrDataBinRMOD. Each text has to be compared before the
        // next call replaces it.
        l.Data = c.value;
        l.HexToStr();
        EXPECT_STREQ(l.StrData, c.hex);
        l.HexToStrBin();
        EXPECT_STREQ(l.StrDataBin, c.bin);
        l.HexToStrBinT();
        EXPECT_STREQ(l.StrDataBinRMOD, c.high);
        l.HexToStrBinB();
        EXPECT_STREQ(l.StrDataBinRMOD, c.low);
        l.DecToStr();
        EXPECT_STREQ(l.StrData, c.dec);
        EXPECT_EQ(l.Data, c.value) << "a converter changed the value";
    }
}

TEST(HexWordForms, TextToValue) {
    // Up to four characters count, aligned to the right: "ABC" becomes "0ABC" and "12345" loses
    // its 5. A character that is no upper-case hex digit keeps its place in the text but counts as
    // 0, so "1 2:" gives 0x1020 and "ab" gives 0.
    struct Case {
        const char* text;
        std::uint16_t value;
        const char* digits;
    } cases[] = {
        {"", 0x0000, "0000"},      {"FFFF", 0xFFFF, "FFFF"}, {"12345", 0x1234, "1234"},
        {"40D0:", 0x40D0, "40D0"}, {"ab", 0x0000, "00ab"},   {"ABC", 0x0ABC, "0ABC"},
        {"A", 0x000A, "000A"},     {"1 2:", 0x1020, "1 2:"}, {"0300:", 0x0300, "0300"},
    };
    HexWordLine l(TRect(0, 0, 7, 1), 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::strcpy(l.StrData, c.text);
        // A start value that no case expects shows that a result of 0 was really written.
        l.Data = 0x5555;
        l.StrToHex();
        EXPECT_EQ(l.Data, c.value);
        EXPECT_STREQ(l.StrData, c.digits);
    }
}

TEST(HexWordForms, MaximumLengthsHoldTheWholeTexts) {
    // 5, 20 and 11 characters: a register text with its colon, a 16-bit and
    // an 8-bit binary text.
    const struct {
        int l;
        int maxLen;
    } sizes[] = {{4, 5}, {19, 20}, {10, 11}};
    for (auto s : sizes) {
        HexWordLine3 l(TRect(0, 0, 30, 1), s.l);
        EXPECT_EQ(l.maxLen, s.maxLen) << "l = " << s.l;
        EXPECT_STREQ(l.data, "") << "a line starts empty";
        EXPECT_FALSE(l.getState(sfCursorVis));
    }
    // Sixteen digits, three dots and the trailing blank make 20 characters, exactly the limit for
    // 19. One less would cut the blank.
    HexWordLine3 word(TRect(0, 0, 30, 1), 19);
    word.Data = 0x40D0;
    word.HexToStrBin();
    word.setData(word.StrDataBin);
    EXPECT_STREQ(word.data, "0100.0000.1101.0000 ");
}

TEST_F(Lines, FirstKeyOfAnEditIsPutBackAndDeliveredOnce) {
    for (ushort k : {ushort('b'), ushort('7'), ushort('F'), kbDel, kbBack, kbLeft, kbRight}) {
        SCOPED_TRACE(k);
        EditFlag = 0;
        TEvent e = key(k);
        line->handleEvent(e);
        // An ASSERT, because the command field of the event is meaningful only when the event is a
        // command.
        ASSERT_EQ(e.what, evCommand);
        EXPECT_EQ(e.message.command, cmEditStart);
        EXPECT_EQ(text(), "") << "the text does not change yet";
        TEvent again;
        app->getEvent(again);
        ASSERT_EQ(again.what, evKeyDown);
        EXPECT_EQ(again.keyDown.keyCode, k);
        TEvent none;
        app->getEvent(none);
        EXPECT_EQ(none.what, evNothing) << "delivered a second time";
    }
}

TEST_F(Lines, RepeatedKeyBecomesTheFirstCharacterOfTheEdit) {
    TEvent e = key('b');
    line->handleEvent(e);
    ASSERT_EQ(e.message.command, cmEditStart);
    // This has to come between the command and the second delivery. With the flag still 0 the line
    // would put the key back again instead of inserting it.
    startEdit();
    TEvent again;
    app->getEvent(again);
    line->handleEvent(again);
    EXPECT_EQ(text(), "B");
}

TEST_F(Lines, OtherKeysOutsideAnEditGoOnUntouched) {
    for (ushort k :
         {ushort('g'), ushort('z'), kbTab, kbHome, kbEnd, kbEnter, kbEsc, kbIns, kbF3, kbAltX}) {
        SCOPED_TRACE(k);
        // These keys neither start an edit nor get used up, so the views around the line can still
        // act on them, for example on Tab.
        TEvent e = key(k);
        line->handleEvent(e);
        EXPECT_EQ(e.what, evKeyDown);
        EXPECT_EQ(e.keyDown.keyCode, k);
        EXPECT_EQ(TProgram::pending.what, evNothing);
        EXPECT_EQ(text(), "");
    }
}

TEST_F(Lines, FourthDigitEndsTheEdit) {
    startEdit();
    // The lower-case d checks the conversion too, since the finished text must read "40D0".
    const ushort digits[] = {'4', '0', 'd', '0'};
    for (int i = 0; i < 4; ++i) {
        TEvent e = key(digits[i]);
        line->handleEvent(e);
        if (i < 3) {
            EXPECT_EQ(e.what, evNothing) << "digit " << i;
        } else {
            ASSERT_EQ(e.what, evCommand);
            EXPECT_EQ(e.message.command, cmEditDone);
        }
    }
    EXPECT_EQ(text(), "40D0");
    // StrToHex reads StrData, so the finished digits must be there as well as in the visible text.
    EXPECT_STREQ(line->StrData, "40D0");
}

TEST_F(Lines, DuringAnEditOnlyHexDigitsAndEditingKeysAct) {
    startEdit();
    TEvent e = key('1');
    line->handleEvent(e);
    e = key('2');
    line->handleEvent(e);
    for (ushort k : {ushort('g'), ushort('z'), ushort(':'), kbTab, kbHome, kbEnd, kbIns, kbEnter,
                     kbEsc, kbUp}) {
        SCOPED_TRACE(k);
        e = key(k);
        line->handleEvent(e);
        EXPECT_EQ(e.what, evNothing) << "the key went on";
        EXPECT_EQ(text(), "12");
    }
    // The cursor stands behind "12". Left moves it between the digits, Backspace removes the 1
    // before it, and Del then removes the 2 after it.
    e = key(kbLeft);
    line->handleEvent(e);
    e = key(kbBack);
    line->handleEvent(e);
    EXPECT_EQ(text(), "2");
    e = key(kbDel);
    line->handleEvent(e);
    EXPECT_EQ(text(), "");
}

TEST_F(Lines, MouseFocusesOutsideAnEditOnly) {
    ASSERT_TRUE(line->getState(sfFocused));
    const TPoint onOther = other->makeGlobal(TPoint{2, 0});
    EditFlag = 1;
    TEvent e = mouseDown(onOther);
    other->handleEvent(e);
    EXPECT_EQ(e.what, evMouseDown) << "ignored during an edit";
    EXPECT_FALSE(other->getState(sfFocused));
    EditFlag = 0;
    e = mouseDown(onOther);
    other->handleEvent(e);
    EXPECT_EQ(e.what, evNothing);
    EXPECT_TRUE(other->getState(sfFocused));
}

TEST_F(Lines, DisplayOnlyLineIgnoresEverything) {
    HexWordLine3* ro = new HexWordLine3(TRect(2, 6, 9, 7), 4);
    dialog->insert(ro);
    // Focus is set after the insert, so if the new line had it at the end, the events below would
    // be the cause.
    line->focus();
    for (TEvent e : {mouseDown(ro->makeGlobal(TPoint{2, 0})), key('5'), key(kbDel)}) {
        // handleEvent takes the event by reference and may change it, so the type is saved for
        // comparison.
        const ushort what = e.what;
        ro->handleEvent(e);
        EXPECT_EQ(e.what, what);
    }
    EXPECT_FALSE(ro->getState(sfFocused));
    EXPECT_EQ(TProgram::pending.what, evNothing);
    EXPECT_STREQ(ro->data, "");
}

TEST_F(Lines, FocusedRegisterLineUsesTheErrorAttribute) {
    HexWordLine3* ro = new HexWordLine3(TRect(2, 6, 9, 7), 4);
    HexWordLine* plain = new HexWordLine(TRect(2, 7, 9, 8), 4);
    dialog->insert(ro);
    dialog->insert(plain);
    // Turbo Vision input lines draw with colour 2 while focused, so a focused editable line stands
    // out through this entry alone. The other expectations go through the dialog's mapColor and so
    // hold for whatever palette the dialog has.
    EXPECT_EQ(line->mapColor(2), 0xCF);
    EXPECT_EQ(line->mapColor(1), dialog->mapColor(0x07));
    EXPECT_EQ(line->mapColor(3), dialog->mapColor(0x07));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(ro->mapColor(uchar(i)), dialog->mapColor(0x07));
    EXPECT_EQ(plain->mapColor(1), dialog->mapColor(0x15));
    EXPECT_EQ(plain->mapColor(2), dialog->mapColor(0x13));
    EXPECT_EQ(plain->mapColor(3), dialog->mapColor(0x12));
    // Comparing addresses shows that two lines share one palette object and not merely equal
    // contents.
    EXPECT_EQ(&line->getPalette(), &other->getPalette()) << "one palette per class";
    EXPECT_EQ(line->getPalette().length(), 3);
}

TEST_F(Lines, AddressCellShowsAndIgnoresClicks) {
    AdrCell* cell = new AdrCell(TRect(2, 8, 9, 9));
    dialog->insert(cell);
    line->focus();
    EXPECT_EQ(cell->maxLen, 5);
    EXPECT_FALSE(cell->getState(sfCursorVis));
    const struct {
        unsigned v;
        const char* text;
    } cases[] = {{0xFFFF, "FFFF:"}, {0x000A, "000A:"}, {0x40D0, "40D0:"}, {0, "0000:"}};
    for (auto c : cases) {
        cell->ShowAdr(c.v);
        EXPECT_STREQ(cell->data, c.text);
    }
    TEvent e = mouseDown(cell->makeGlobal(TPoint{3, 0}));
    cell->handleEvent(e);
    // The cell uses up the click without taking the focus, unlike the display-only line, which
    // leaves the event as it was. The text checked below is that of the last value shown, 0.
    EXPECT_EQ(e.what, evNothing);
    EXPECT_FALSE(cell->getState(sfFocused));
    EXPECT_STREQ(cell->data, "0000:");
}
