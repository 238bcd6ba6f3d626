// Start-up board selection on simulated machines: the device list, the base
// address dialog, the identified-board box and the error boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/commands.h"
#include "board/defines.h"
#include "board/discr.h"
#include "harness.h"

namespace {

// Drives the program's start-up on simulated machines through scripted keys and checks which board
// it takes, what it shows and which ports it touches. A test first queues keys, idle passes and
// screen captures, and r.run() then plays them in that order, so a capture shows the screen
// between the key before it and the key after it. Captures write into locals by reference, so
// those locals must outlive the run. Afterwards the checks compare the captured text, the
// program's globals and the port trace; tests of the exit path delete r.app themselves before
// looking at the trace again.
bool contains(const std::string& s, const std::string& piece) {
    return s.find(piece) != std::string::npos;
}

// Reads of the board's ports, writes too: everything the trace saw in the
// board's window.
std::size_t boardAccesses(const SimRun& r, unsigned base) {
    std::size_t n = 0;
    for (const std::string& l : r.trace) {
        // Three characters and the terminator: enough for "in" and "out", and the %3s below cannot
        // write past it.
        char dir[4] = {};
        unsigned port = 0;
        // A line such as "in 0x0404 0x40D0" yields port 0x404, since %x accepts the 0x prefix;
        // lines that do not parse are skipped. The window is eight ports, so base 0x300 counts
        // 0x300 to 0x307 and not 0x308.
        if (std::sscanf(l.c_str(), "%3s %x", dir, &port) == 2 && port >= base && port < base + 8)
            ++n;
    }
    return n;
}

// Row y of a captured screen.
std::string screenRow(const std::string& screen, int y) {
    std::size_t from = 0;
    // Each pass moves just past one line break, so y is zero-based: row 3 starts after the third
    // break. A screen with too few rows gives an empty string rather than a wrong row.
    for (int i = 0; i < y && from != std::string::npos; ++i) {
        from = screen.find('\n', from);
        if (from != std::string::npos) ++from;
    }
    if (from == std::string::npos) return "";
    // On a last row without a line break find gives npos; the length is then huge and substr cuts
    // it to the end of the text.
    return screen.substr(from, screen.find('\n', from) - from);
}

}  // namespace

TEST(StartUp, OneBoardListAloneThenTheIdentifiedBoard) {
    // Four different hex digits, so that two swapped fields would show: from the top, 0x1234 gives
    // bus ID 1, module code 2, module ID 3 and version 4.
    SimRun r({simBoard(0x300, 5, "00042", 0x1234)});
    std::string list, found;
    r.display.idle(1);
    r.display.then([&] { list = r.display.screenText(); });
    r.display.key(kbEsc);  // Enter or Esc: the one board is taken either way
    r.display.then([&] { found = r.display.screenText(); });
    r.display.key(kbEnter);
    r.display.key(kbAltX);
    r.run();

    EXPECT_TRUE(contains(list, "Обнаружены устройства"));
    // The match runs from the desktop pattern on one side to the other, which fixes the width of
    // the box and its columns as well as the words.
    EXPECT_TRUE(contains(screenRow(list, 3), "░║  базовые адреса:  IRQ:  сер.N    ║░")) << list;
    EXPECT_TRUE(contains(screenRow(list, 4), "░║  0300               5   00042    ║░")) << list;
    EXPECT_FALSE(contains(list, "Инициализация")) << "no base address dialog for one board";
    EXPECT_TRUE(contains(found, "Обнаружено устройство:"));
    EXPECT_TRUE(contains(found, "DKR7-PCI"));
    EXPECT_TRUE(contains(found, "ID шины PCI: 1"));
    EXPECT_TRUE(contains(found, "код модуля : 2"));
    EXPECT_TRUE(contains(found, "ID модуля  : 3"));
    EXPECT_TRUE(contains(found, "версия     : 4"));
    EXPECT_FALSE(contains(found, "Обнаружены устройства")) << "the list goes once a board is taken";

    EXPECT_EQ(Device.Base, 0x300);
    // The base and the IRQ are each held twice, in Device and in a separate global; both copies
    // have to follow the choice.
    EXPECT_EQ(BAddress, 0x300);
    EXPECT_EQ(Device.Int, 5);
    EXPECT_EQ(kIRQ, 5);
    EXPECT_EQ(Device.ID, 0x1234);
    EXPECT_EQ(Device.IDpci, 1);
    EXPECT_EQ(Device.Mod, 2);
    EXPECT_EQ(Device.IDdk, 3);
    EXPECT_EQ(Device.Ver, 4);
    EXPECT_STREQ(Device.Name, "DKR7-PCI");
    EXPECT_EQ(Device.ErrorMode, 0);
    // 1 means interrupts are off: identifying a board does not switch them on.
    EXPECT_EQ(Device.IrqMode, 1);
    EXPECT_TRUE(DeviceIdentified);
    EXPECT_EQ(nPort[0], 0x300);
    EXPECT_EQ(nIRQ[0], 5);
    EXPECT_EQ(EditFlag, 0);
}

