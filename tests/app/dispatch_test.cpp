// The application's dispatcher and key bindings in the running program:
// windows opened once, keys the register windows turn into commands that
// nobody handles, and Alt-X from everywhere outside modal boxes.
#include <gtest/gtest.h>

#include "board/commands.h"
#include "board/defines.h"
#include "harness.h"
#include "one_board.h"
#include "regwin/regwin.h"
#include "regwin/regwinp.h"

namespace {

int windowsOnDesktop() {
    int n = 0;
    TView* first = TProgram::deskTop->first();
    TView* p = first;
    do {
        if (dynamic_cast<TWindow*>(p)) ++n;
        p = p->next;
    } while (p != first);
    return n;
}

class Dispatch : public OneBoardTest {
  protected:
    Dispatch() { startUp(); }
};

}  // namespace

TEST_F(Dispatch, HotKeysAndHelpOpenOnceEach) {
    int afterF1 = 0, afterSecondF1 = 0, afterF2 = 0, afterSecondF2 = 0;
    r.display.key(kbF1);
    r.display.then([&] { afterF1 = windowsOnDesktop(); });
    r.display.key(kbF1);
    r.display.then([&] { afterSecondF1 = windowsOnDesktop(); });
    r.display.key(kbF2);
    r.display.then([&] { afterF2 = windowsOnDesktop(); });
    r.display.key(kbF2);
    r.display.then([&] { afterSecondF2 = windowsOnDesktop(); });
    r.display.key(kbAltX);
    r.run();
    EXPECT_TRUE(r.display.done()) << "Alt-X did not end the program from the help viewer";
    EXPECT_EQ(afterF1, 3);
    EXPECT_EQ(afterSecondF1, 3);
    EXPECT_EQ(afterF2, 4);
    EXPECT_EQ(afterSecondF2, 4);
    EXPECT_EQ(HelpFlag, 1);
    EXPECT_EQ(HotKeysFlag, 1);
}

TEST_F(Dispatch, CursorKeysOfTheRegisterWindowsNeverReachTheLine) {
    // Left and Right would start an edit on the focused line; bound in the
    // status line they become commands that nobody handles.
    signed char flag = -1;
    for (ushort k : {kbLeft, kbRight, kbPgUp, kbPgDn})
        r.display.key(k);
    r.display.then([&] { flag = EditFlag; });
    r.display.mouse(20, 16);  // the passive window
    for (ushort k : {kbLeft, kbRight, kbPgUp, kbPgDn, kbUp, kbDown})
        r.display.key(k);
    r.display.key(kbAltX);
    r.run();
    EXPECT_TRUE(r.display.done()) << "Alt-X did not end the program from the passive window";
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(EditFlag, 0);
    EXPECT_TRUE(r.writesTo(0x300).empty());
}

TEST_F(Dispatch, DuringAnEditTheCursorKeysReachTheLine) {
    r.display.text("12");
    r.display.key(kbLeft);
    r.display.key('3');
    r.display.key(kbEnter);
    r.display.key(kbAltX);
    r.run();
    EXPECT_EQ(r.writesTo(0x300), std::vector<std::string>{"out 0x0300 0x0132"});
}

TEST_F(Dispatch, EditDisablesWindowAndHelpCommandsUntilItEnds) {
    constexpr int n = 5;
    bool during[n] = {}, after[n] = {};
    const ushort cmds[n] = {cmNext, cmClose, cmViewHelp, cmHotKeys, cmTest};
    r.display.text("1");
    r.display.then([&] {
        for (int i = 0; i < n; ++i)
            during[i] = TView::commandEnabled(cmds[i]);
    });
    r.display.key(kbF2);  // refused: no help viewer opens
    r.display.key(kbEsc);
    r.display.then([&] {
        for (int i = 0; i < n; ++i)
            after[i] = TView::commandEnabled(cmds[i]);
    });
    r.display.key(kbAltX);
    r.run();
    for (int i = 0; i < n; ++i) {
        EXPECT_FALSE(during[i]) << cmds[i];
        EXPECT_TRUE(after[i]) << cmds[i];
    }
    EXPECT_EQ(HelpFlag, 0);
}

// F1 and F4 are menu hot keys, so the menu bar sees them before the line
// does.  A hot-key list or a test window opened in the middle of an edit
// would take the focus, and with the mouse and the window commands off the
// edit could then never be finished: they are refused until it ends.
TEST_F(Dispatch, DuringAnEditF1AndF4OpenNothingAndTheEditStillEnds) {
    // A test run that did start would stop at the '3' waiting behind it.
    int windowsAfter = 0;
    r.display.text("12");
    r.display.key(kbF1);
    r.display.key(kbF4);
    r.display.key('3', 0);  // at once: a running test waits for a key
    r.display.key('4');     // the fourth digit ends the edit
    r.display.then([&] { windowsAfter = windowsOnDesktop(); });
    r.display.key(kbF1);  // and now the hot-key list opens
    r.display.key(kbAltX);
    r.run();
    EXPECT_EQ(windowsAfter, 2) << "only the two register windows";
    EXPECT_EQ(TestFlag, 0);
    EXPECT_EQ(HotKeysFlag, 1);
    EXPECT_EQ(EditFlag, 0);
    EXPECT_EQ(r.writesTo(0x300), std::vector<std::string>{"out 0x0300 0x1234"});
}

