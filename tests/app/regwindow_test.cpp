// The register windows in the running program: the edit cycle of the active
// window checked against the ports the simulated board saw, the periodic
// refresh, and the passive window.
#include <gtest/gtest.h>

#include <string>

#include "board/commands.h"
#include "board/defines.h"
#include "harness.h"
#include "one_board.h"
#include "regwin/regwin.h"
#include "regwin/regwinp.h"

namespace {

// One board at 0x300 with its loopback plug; the two start-up boxes are
// answered, the script goes on from the register windows.
class Windows : public OneBoardTest {
  protected:
    Windows() { startUp(); }
    // The text of a register line in the active window (screen columns of
    // the text: window left 26 + line left 10 + 1).
    std::string activeText(int windowRow) const { return r.row(windowRow + 1, 37, 5); }
    std::string passiveText(int windowRow, int col, int w) const {
        return r.row(windowRow + 13, 11 + col, w);
    }
    void snapshot(std::string& out, int windowRow) {
        r.display.then([this, &out, windowRow] { out = activeText(windowRow); });
    }
};

}  // namespace

TEST_F(Windows, FourDigitsWriteWithoutEnterAndTheColonReturnsWithTheRefresh) {
    std::string typed, refreshed, passiveBefore, passiveAfter;
    std::size_t writesAfterThird = 0;
    r.display.text("40d");
    r.display.then([&] { writesAfterThird = r.writesTo(0x300).size(); });
    r.display.key('0');
    snapshot(typed, 1);
    r.display.then([&] { passiveBefore = passiveText(2, 7, 19); });
    r.display.idle(60);
    snapshot(refreshed, 1);
    r.display.then([&] { passiveAfter = passiveText(2, 7, 19); });
    quitAndRun();

    EXPECT_EQ(writesAfterThird, 0u);
    EXPECT_EQ(r.writesTo(0x300), std::vector<std::string>{"out 0x0300 0x40D0"});
    EXPECT_EQ(RDOK, 0x40D0);
    EXPECT_EQ(r.board().outK(), 0x40D0);
    EXPECT_EQ(typed, "40D0 ");
    EXPECT_EQ(refreshed, "40D0:");
    EXPECT_EQ(passiveBefore, "0000.0000.0000.0000") << "the passive window waits for the refresh";
    EXPECT_EQ(passiveAfter, "0100.0000.1101.0000");
    EXPECT_EQ(RDIK, 0x40D0) << "the loopback plug brings the output back on the inputs";
}

TEST_F(Windows, EnterEndsAShortEditAndBackspaceFirstWritesZero) {
    std::string rdot;
    r.display.key(kbDown);
    r.display.key('A');
    r.display.key(kbEnter);
    snapshot(rdot, 3);
    r.display.key(kbUp);
    r.display.key(kbBack);
    r.display.key(kbEnter);
    quitAndRun();
    EXPECT_EQ(rdot, "000A ");
    EXPECT_EQ(r.writesTo(0x300),
              (std::vector<std::string>{"out 0x0302 0x000A", "out 0x0300 0x0000"}));
    EXPECT_EQ(RDOT, 0x000A);
    EXPECT_EQ(RDOK, 0x0000);
}

TEST_F(Windows, EscRestoresTheTextAndWritesNothing) {
    std::string during, after;
    std::uint16_t shadow = 0;
    r.display.text("12");
    r.display.then([&] {
        during = activeText(1);
        shadow = RDOK;
    });
    r.display.key(kbEsc);
    snapshot(after, 1);
    quitAndRun();
    EXPECT_EQ(during, "12   ");
    EXPECT_EQ(after, "0000:");
    EXPECT_EQ(shadow, 0);
    EXPECT_EQ(RDOK, 0);
    EXPECT_TRUE(r.writesTo(0x300).empty());
}

TEST_F(Windows, MaskIsNotWrittenWhileInterruptsAreOff) {
    std::string line;
    r.display.key(kbDown);
    r.display.key(kbDown);
    r.display.key(kbDown);
    r.display.text("1234");
    snapshot(line, 7);
    quitAndRun();
    EXPECT_EQ(line, "0000:");
    EXPECT_EQ(RM, 0);
    EXPECT_TRUE(r.writesTo(0x300).empty());
}