TEST(StartUp, ModuleIdentifierAboveNineShowsAsAHexDigit) {
    // The third hex digit of 0x40B0 is B, which printed in decimal would read 11; the first digit,
    // 4, is the bus ID.
    SimRun r({simBoard(0x300, 5, "00001", 0x40B0)});
    std::string found;
    r.display.key(kbEnter);
    r.display.then([&] { found = r.display.screenText(); });
    r.display.key(kbEnter);
    r.display.key(kbAltX);
    r.run();
    EXPECT_TRUE(contains(found, "ID модуля  : B"));
    EXPECT_TRUE(contains(found, "ID шины PCI: 4"));
}

TEST(StartUp, TwoBoardsTheListStaysBesideTheDialogAndTheTypedBaseWins) {
    // The chosen board stands in the middle with an IRQ of its own, so taking the first board's 5
    // or the last one's 7 by mistake would be noticed.
    SimRun r({simBoard(0x300, 5, "00001"), simBoard(0x400, 11, "00002"), simBoard(0, 7, "00003")});
    std::string asking, found;
    r.display.idle(1);
    // Captured before any digit is typed, while the pre-filled base is still in the field.
    r.display.then([&] { asking = r.display.screenText(); });
    r.display.text("0400");
    r.display.key(kbEnter);
    r.display.then([&] { found = r.display.screenText(); });
    r.display.key(kbEnter);
    r.display.key(kbAltX);
    r.run();

    EXPECT_TRUE(contains(asking, "Обнаружены устройства"));
    EXPECT_TRUE(contains(asking, "Инициализация"));
    EXPECT_TRUE(contains(asking, "Базовый адрес платы"));
    EXPECT_TRUE(contains(asking, "0300:")) << "pre-filled with the first board's base";
    EXPECT_TRUE(contains(asking, "║  0300               5   00001")) << asking;
    EXPECT_TRUE(contains(asking, "║  0400              11   00002")) << asking;
    EXPECT_TRUE(contains(found, "Обнаружено устройство:"));
    EXPECT_FALSE(contains(found, "Обнаружены устройства")) << "the list goes with the choice";

    EXPECT_EQ(Device.Base, 0x400);
    EXPECT_EQ(BAddress, 0x400);
    EXPECT_EQ(Device.Int, 11) << "the chosen board's IRQ, not the first's or the last's";
    EXPECT_EQ(kIRQ, 11);
    EXPECT_EQ(nFoundIrq, 11);
    EXPECT_EQ(nPort[1], 0x400);
    EXPECT_EQ(nPort[2], 0) << "a board without a base ends the enumeration";
    EXPECT_EQ(boardAccesses(r, 0x300), 0u) << "the other board is never touched";
    // The identification register lies at base + 4, here 0x400 + 4 = 0x404. The value is part of
    // the match, so a read that returned something else would not count.
    EXPECT_EQ(r.count("in 0x0404 0x40D0"), 1u) << "identified once, at its own base";
}

