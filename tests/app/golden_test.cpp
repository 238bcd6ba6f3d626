// Golden screens of dkr7test on an 80x25 memory screen: the start screen
// with both register windows, an opened submenu, and the status line in each
// help context.  Texts and attributes are checked cell by cell.
#include <gtest/gtest.h>

#include <string>

#include "board/commands.h"
#include "board/defines.h"
#include "harness.h"
#include "one_board.h"
#include "regwin/regwin.h"
#include "regwin/regwinp.h"

namespace {

// The screen right after start: active window in front, RDOK focused.
const char* const kStartText[25] = {
    "   Тесты    Настройки    Помощь    О программе                                  ",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░╔══════ HEX(active) ══════╗░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░║   RDOK:  0000:  write   ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░║   RDIK:  0000:          ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░║   RDOT:  0000:  write   ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░║   RDIT:  0000:          ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░║                         ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░║   RMOD:  0000:  write   ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░║   RM  :  0000:  write   ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░║                         ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░║   RINT:  0000:  read F3 ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░╚═════════════════════════╝░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░┌──────────────────── BIN(passivе) ─────────────────────┐░░░░░░░░░░░░",
    "░░░░░░░░░░░│data 15                 0  15                 0        │░░░░░░░░░░░░",
    "░░░░░░░░░░░│RDOK: 0000.0000.0000.0000   0000.0000.0000.0000  :RDOT │░░░░░░░░░░░░",
    "░░░░░░░░░░░│RDIK: 0000.0000.0000.0000   0000.0000.0000.0000  :RDIT │░░░░░░░░░░░░",
    "░░░░░░░░░░░│data           15       8             7       0        │░░░░░░░░░░░░",
    "░░░░░░░░░░░│RMOD:           0000.0000             0000.0000        │░░░░░░░░░░░░",
    "░░░░░░░░░░░│RM  :           0000.0000             0000.0000        │░░░░░░░░░░░░",
    "░░░░░░░░░░░│RINT:           0000.0000             0000.0000        │░░░░░░░░░░░░",
    "░░░░░░░░░░░└───────────────────────────────────────────────────────┘░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    " F10 Menu  Alt-X Exit  F3 read RINT  F5 reset                                   ",
};

// Attributes of the rows that show every colour of the start screen.
const struct {
    // Screen row, counted from 0 at the menu bar.
    int y;
    // The 80 attributes of the row as two hex digits each, in the form rowAttrs() returns, so that
    // one string comparison covers the row. The high digit is the background and the low digit the
    // foreground: 74 is a hot letter on the same background as the 70 around it.
    const char* attrs;
} kStartAttrs[] = {
    {0,
     "70 70 70 74 70 70 70 70 70 70 70 70 74 70 70 70 70 70 70 70 70 70 70 70 70 74 70 70 70 70 70 "
     "70 70 70 70 74 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 "
     "70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70"},
    {1,
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 7F 7F 7F 7F 7F "
     "7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 71 71 71 71 71 71 71 71 71 "
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71"},
    {2,
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 7F 7F 7F 7F 70 "
     "70 70 70 70 7F CF 70 70 70 70 70 CF 7F 70 70 70 70 70 70 70 70 7F 08 08 71 71 71 71 71 71 71 "
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71"},
    {3,
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 7F 7F 7F 7F 70 "
     "70 70 70 70 7F 70 70 70 70 70 70 70 7F 70 70 70 70 70 70 70 70 7F 08 08 71 71 71 71 71 71 71 "
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71"},
    {12,
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 08 08 08 "
     "08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 71 71 71 71 71 71 71 "
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71"},
    {13,
     "71 71 71 71 71 71 71 71 71 71 71 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 "
     "70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 "
     "70 70 70 70 70 70 71 71 71 71 71 71 71 71 71 71 71 71"},
    {14,
     "71 71 71 71 71 71 71 71 71 71 71 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 "
     "70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 "
     "70 70 70 70 70 70 08 08 71 71 71 71 71 71 71 71 71 71"},
    {15,
     "71 71 71 71 71 71 71 71 71 71 71 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 "
     "70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 "
     "70 70 70 70 70 70 08 08 71 71 71 71 71 71 71 71 71 71"},
    {22,
     "71 71 71 71 71 71 71 71 71 71 71 71 71 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 "
     "08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 "
     "08 08 08 08 08 08 08 08 71 71 71 71 71 71 71 71 71 71"},
    {23,
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 "
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 "
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71"},
    {24,
     "70 74 74 74 70 70 70 70 70 70 70 74 74 74 74 74 70 70 70 70 70 70 70 74 74 70 70 70 70 70 70 "
     "70 70 70 70 70 70 74 74 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 "
     "70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70"},
};

// The top six rows with the first submenu open. The box covers columns 0 to 17, blank margins
// included, and hides the desktop there; its shadow in columns 18 and 19 leaves the characters as
// they were and shows only in the attributes.
const char* const kMenuText[6] = {
    "   Тесты    Настройки    Помощь    О программе                                  ",
    " ┌──────────────┐ ░░░░░░░░╔══════ HEX(active) ══════╗░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    " │ Тест      F4 │ ░░░░░░░░║   RDOK:  0000:  write   ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    " ├──────────────┤ ░░░░░░░░║   RDIK:  0000:          ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    " │ Выход  Alt-X │ ░░░░░░░░║   RDOT:  0000:  write   ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
    " └──────────────┘ ░░░░░░░░║   RDIT:  0000:          ║░░░░░░░░░░░░░░░░░░░░░░░░░░░",
};

// One row more than kMenuText: row 6 lies below the box and holds only its shadow, 08 from column
// 2 to 19. Row 1 has no shadow beside the box, since it starts one row down. The opened title (row
// 0, columns 1 to 9) and the chosen item (row 2, columns 2 to 15) stand out with background 2.
const struct {
    int y;
    const char* attrs;
} kMenuAttrs[] = {
    {0,
     "70 20 20 24 20 20 20 20 20 20 70 70 74 70 70 70 70 70 70 70 70 70 70 70 70 74 70 70 70 70 70 "
     "70 70 70 70 74 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 "
     "70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70"},
    {1,
     "70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 71 71 71 71 71 71 71 71 7F 7F 7F 7F 7F "
     "7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 71 71 71 71 71 71 71 71 71 "
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71"},
    {2,
     "70 70 20 20 20 20 20 20 20 20 20 20 20 20 20 20 70 70 08 08 71 71 71 71 71 71 7F 7F 7F 7F 70 "
     "70 70 70 70 7F 70 70 70 70 70 70 70 7F 70 70 70 70 70 70 70 70 7F 08 08 71 71 71 71 71 71 71 "
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71"},
    {3,
     "70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 08 08 71 71 71 71 71 71 7F 7F 7F 7F 70 "
     "70 70 70 70 7F 70 70 70 70 70 70 70 7F 70 70 70 70 70 70 70 70 7F 08 08 71 71 71 71 71 71 71 "
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71"},
    {4,
     "70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 08 08 71 71 71 71 71 71 7F 7F 7F 7F 70 "
     "70 70 70 70 7F 70 70 70 70 70 70 70 7F 70 70 70 70 70 70 70 70 7F 08 08 71 71 71 71 71 71 71 "
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71"},
    {5,
     "70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 08 08 71 71 71 71 71 71 7F 7F 7F 7F 70 "
     "70 70 70 70 7F 70 70 70 70 70 70 70 7F 70 70 70 70 70 70 70 70 7F 08 08 71 71 71 71 71 71 71 "
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71"},
    {6,
     "71 71 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 08 71 71 71 71 71 71 7F 7F 7F 7F 7F "
     "7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 08 08 71 71 71 71 71 71 71 "
     "71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71"},
};
// Compares the top rows over their full width, trailing blanks included. The array behind text
// must hold at least as many strings as rows says. EXPECT lets the loop go on, so one run reports
// every row that differs.
void expectRows(const ScriptDisplay& d, const char* const* text, int rows) {
    for (int y = 0; y < rows; ++y)
        EXPECT_EQ(d.rowText(y), text[y]) << "row " << y;
}

// Cuts blanks at the end only; the leading blank of the status line stays and is part of the
// expected texts.
std::string trimmed(std::string s) {
    // The test for empty comes first because back() on an empty string is undefined; a row of
    // nothing but blanks ends here as "".
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

using Golden = OneBoardTest;

}  // namespace

TEST_F(Golden, StartScreen) {
    startUp();
    std::string fails;
    // Only queued at this point. The check runs inside quitAndRun(), when the program next asks
    // for input and has flushed its screen.
    r.display.then([&] {
        expectRows(r.display, kStartText, 25);
        for (const auto& row : kStartAttrs)
            EXPECT_EQ(r.display.rowAttrs(row.y), row.attrs) << "attributes of row " << row.y;
        // The focused RDOK line: its blanks in the error attribute, its
        // text (selected since it was set) in the selection colour.
        EXPECT_EQ(r.display.attr(36, 2), 0xCF);
        EXPECT_EQ(r.display.attr(42, 2), 0xCF);
        // The selection colour equals the colour of the unfocused RDIK line below, 0x70 in both,
        // so at the start only the two blanks at columns 36 and 42 show where the focus is.
        EXPECT_EQ(r.display.attr(37, 2), r.display.attr(37, 3));
    });
    quitAndRun();
}

// The value is selected when the line gets the focus, so the first digit replaces the old "0000"
// and the second is appended. With the selection gone, the whole line, columns 36 to 42, takes the
// error attribute.
TEST_F(Golden, TypedDigitsShowInTheErrorAttribute) {
    startUp();
    r.display.text("12");
    r.display.then([&] {
        EXPECT_EQ(r.display.rowText(2, 36, 7), " 12    ");
        for (int x = 36; x < 43; ++x)
            EXPECT_EQ(r.display.attr(x, 2), 0xCF) << x;
    });
    // During an edit Alt-X would go to the line and not end the program, so the edit is given up
    // first. Esc does this without writing to the port.
    r.display.key(kbEsc);
    quitAndRun();
}

TEST_F(Golden, PassiveWindowColumnsLineUpWithTheBits) {
    startUp();
    // The values go straight into the program's variables, without port access, and the window is
    // then told to take them over and draw itself. Single bits at the ends of the words make a
    // shift by one column visible.
    r.display.then([] {
        RDOK = 0x8000;  // bit 15 of K
        RDIT = 0x0001;  // bit 0 of T
        RMOD = 0x8001;  // bit 15 and bit 0 of the byte halves
        RW_last->Refresh();
        RW_last->drawView();
    });
    // Keeps the two checks apart. Steps queued with then() one after the other run within a single
    // request for input, with no flush between them; the idle pass returns to the program first,
    // so the next check sees the new picture.
    r.display.idle(1);
    r.display.then([&] {
        // Window left edge is column 11; row 1 of the window is screen row 14.
        auto at = [&](int col, int row) { return r.display.rowText(13 + row, 11 + col, 1); };
        // Column 7, row 1 of the window is column 18, row 14 of the screen.
        EXPECT_EQ(at(7, 1), "5");  // "data 15" ends above bit 15 of K
        EXPECT_EQ(at(7, 2), "1");
        // Sixteen digits and three dots take 19 cells, so K runs from column 7 to 25 and T, in the
        // same way, from 29 to 47.
        EXPECT_EQ(at(25, 1), "0");  // above bit 0 of K
        EXPECT_EQ(at(29, 1), "5");  // "15" above bit 15 of T
        EXPECT_EQ(at(47, 1), "0");  // above bit 0 of T
        EXPECT_EQ(at(47, 3), "1");
        // The byte rows hold eight digits and one dot per half, nine cells: bits 15 to 8 in
        // columns 17 to 25, bits 7 to 0 in columns 39 to 47. 0x8001 sets the outermost digit on
        // both sides.
        EXPECT_EQ(at(17, 4), "5");  // "15" above bit 15 of the byte rows
        EXPECT_EQ(at(17, 5), "1");
        EXPECT_EQ(at(25, 4), "8");
        EXPECT_EQ(at(39, 4), "7");
        EXPECT_EQ(at(47, 4), "0");
        EXPECT_EQ(at(47, 5), "1");
        // K ends at column 25 and T begins at 29, so the cell right after bit 0 of K must stay
        // blank.
        EXPECT_EQ(at(26, 2), " ") << "the left line's text ends before the overlap";
    });
    // A step of its own after the checks: it puts the variables back to zero, the value they show
    // on the start screen, before the program goes on to its end.
    r.display.then([] { RDOK = RDIT = RMOD = 0; });
    quitAndRun();
}

// F10 moves the focus to the menu bar and Enter opens the title chosen there, the first one.
TEST_F(Golden, OpenedSubmenu) {
    startUp();
    r.display.key(kbF10);
    r.display.key(kbEnter);
    r.display.idle(1);
    r.display.then([&] {
        // Six rows reach down to the lower frame of the box; the shadow below it is left to the
        // attributes.
        expectRows(r.display, kMenuText, 6);
        for (const auto& row : kMenuAttrs)
            EXPECT_EQ(r.display.rowAttrs(row.y), row.attrs) << "attributes of row " << row.y;
    });
    r.display.key(kbEsc);
    r.display.key(kbEsc);
    quitAndRun();
}

// Only the first submenu is opened by hand. Right then moves on to the neighbouring title with the
// box still open, so the order of this table must be the order in the menu bar.
TEST_F(Golden, EverySubmenuByF10AndRight) {
    const char* items[4][2] = {
        {"Тест", "Выход"},
        {"Настройка прерываний", "Настройки тестов"},
        {"Горячие клавиши", "Просмотр help.txt"},
        {"Версия программы", "Об авторах"},
    };
    std::string screens[4];
    startUp();
    r.display.key(kbF10);
    r.display.key(kbDown);
    // The picture is taken before Right is pressed: pass 0 keeps the first submenu, pass 3 the
    // fourth. The Right after the last picture changes nothing that is checked.
    for (int i = 0; i < 4; ++i) {
        r.display.idle(1);
        // The index is captured by value because the step runs long after the loop has ended; the
        // array is captured by reference and outlives the run.
        r.display.then([&, i] { screens[i] = r.display.screenText(); });
        r.display.key(kbRight);
    }
    r.display.key(kbEsc);
    quitAndRun();
    // The pictures exist only once quitAndRun() has returned, so they cannot be searched any
    // earlier.
    for (int i = 0; i < 4; ++i)
        for (const char* item : items[i])
            EXPECT_NE(screens[i].find(item), std::string::npos) << item << "\n" << screens[i];
    // The third picture is the help menu. F2 occurs nowhere else on that screen, so finding it
    // proves that the hot-key text is drawn; F1 would prove nothing, as the F10 of the status line
    // contains it.
    EXPECT_NE(screens[2].find("F2"), std::string::npos);
}

// Walks the program through its help contexts and keeps row 24 of each. There is no startUp()
// here, because the boxes shown at the start are part of the walk.
TEST_F(Golden, StatusLineInEveryHelpContext) {
    std::string message, active, choice, menu, passive, other;
    r.display.idle(1);
    r.display.key(kbEnter);  // device list
    r.display.idle(1);
    r.display.then([&] { message = trimmed(r.display.rowText(24)); });
    r.display.key(kbEnter);
    r.display.idle(1);
    r.display.then([&] { active = trimmed(r.display.rowText(24)); });
    r.display.text("1");
    // The status line follows the focus on an idle pass, so one has to go by before the row is
    // read; without it the texts of the previous context could still be there.
    r.display.idle(1);
    r.display.then([&] { choice = trimmed(r.display.rowText(24)); });
    // F10 would go to the line while the edit lasts, so Esc has to end the edit before the menu
    // can be reached.
    r.display.key(kbEsc);
    r.display.key(kbF10);
    r.display.idle(1);
    r.display.then([&] { menu = trimmed(r.display.rowText(24)); });
    r.display.key(kbEsc);
    // Column 20, row 16 lies inside the passive window and below the active one, which ends at row
    // 11, so the click moves the focus.
    r.display.mouse(20, 16);
    r.display.idle(1);
    r.display.then([&] { passive = trimmed(r.display.rowText(24)); });
    // Gives the focused window a context above 0xFF05, so that the earlier definitions no longer
    // match and the last one, ending at 0xFF06, is used. The row for the passive window has been
    // read by then, in the step before.
    r.display.then([] { RW_last->helpCtx = 0xFF06; });
    r.display.idle(1);
    r.display.then([&] { other = trimmed(r.display.rowText(24)); });
    // Undone before the program ends, so that the window leaves with its own help context.
    r.display.then([] { RW_last->helpCtx = hcRegPassive; });
    quitAndRun();

    EXPECT_EQ(message, " Enter Продолжить");
    EXPECT_EQ(active, " F10 Menu  Alt-X Exit  F3 read RINT  F5 reset");
    // Four blanks stand between the two items: two that belong to the end of the first text, then
    // one blank of margin from each item. This is where the trailing blanks of a text become
    // visible.
    EXPECT_EQ(choice, " Enter Продолжить    Esc  Отмена");
    EXPECT_EQ(menu, " F10 Menu  Alt-X Exit");
    // The same items as for the active window, but without F3.
    EXPECT_EQ(passive, " F10 Menu  Alt-X Exit  F5 reset");
    EXPECT_EQ(other, " Alt-X Exit");
    // Read after the run: the memory screen still holds its last picture. Column 0 is the blank
    // margin, so the first highlighted letter stands in column 1.
    EXPECT_EQ(r.display.attr(1, 24), 0x74) << "hot key highlight";
}

// Judges the keys by the recorded port accesses instead of the screen: a key that is not bound
// leaves no line in the trace.
TEST_F(Golden, KeysOfThePassiveWindow) {
    startUp();
    r.display.mouse(20, 16);
    r.display.key(kbF3);  // not bound here
    r.display.key(kbF5);  // the reset
    quitAndRun();
    // count() compares whole lines, port and value together.
    EXPECT_EQ(r.count("in 0x0306 0x0000"), 0u) << "F3 read the flags from the passive window";
    std::size_t resets = 0;
    // Matches the start of the line only, so reads of this port count whatever value they
    // returned. The comparison gives 0 or 1, which is added up.
    for (const std::string& l : r.trace)
        resets += l.rfind("in 0x0304 ", 0) == 0;
    // If F5 were not bound in the passive window, only the read made at the start would be left
    // and the count would be 1.
    EXPECT_EQ(resets, 2u) << "identification at start, then F5";
}
