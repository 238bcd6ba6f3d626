// Start-up without the operator (the unattended test): the board is chosen
// and identified as the dialogs would, and nothing is shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/defines.h"
#include "harness.h"

namespace {

using U = TMyApp::Unattended;

struct Case {
    const char* name;
    std::vector<sim::BoardConfig> boards;
    bool pcibios;
    std::uint16_t base;
    U::Outcome outcome;
    std::uint16_t chosen;  // Device.Base afterwards
    std::uint8_t irq;      // Device.Int and kIRQ afterwards
    int rids;              // identification reads at the chosen base
};

const Case kCases[] = {
    {"one board, none asked for",
     {simBoard(0x300, 5, "00001", 0x1234)},
     true,
     0,
     U::Identified,
     0x300,
     5,
     1},
    {"one board, asked for by its base",
     {simBoard(0x300, 5, "00001")},
     true,
     0x300,
     U::Identified,
     0x300,
     5,
     1},
    {"second of two, its own IRQ",
     {simBoard(0x300, 5, "00001"), simBoard(0x320, 11, "00002")},
     true,
     0x320,
     U::Identified,
     0x320,
     11,
     1},
    {"two boards, none asked for",
     {simBoard(0x300, 5, "00001"), simBoard(0x320, 11, "00002")},
     true,
     0,
     U::SeveralBoards,
     0,
     0,
     0},
    {"a base no board has", {simBoard(0x300, 5, "00001")}, true, 0x310, U::BadBase, 0x310, 0, 0},
    {"nothing answers", {simBoard(0x300, 5, "00001", 0xFFFF)}, true, 0, U::NoAnswer, 0x300, 0, 1},
    {"no board", {}, true, 0, U::NoBoard, 0, 0, 0},
    {"no PCI BIOS", {simBoard(0x300, 5, "00001")}, false, 0, U::NoBios, 0, 0, 0},
};

}  // namespace

TEST(Unattended, ChoosesAndIdentifiesAsStartUpDoesWithoutShowingAnything) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SimRun r(c.boards, c.pcibios);
        U choice;
        choice.base = c.base;
        r.app = new TMyApp(choice);
        EXPECT_EQ(choice.outcome, c.outcome);
        EXPECT_EQ(choice.boards, c.pcibios ? int(c.boards.size()) : 0);
        EXPECT_EQ(Device.Base, c.chosen);
        EXPECT_EQ(Device.Int, c.irq);
        EXPECT_EQ(kIRQ, c.irq);
        EXPECT_EQ(DeviceIdentified, c.outcome == U::Identified);
        if (c.outcome == U::Identified) {
            EXPECT_EQ(Device.ErrorMode, 0);
            EXPECT_EQ(Device.IrqMode, 1);
            EXPECT_STREQ(Device.Name, "DKR7-PCI");
        }
        // The one port access is the identification read at the chosen base.
        char rid[32];
        std::snprintf(rid, sizeof rid, "in 0x%04X", c.chosen + 4);
        int rids = 0;
        for (const std::string& l : r.trace) {
            if (l.rfind(rid, 0) == 0)
                ++rids;
            else
                ADD_FAILURE() << "unexpected access " << l;
        }
        EXPECT_EQ(rids, c.rids);
        // No dialog, no error box: nothing ever asked for an event, and
        // nothing was left on the desktop.
        EXPECT_EQ(r.display.overrun, 0);
        EXPECT_EQ(r.display.idlePasses, 0);
        TScreen::flush();
        const std::string s = r.display.screenText();
        EXPECT_EQ(s.find("Обнаружен"), std::string::npos) << s;
        EXPECT_EQ(s.find("Ошибка"), std::string::npos) << s;
        delete r.app;  // nothing was hooked: nothing to take back
        r.app = nullptr;
        EXPECT_EQ(pc::machine().audit(), "");
    }
}

TEST(Unattended, TheBoardTableKeepsWhereEachBoardIsAndItsSerialNumber) {
    SimRun r({simBoard(0x300, 5, "11111"), simBoard(0x320, 11, "22222")});
    U choice;
    choice.base = 0x320;
    r.app = new TMyApp(choice);
    ASSERT_EQ(choice.outcome, U::Identified);
    EXPECT_STREQ(nFound[0].serial, "11111");
    EXPECT_STREQ(nFound[1].serial, "22222");
    EXPECT_NE(nFound[0].busDevFun, nFound[1].busDevFun);
    EXPECT_FALSE(nFound[0].serialCut);
    EXPECT_FALSE(nFound[1].serialCut);
}