TEST(StartUp, RefusedBasesBringTheDialogBackWithTheFirstBase) {
    struct Case {
        const char* typed;
        const char* message;
    } cases[] = {
        {"0500", "Базовый адрес указан неверно!"},
        {"0000", "Базовый адрес не может быть 0!"},
        {"FFFF", "Базовый адрес не может быть больше FFFEh !"},
        {"0", "Базовый адрес не может быть 0!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Two boards are needed to get the dialog at all: a single board is taken from the list
        // without asking for a base.
        SimRun r({simBoard(0x300, 5, "00001"), simBoard(0x310, 9, "00002")});
        std::string error, again;
        // The entries cover a well-formed base that no board has, zero typed in full and as one
        // digit, and the one value above the FFFEh limit.
        r.display.text(c.typed);
        r.display.key(kbEnter);
        r.display.then([&] { error = r.display.screenText(); });
        // This Enter closes the error box; the next capture therefore shows the dialog that has
        // come back, and Esc leaves from there.
        r.display.key(kbEnter);
        r.display.then([&] { again = r.display.screenText(); });
        r.display.key(kbEsc);
        r.run();
        EXPECT_TRUE(contains(error, "Ошибка"));
        EXPECT_TRUE(contains(error, c.message)) << error;
        EXPECT_TRUE(contains(again, "Инициализация"));
        EXPECT_TRUE(contains(again, "0300:")) << "not the rejected entry:\n" << again;
        EXPECT_FALSE(DeviceIdentified);
        EXPECT_TRUE(r.display.done()) << "Esc did not end the program";
    }
}

TEST(StartUp, EscapeEndsTheProgramWithoutTouchingAnyBoard) {
    SimRun r({simBoard(0x300, 5, "00001"), simBoard(0x310, 9, "00002")});
    r.display.key(kbEsc);
    r.display.key('x');  // never read: the loop ends on its first event
    r.run();
    // The 'x' must still be waiting in the script: had the program gone on past Esc, it would have
    // been read.
    EXPECT_FALSE(r.display.done());
    EXPECT_FALSE(DeviceIdentified);
    EXPECT_EQ(EditFlag, 0);
    delete r.app;  // the exit path
    // The program object is gone, so the harness must not keep a pointer to it.
    r.app = nullptr;
    EXPECT_EQ(boardAccesses(r, 0x300), 0u);
    EXPECT_EQ(boardAccesses(r, 0x310), 0u);
    EXPECT_TRUE(r.writesTo(0x20).empty()) << "the interrupt controllers were touched";
    EXPECT_TRUE(r.writesTo(0xA0).empty());
    EXPECT_EQ(pc::machine().audit(), "");
}

TEST(StartUp, SevenBoardsOnlySixAreListedAndSelectable) {
    std::vector<sim::BoardConfig> boards;
    for (unsigned i = 0; i < 7; ++i) {
        // Five digits and the terminator. The format adds one digit to four zeros, which holds for
        // up to nine boards.
        char serial[6];
        std::snprintf(serial, sizeof serial, "0000%u", i + 1);
        // Bases are 0x10 apart, so the eight-port windows do not overlap and accesses to the
        // seventh board can be counted alone. The sixth board (i = 5) gets base 0x350 and IRQ 8,
        // the seventh 0x360 and IRQ 9.
        boards.push_back(simBoard(0x300 + 0x10 * i, 3 + i, serial));
    }
    SimRun r(boards);
    std::string asking, error;
    r.display.idle(1);
    r.display.then([&] { asking = r.display.screenText(); });
    r.display.text("0360");  // the seventh board
    r.display.key(kbEnter);
    r.display.then([&] { error = r.display.screenText(); });
    // Closes the error box. After the second entry, one Enter accepts the base and the next closes
    // the identified-board box.
    r.display.key(kbEnter);
    r.display.text("0350");  // the sixth
    r.display.key(kbEnter);
    r.display.key(kbEnter);
    r.display.key(kbAltX);
    r.run();

    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(nPort[i], 0x300 + 0x10 * i);
        EXPECT_EQ(nIRQ[i], 3 + i);
    }
    EXPECT_TRUE(contains(asking, "0350")) << asking;
    EXPECT_FALSE(contains(asking, "0360")) << asking;
    EXPECT_TRUE(contains(error, "Базовый адрес указан неверно!"));
    EXPECT_EQ(Device.Base, 0x350);
    EXPECT_EQ(Device.Int, 8);
    EXPECT_EQ(boardAccesses(r, 0x360), 0u);
}

TEST(StartUp, IrqOutsideOneToFifteenIsListedAsBlanks) {
    // 0 and 16 are the nearest values outside the range at either end.
    SimRun r({simBoard(0x300, 0, "00001"), simBoard(0x310, 16, "00002")});
    std::string asking;
    r.display.idle(1);
    r.display.then([&] { asking = r.display.screenText(); });
    r.display.key(kbEsc);
    r.run();
    // The blanks take the full width of the IRQ column, so the serial number stays where it is in
    // rows that do show an IRQ.
    EXPECT_TRUE(contains(asking, "║  0300                   00001")) << asking;
    EXPECT_TRUE(contains(asking, "║  0310                   00002")) << asking;
}

