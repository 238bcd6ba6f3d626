// The keyboard of the pc:: services over the screen's display, and the
// display wrapper that does the idle waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/keyboard.h"
#include "app/wait_display.h"
#include "platform/tv/backend/memory_display.h"

TEST(DisplayKeyboard, KbhitLeavesTheKeyGetchTakesOne) {
    MemoryDisplay d(80, 25);
    DisplayKeyboard kb(d);
    EXPECT_FALSE(kb.kbhit());
    d.pushKey('a');
    d.pushKey(kbF3);
    EXPECT_TRUE(kb.kbhit());
    EXPECT_TRUE(kb.kbhit());
    EXPECT_EQ(d.pendingEvents(), 2u) << "kbhit took a key";
    EXPECT_EQ(kb.getch(), 'a');
    EXPECT_EQ(kb.getch(), 0) << "a key without a character: 0, then its scan code";
    EXPECT_TRUE(kb.kbhit());
    EXPECT_EQ(kb.getch(), kbF3 >> 8);
    EXPECT_FALSE(kb.kbhit());
}

namespace {

// Counts how often the wrapper asks the terminal, and whether it waited.
class CountingDisplay : public MemoryDisplay {
  public:
    bool getEvent(TEvent& event, int timeoutMs) override {
        ++looks;
        if (timeoutMs != 0) ++waitingLooks;
        return MemoryDisplay::getEvent(event, 0);
    }
    int looks = 0;
    int waitingLooks = 0;
};

class Waits : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(pipe(fds), 0); }
    void TearDown() override {
        close(fds[0]);
        close(fds[1]);
    }
    // One pass of the program's loop: a look without waiting, then a wait.
    bool pass(WaitDisplay& w, TEvent& e) { return w.getEvent(e, 0) || w.getEvent(e, 4); }
    int fds[2];
    CountingDisplay inner;
};

}  // namespace

TEST_F(Waits, IdlePassesComeWithoutWakingTheTerminalEachTime) {
    WaitDisplay w(inner, fds[0]);
    TEvent e;
    for (int i = 0; i < 64; ++i)
        EXPECT_FALSE(pass(w, e));
    EXPECT_EQ(inner.waitingLooks, 0) << "the terminal's own wait was used";
    EXPECT_GE(inner.looks, 64 / 8) << "the terminal must still be asked now and then (resize)";
    EXPECT_LT(inner.looks, 64);
}

TEST_F(Waits, InputIsDeliveredWithinThePassesAlreadyWaitedFor) {
    WaitDisplay w(inner, fds[0]);
    TEvent e;
    for (int i = 0; i < 5; ++i)
        pass(w, e);
    inner.pushKey('7');
    ASSERT_EQ(write(fds[1], "7", 1), 1);  // the terminal's descriptor becomes readable
    int passes = 1;
    while (!pass(w, e) && passes < 10)
        ++passes;
    EXPECT_LE(passes, 4) << "passes already waited for take no time";
    EXPECT_EQ(e.keyDown.keyCode, '7');
}

TEST_F(Waits, AKeyFoundByKbhitIsNotLeftBehind) {
    WaitDisplay w(inner, fds[0]);
    DisplayKeyboard kb(w);
    TEvent e;
    for (int i = 0; i < 3; ++i)
        pass(w, e);
    inner.pushKey('5');  // already decoded by the terminal, descriptor empty
    EXPECT_TRUE(kb.kbhit());
    ASSERT_TRUE(pass(w, e));
    EXPECT_EQ(e.keyDown.keyCode, '5');
}

TEST_F(Waits, AMousePressIsNoKeyAndKeepsItsPlace) {
    // The loopback test runs until kbhit reports a key: a click must not
    // stop it, and neither the click nor the key may get lost or reordered.
    WaitDisplay w(inner, fds[0]);
    DisplayKeyboard kb(w);
    inner.pushMouse(evMouseDown, 10, 5);
    inner.pushMouse(evMouseUp, 10, 5, 0);
    EXPECT_FALSE(kb.kbhit());
    EXPECT_FALSE(kb.kbhit());
    inner.pushKey('x');
    EXPECT_TRUE(kb.kbhit());
    EXPECT_TRUE(kb.kbhit());
    const ushort order[3] = {evMouseDown, evMouseUp, evKeyDown};
    for (ushort what : order) {
        TEvent e;
        ASSERT_TRUE(pass(w, e));
        EXPECT_EQ(e.what, what);
    }
    TEvent e;
    EXPECT_FALSE(pass(w, e));
    EXPECT_FALSE(kb.kbhit());
}