TEST_F(Windows, MaskIsWrittenWhileInterruptsAreOn) {
    r.display.then([] { Device.IrqMode = 0; });
    r.display.key(kbDown);
    r.display.key(kbDown);
    r.display.key(kbDown);
    r.display.text("8");
    r.display.key(kbEnter);
    r.display.then([] { Device.IrqMode = 1; });  // nothing to release at the end
    quitAndRun();
    EXPECT_EQ(r.writesTo(0x300), std::vector<std::string>{"out 0x0306 0x0008"});
    EXPECT_EQ(RM, 0x0008);
    EXPECT_EQ(r.board().mask(), 0x0008);
}

TEST_F(Windows, UpAndDownWalkTheWritableLinesAndStopAtTheEnds) {
    // Up on RDOK stays on RDOK; Down four times ends on RM; each line then
    // takes one digit so the writes show where the focus was.
    r.display.key(kbUp);
    r.display.text("1");
    r.display.key(kbEnter);
    for (int i = 0; i < 5; ++i)
        r.display.key(kbDown);
    r.display.then([] { Device.IrqMode = 0; });
    r.display.text("2");
    r.display.key(kbEnter);
    r.display.key(kbUp);
    r.display.text("3");
    r.display.key(kbEnter);
    r.display.then([] { Device.IrqMode = 1; });
    // Tab from RDOK reaches RDIK (insertion order); Up and Down do nothing
    // there and digits change nothing.
    r.display.key(kbUp);
    r.display.key(kbUp);
    r.display.key(kbTab);
    r.display.key(kbUp);
    r.display.key(kbDown);
    r.display.text("5");
    quitAndRun();
    EXPECT_EQ(r.writesTo(0x300), (std::vector<std::string>{"out 0x0300 0x0001", "out 0x0306 0x0002",
                                                           "out 0x0304 0x0003"}));
    EXPECT_EQ(EditFlag, 0);
    ASSERT_NE(RW_first, nullptr);
    EXPECT_EQ(RW_first->current, RW_first->ps[0]);
}

TEST_F(Windows, F3ReadsTheFlagsOnceAndTheyAreGone) {
    std::string first, second;
    r.display.text("0001");  // K line 0 rises: flag bit 8
    r.display.key(kbF3);
    snapshot(first, 9);
    r.display.key(kbF3);
    snapshot(second, 9);
    quitAndRun();
    EXPECT_EQ(first, "0100:");
    EXPECT_EQ(second, "0000:");
    EXPECT_EQ(RINT, 0);
    EXPECT_EQ(r.count("in 0x0306 0x0100"), 1u);
    EXPECT_EQ(r.count("in 0x0306 0x0000"), 1u);
}

TEST_F(Windows, DigitsOnReadOnlyLinesAndInThePassiveWindowDoNothing) {
    r.display.key(kbTab);  // RDIK
    r.display.text("12");
    r.display.mouse(20, 16);  // into the passive window
    r.display.text("34");
    r.display.key(kbDel);
    quitAndRun();
    EXPECT_TRUE(r.writesTo(0x300).empty());
    EXPECT_EQ(EditFlag, 0);
    EXPECT_EQ(RDOK | RDOT | RMOD | RM, 0);
}

TEST_F(Windows, MouseIsIgnoredDuringAnEdit) {
    std::uint16_t helpCtx = 0;
    r.display.text("7");
    r.display.mouse(20, 16);  // would activate the passive window
    r.display.mouse(27, 1);
    r.display.then([&] { helpCtx = TProgram::deskTop->current->helpCtx; });
    r.display.key(kbEnter);
    quitAndRun();
    EXPECT_EQ(helpCtx, hcChoice) << "the active window kept the focus";
    EXPECT_EQ(r.writesTo(0x300), std::vector<std::string>{"out 0x0300 0x0007"});
}

TEST_F(Windows, EveryFiftiethPassReadsTheInputsAndEditsPauseTheCount) {
    std::size_t before = 0, at50 = 0, duringEdit = 0, resumed = 0;
    auto reads = [this] {
        std::size_t n = 0;
        for (const std::string& l : r.trace)
            n += l.rfind("in 0x0300 ", 0) == 0;
        return n;
    };
    // The counter already holds the passes of the start-up script's tail.
    r.display.then([&] { co = 0; });
    r.display.idle(49);
    r.display.then([&] { before = reads(); });
    r.display.idle(1);
    r.display.then([&] { at50 = reads(); });
    r.display.idle(20);
    r.display.key('1');  // edit starts: the count stops at 21
    r.display.idle(200);
    r.display.then([&] { duringEdit = reads(); });
    r.display.key(kbEsc);
    r.display.idle(40);  // 21 + 1 + ... the count resumes where it stopped
    r.display.then([&] { resumed = reads(); });
    quitAndRun();
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(at50, 1u);
    EXPECT_EQ(duringEdit, 1u);
    EXPECT_EQ(resumed, 2u);
}