TEST(StartUp, FailuresShowTheirBoxForThreeSecondsThenEnd) {
    struct Case {
        const char* name;
        bool pcibios;
        std::vector<sim::BoardConfig> boards;
        const char* message;
        int left, right;  // the box's outer columns on the screen
    } cases[] = {
        {"no PCI BIOS", false, {simBoard(0x300, 5, "00001")}, "Не найден PCI BIOS", 29, 52},
        {"no board", true, {}, "Не найдена плата DKR7-PCI", 25, 56},
        {"no base", true, {simBoard(0, 5, "00001")}, "Не найдена плата DKR7-PCI", 25, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRun r(c.boards, c.pcibios);
        r.display.key('x');
        // Simulated time, taken after the machine is set up, so that only the run itself is
        // measured.
        const std::int64_t before = pc::machine().clock().nowNs();
        r.run();
        const std::int64_t waited = pc::machine().clock().nowNs() - before;
        EXPECT_GE(waited, 3'000'000'000LL);
        EXPECT_LT(waited, 4'000'000'000LL);
        EXPECT_FALSE(r.display.done()) << "the program went on after the box";
        // The box as the 3 s showed it: desktop row 8 is screen row 9.
        const std::string top = r.row(9);
        EXPECT_TRUE(contains(top, "Ошибка")) << r.display.screenText();
        EXPECT_TRUE(contains(r.row(11), c.message));
        // Order: top left, top right, bottom left, bottom right. Rows 9 and 13 make the box five
        // rows high, and its width differs with the message: 24 columns for 29 to 52, 32 for 25 to
        // 56. A double or a single frame will do, but not a mixture.
        const std::string corners = r.row(9, c.left, 1) + r.row(9, c.right, 1) +
                                    r.row(13, c.left, 1) + r.row(13, c.right, 1);
        EXPECT_TRUE(corners == "╔╗╚╝" || corners == "┌┐└┘") << corners << "\n"
                                                            << r.display.screenText();
        EXPECT_EQ(r.row(9, c.left - 1, 1), "░");
        EXPECT_FALSE(DeviceIdentified);
        delete r.app;
        r.app = nullptr;
        EXPECT_TRUE(r.writesTo(0x300).empty());
        EXPECT_EQ(pc::machine().audit(), "");
    }
}

TEST(StartUp, NothingAnsweringAtTheBaseIsReportedAndLeftAlone) {
    // An identification register that reads all ones: no board answers.
    SimRun r({simBoard(0x300, 5, "00001", 0xFFFF)});
    std::string box;
    r.display.key(kbEnter);
    r.display.then([&] { box = r.display.screenText(); });
    r.display.key(kbEnter);
    r.display.key(kbAltX);
    r.run();
    EXPECT_TRUE(contains(box, "ERROR")) << box;
    EXPECT_TRUE(contains(box, "Устройство не обнаружено!"));
    // The value read from the identification register is shown in the box.
    EXPECT_TRUE(contains(box, "FFFF:"));
    EXPECT_FALSE(contains(box, "Обнаружено устройство:"));
    EXPECT_FALSE(DeviceIdentified);
    EXPECT_EQ(Device.ID, 0xFFFF);
    // Unlike the start-up failures that end the program, this one lets it go on: Alt-X was still
    // read.
    EXPECT_TRUE(r.display.done());
    // Taken after the run, so the comparison covers the exit path alone and not the identification
    // read.
    const std::size_t before = r.trace.size();
    delete r.app;
    r.app = nullptr;
    EXPECT_EQ(r.trace.size(), before) << "the exit path touched a port";
}

TEST(StartUp, WithNothingAnsweringTheInterruptSettingsCannotUnhookWhatWasNeverHooked) {
    // IrqMode still holds its start value 0 ("in use") although nothing was
    // hooked; switching interrupts off would put back a vector and a mask
    // that were never saved.
    SimRun r({simBoard(0x300, 5, "00001", 0xFFFF)});
    r.display.key(kbEnter);  // the device list
    r.display.key(kbEnter);  // the not-found box
    r.display.key(kbAltI);
    r.display.key(kbDown);  // "Отключить прерывания", if the dialog were shown
    r.display.key(kbEnter);
    r.display.key(kbAltX);
    r.run();
    // The simulated board is configured with IRQ 5, but as it did not answer, that number must not
    // be taken over.
    EXPECT_EQ(kIRQ, 0);
    EXPECT_EQ(Device.Int, 0);
    EXPECT_TRUE(r.writesTo(0x20).empty()) << "the master controller was touched";
    EXPECT_TRUE(r.writesTo(0xA0).empty());
    delete r.app;
    r.app = nullptr;
    EXPECT_EQ(pc::machine().audit(), "");
}

TEST(StartUp, WithNothingAnsweringTheTestRunsWithInterruptsOff) {
    // The test must not announce interrupts and then fail for the want of
    // one that nothing could raise: its failure is the true one.
    SimRun r({simBoard(0x300, 5, "00001", 0xFFFF)});
    std::string screen;
    r.display.key(kbEnter);  // the device list
    r.display.key(kbEnter);  // the not-found box
    r.display.key(kbF4);
    r.display.key(kbEsc, 0);  // at once: stops the run (the registers answer)
    // Captured after the run has been stopped and before Alt-X, while its messages are still on
    // the screen.
    r.display.then([&] { screen = r.display.screenText(); });
    r.display.key(kbAltX);
    r.run();
    // The start value is 0, so the 1 shows that interrupts were turned off in the program and not
    // merely left alone.
    EXPECT_EQ(Device.IrqMode, 1);
    EXPECT_TRUE(contains(screen, "Прерывания ОТКЛЮЧЕНЫ")) << screen;
    EXPECT_FALSE(contains(screen, "Ошибка прерывания")) << screen;
    EXPECT_TRUE(r.writesTo(0x20).empty()) << "an interrupt was hooked";
    delete r.app;
    r.app = nullptr;
    EXPECT_EQ(pc::machine().audit(), "");
}