// Whether a menu box or a dialog of the menus is on the screen.
bool menuOnScreen(const std::string& screen) {
    for (const char* t :
         {"Выход", "Настройка прерываний", "Настройки тестов", "Горячие клавиши", "Об авторах"})
        if (screen.find(t) != std::string::npos) return true;
    return false;
}

// During an edit every key but Enter and Esc goes to the line: no Alt
// letter opens a menu, no menu shortcut runs (Alt-I would hook the
// interrupt, Alt-X end the program with the digits still typed).  Enter
// then ends the edit as ever.  Outside an edit the menus open again.
TEST_F(Dispatch, DuringAnEditNoMenuOpensAndNoShortcutRuns) {
    // Once a menu opened here: Enter chose the interrupt settings, Up
    // "interrupts on", Enter hooked the interrupt and reset the board.
    bool menuAfterAltN = true, menuAfterKeys = true, menuOutside = false;
    signed char editAfterKeys = -1;
    std::string line;
    r.display.key('7');
    r.display.key(kbAltN);
    r.display.then([&] {
        menuAfterAltN = menuOnScreen(r.display.screenText());
        line = r.row(2, 37, 5);
    });
    r.display.key(kbEnter);  // ends the edit: 7 is written
    r.display.key(kbUp);
    r.display.key(kbEnter);
    // The other menus' keys and the shortcuts, in a second edit.
    r.display.key(kbDown);
    r.display.key('5');
    for (ushort k : {kbAltT, kbAltH, kbAltW, kbF10, kbAltI, kbF4, kbAltX})
        r.display.key(k);
    r.display.then([&] {
        menuAfterKeys = menuOnScreen(r.display.screenText());
        editAfterKeys = EditFlag;
    });
    r.display.key(kbEsc);
    r.display.key(kbAltT);
    r.display.then([&] { menuOutside = menuOnScreen(r.display.screenText()); });
    r.display.key(kbEsc);
    r.display.key(kbAltX);
    r.run();
    EXPECT_FALSE(menuAfterAltN);
    EXPECT_EQ(line, "7    ") << "the edit goes on";
    EXPECT_FALSE(menuAfterKeys);
    EXPECT_EQ(editAfterKeys, 1);
    EXPECT_EQ(r.writesTo(0x300), std::vector<std::string>{"out 0x0300 0x0007"});
    EXPECT_EQ(r.count("in 0x0304 0x40D0"), 1u) << "the board was not reset (only identified)";
    EXPECT_EQ(Device.IrqMode, 1) << "no interrupt hooked";
    EXPECT_TRUE(menuOutside) << "outside an edit Alt-T opens its menu";
}

// Keys that come in one read bind as they would one by one: the status line
// follows the focus before each key, not only at the next idle pass.
TEST_F(Dispatch, KeysTogetherBindAsTheyWouldOneByOne) {
    bool menuOpen = false;
    r.display.key(kbF10);
    r.display.key(kbAltN, 0);  // in the menu: its submenu, not the refresh
    r.display.then(
        [&] { menuOpen = r.display.screenText().find("Настройки тестов") != std::string::npos; });
    r.display.key(kbEsc);
    r.display.key(kbEsc);
    r.display.key(kbDown);
    r.display.key('7');
    r.display.key(kbUp, 0);  // during the edit: the line's, not the window's
    r.display.key(kbEnter, 0);
    r.display.key(kbAltX);
    r.run();
    EXPECT_TRUE(menuOpen);
    EXPECT_EQ(r.writesTo(0x300), std::vector<std::string>{"out 0x0302 0x0007"});
}

// Without a mouse: Alt-F3 closes the focused text window (its flag falls, so
// it opens again), F6 goes to the next window; during a register edit
// neither does anything and the edit goes on.
TEST_F(Dispatch, AltF3ClosesAndF6GoesToTheNextWindow) {
    int afterF1 = 0, afterClose = 0, afterCloseRegister = 0;
    TView *afterF6 = nullptr, *afterSecondF6 = nullptr, *duringEdit = nullptr;
    signed char hotKeysAfterClose = -1, editAfterKeys = -1;
    r.display.key(kbF1);
    r.display.then([&] { afterF1 = windowsOnDesktop(); });
    r.display.key(kbAltF3);
    r.display.then([&] {
        afterClose = windowsOnDesktop();
        hotKeysAfterClose = HotKeysFlag;
    });
    r.display.key(kbAltF3);  // the register window now in front stays
    r.display.then([&] { afterCloseRegister = windowsOnDesktop(); });
    r.display.key(kbF6);
    r.display.then([&] { afterF6 = TProgram::deskTop->current; });
    r.display.key(kbF6);
    r.display.then([&] { afterSecondF6 = TProgram::deskTop->current; });
    r.display.key('1');  // starts an edit in the active window
    r.display.key(kbF6);
    r.display.key(kbAltF3);
    r.display.then([&] {
        duringEdit = TProgram::deskTop->current;
        editAfterKeys = EditFlag;
    });
    r.display.key(kbEsc);
    r.display.key(kbAltX);
    r.run();
    EXPECT_EQ(afterF1, 3);
    EXPECT_EQ(afterClose, 2);
    EXPECT_EQ(hotKeysAfterClose, 0);
    EXPECT_EQ(afterCloseRegister, 2);
    EXPECT_EQ(afterF6, static_cast<TView*>(RW_last));
    EXPECT_EQ(afterSecondF6, static_cast<TView*>(RW_first));
    EXPECT_EQ(duringEdit, static_cast<TView*>(RW_first));
    EXPECT_EQ(editAfterKeys, 1);
    EXPECT_EQ(EditFlag, 0);
}
