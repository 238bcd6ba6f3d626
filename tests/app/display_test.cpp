// The keyboard of the pc:: services over the screen's display.
#include <gtest/gtest.h>

#include "app/keyboard.h"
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

TEST(DisplayKeyboard, AMousePressIsNoKeyAndKeepsItsPlace) {
    // The loopback test runs until kbhit reports a key: a click must not
    // stop it, and neither the click nor the key may get lost or reordered.
    MemoryDisplay d(80, 25);
    DisplayKeyboard kb(d);
    d.pushMouse(evMouseDown, 10, 5);
    d.pushMouse(evMouseUp, 10, 5, 0);
    EXPECT_FALSE(kb.kbhit());
    EXPECT_FALSE(kb.kbhit());
    d.pushKey('x');
    EXPECT_TRUE(kb.kbhit());
    EXPECT_TRUE(kb.kbhit());
    const ushort order[3] = {evMouseDown, evMouseUp, evKeyDown};
    for (ushort what : order) {
        TEvent e;
        ASSERT_TRUE(d.getEvent(e, 0));
        EXPECT_EQ(e.what, what);
    }
    TEvent e;
    EXPECT_FALSE(d.getEvent(e, 0));
    EXPECT_FALSE(kb.kbhit());
}
