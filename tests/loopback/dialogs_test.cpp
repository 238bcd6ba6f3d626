// The settings dialogs, the reset and the information windows, driven with
// scripted keys and commands on the memory display.
#include <gtest/gtest.h>

#include <string>

#include "board/commands.h"
#include "fixture.h"

namespace {

class DialogTest : public BoardFixture {
  protected:
    WatchingDisplay& screen = display;
};

TEST_F(DialogTest, TestSettings) {
    start();
    traceOn();
    for (std::uint16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // Esc leaves the setting alone.
        Device.ErrorMode = mode;
        screen.watch = "Настройка Тестов";
        screen.pushKey(kbEsc);
        app->TestCfg();
        EXPECT_EQ(Device.ErrorMode, mode);
        // The current choice was marked.
        const std::string marked = mode == 0 ? "(•) Останавливать" : "(•) Не останавливать";
        EXPECT_NE(screen.seen.find(marked), std::string::npos) << screen.seen;
        // Down moves to the other choice; cmOK takes it.
        screen.pushKey(kbDown);
        screen.pushCommand(cmOK);
        app->TestCfg();
        EXPECT_EQ(Device.ErrorMode, 1 - mode);
        // Up and cancel: no change.
        screen.pushKey(kbUp);
        screen.pushCommand(cmCancel);
        app->TestCfg();
        EXPECT_EQ(Device.ErrorMode, 1 - mode);
    }
    EXPECT_FALSE(screen.stalled);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(audit(), "");
}

TEST_F(DialogTest, InterruptSettings) {
    start();
    const auto bios = pc::machine().getvect(0x0D);
    const std::uint8_t mask = pc::machine().master().imr;

    // Esc: nothing changes, no port is touched.
    traceOn();
    screen.pushKey(kbUp);
    screen.pushKey(kbEsc);
    app->SelectIRQ();
    EXPECT_EQ(Device.IrqMode, 1);
    EXPECT_TRUE(trace.empty());

    // Switching on: shadows cleared, board reset, then the hookup.
    RDOK = RDOT = RDIK = RDIT = RMOD = RM = RINT = 0x55;
    screen.pushKey(kbUp);
    screen.pushCommand(cmOK);
    app->SelectIRQ();
    EXPECT_EQ(Device.IrqMode, 0);
    EXPECT_EQ(RDOK | RDOT | RDIK | RDIT | RMOD | RM | RINT, 0);
    EXPECT_EQ(pc::machine().getvect(0x0D), &dk_int);
    EXPECT_EQ(pc::machine().master().imr, mask & ~0x20);
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[0], "in 0x0304 0x40D0");
    EXPECT_EQ(oldfunc_int, bios);

    // On again: nothing is hooked a second time and no port is touched.
    traceOn();
    screen.pushCommand(cmOK);
    app->SelectIRQ();
    EXPECT_EQ(Device.IrqMode, 0);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(oldfunc_int, bios);

    // Off: reset, vector and mask back.
    RM = 0x77;
    screen.pushKey(kbDown);
    screen.pushCommand(cmOK);
    app->SelectIRQ();
    EXPECT_EQ(Device.IrqMode, 1);
    EXPECT_EQ(RM, 0);
    EXPECT_EQ(audit(), "");

    // Off again: only RM is cleared.
    traceOn();
    RM = 0x77;
    RDOK = 0x11;
    screen.pushCommand(cmOK);
    app->SelectIRQ();
    EXPECT_EQ(RM, 0);
    EXPECT_EQ(RDOK, 0x11);
    EXPECT_TRUE(trace.empty());
    EXPECT_FALSE(screen.stalled);
    EXPECT_EQ(audit(), "");
}

TEST_F(DialogTest, InterruptSettingsNeedAUsableIrq) {
    for (unsigned irq : {0u, 16u, 255u}) {
        SCOPED_TRACE(irq);
        start();
        kIRQ = std::uint8_t(irq);
        traceOn();
        screen.pushCommand(cmOK);
        app->SelectIRQ();
        // No dialog ran: the command is still waiting.
        EXPECT_EQ(screen.pendingEvents(), 1u);
        EXPECT_EQ(Device.IrqMode, 1);
        EXPECT_TRUE(trace.empty());
        TEvent e;
        screen.MemoryDisplay::getEvent(e, 0);
    }
}

TEST_F(DialogTest, ResetClearsShadowsAndReadsTheId) {
    start();
    RDOK = RDOT = RDIK = RDIT = RMOD = RM = RINT = 0xAAAA;
    Device.ID = 0;
    traceOn();
    app->ResetDK();
    EXPECT_EQ(Device.ID, 0x40D0);
    EXPECT_EQ(RDOK | RDOT | RDIK | RDIT | RMOD | RM | RINT, 0);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0], "in 0x0304 0x40D0");
}

TEST_F(DialogTest, HotKeyListFillsTheStore) {
    start();
    for (auto& l : strings)
        std::snprintf(l, sizeof l, "old");
    TestFlag = 0;
    app->HotKeys(TRect(10, 3, 60, 20));
    TScreen::flush();
    EXPECT_EQ(HotKeysFlag, 1);
    EXPECT_EQ(TestFlag, 0);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(line(0), " F1 - просмотр 'горячих клавиш'");
    EXPECT_EQ(line(6), " Alt-X - выход");
    for (int i = 7; i < 12; ++i)
        EXPECT_EQ(line(i), "");
    EXPECT_EQ(line(12), "old");  // only the first 12 are overwritten
    const std::string s = display.screenText();
    EXPECT_NE(s.find("Горячие клавиши"), std::string::npos);
    EXPECT_NE(s.find("F4 - Запуск теста"), std::string::npos);
    // Closing it clears its flag and leaves TestFlag alone.
    TestFlag = 1;
    TObject::destroy(TProgram::deskTop->current);
    EXPECT_EQ(HotKeysFlag, 0);
    EXPECT_EQ(TestFlag, 1);
}

TEST_F(DialogTest, InformationBoxesShowTheirTexts) {
    start();
    screen.watch = "Версия программы";
    screen.pushKey(kbEsc);
    app->Version();
    EXPECT_NE(screen.seen.find("Версия 1.0"), std::string::npos) << screen.seen;
    EXPECT_NE(screen.seen.find("от 31 октября 2002г."), std::string::npos);

    screen.watch = "Об авторах";
    screen.pushCommand(cmOK);
    app->Autor();
    for (const char* text :
         {"Автор программы:", "Группа разработки DKR7-PCI", "Замечания и предложения",
          "принимаются по адресу:", "support@example.org"})
        EXPECT_NE(screen.seen.find(text), std::string::npos) << text << "\n" << screen.seen;
    EXPECT_FALSE(screen.stalled);
}

TEST_F(DialogTest, HelpWindowOpensOnce) {
    start();
    app->HelpWindow(TRect(3, 1, 75, 20));
    TScreen::flush();
    EXPECT_EQ(HelpFlag, 1);
    EXPECT_NE(display.screenText().find("Help.txt"), std::string::npos);
    TObject::destroy(TProgram::deskTop->current);
    EXPECT_EQ(HelpFlag, 0);
}

}  // namespace