TEST_F(Windows, InputChangesShowThroughTheRefresh) {
    std::string beforeActive, afterActive, afterPassive;
    r.display.idle(60);
    snapshot(beforeActive, 2);
    r.display.then([&] {
        // Something outside drives the T group: the T output of the board,
        // looped back, changes the T inputs.
        pc::outport(0x302, 0x8001);
        co = 0;
    });
    r.display.idle(50);
    snapshot(afterActive, 4);
    r.display.then([&] { afterPassive = passiveText(3, 28, 20); });
    quitAndRun();
    EXPECT_EQ(beforeActive, "0000:");
    EXPECT_EQ(afterActive, "8001:");
    EXPECT_EQ(afterPassive, " 1000.0000.0000.0001");
    EXPECT_EQ(RDIT, 0x8001);
}

TEST_F(Windows, IdleRefreshesReadTheBoardAndDrawOnlyWhatChanged) {
    // A mark put on the screen under a register line stays until the line
    // is drawn again.
    auto mark = [](int x, int y) { TScreen::cell(x, y)->ch = '#'; };
    auto marked = [](int x, int y) { return TScreen::cell(x, y)->ch == '#'; };
    constexpr int kRdik = 4, kRdit = 5;  // screen rows of the active window's lines
    std::size_t readsBefore = 0, readsAfter = 0;
    bool stillRdik = false, stillRdit = false, changedRdik = false, changedRdit = false;
    std::string shown;
    r.display.idle(60);
    r.display.then([&] {
        readsBefore = r.count("in 0x0300 0x0000");
        mark(37, kRdik);
        mark(37, kRdit);
        co = 0;
    });
    // The board's inputs stand still: four refreshes read them and draw
    // nothing.
    r.display.idle(200);
    r.display.then([&] {
        readsAfter = r.count("in 0x0300 0x0000");
        stillRdik = marked(37, kRdik);
        stillRdit = marked(37, kRdit);
        pc::outport(0x302, 0x0004);  // the T inputs follow through the plug
        co = 0;
    });
    // The T inputs changed: only their line is drawn again.
    r.display.idle(50);
    r.display.then([&] {
        changedRdik = marked(37, kRdik);
        changedRdit = marked(37, kRdit);
        shown = activeText(kRdit - 1);
    });
    r.display.then([] { pc::outport(0x302, 0); });
    quitAndRun();
    EXPECT_EQ(readsAfter - readsBefore, 4u);
    EXPECT_TRUE(stillRdik);
    EXPECT_TRUE(stillRdit);
    EXPECT_TRUE(changedRdik);
    EXPECT_FALSE(changedRdit);
    EXPECT_EQ(shown, "0004:");
}

TEST_F(Windows, PassiveWindowShowsEveryShadowInItsColumns) {
    std::string rows[7];
    r.display.then([] {
        RDOK = 0x40D0;
        RDOT = 0x0001;
        RMOD = 0xFF00;
        RM = 0x00FF;
        RINT = 0x8001;
        RW_last->Refresh();
        RW_last->drawView();
    });
    r.display.idle(1);
    r.display.then([&] {
        for (int y = 0; y < 7; ++y)
            rows[y] = passiveText(y + 1, 0, 56);
    });
    r.display.then([] { RDOK = RDOT = RMOD = RM = RINT = 0; });
    quitAndRun();
    const char* expected[7] = {
        "data 15                 0  15                 0        ",
        "RDOK: 0100.0000.1101.0000   0000.0000.0000.0001  :RDOT ",
        "RDIK: 0000.0000.0000.0000   0000.0000.0000.0000  :RDIT ",
        "data           15       8             7       0        ",
        "RMOD:           1111.1111             0000.0000        ",
        "RM  :           0000.0000             1111.1111        ",
        "RINT:           1000.0000             0000.0001        ",
    };
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(rows[y], std::string("│") + expected[y]) << y;
}
