// A keyboard for discovery tests: `keys` key presses, each becoming visible
// after `hitsBefore` calls of kbhit() without a key.
#pragma once

#include "platform/pc/pc.h"

struct FakeKeys : pc::KeyboardSource {
    int keys = 0;
    int hitsBefore = 0;
    int hits = 0;
    int taken = 0;
    long kbhitCalls = 0;

    bool kbhit() override {
        ++kbhitCalls;
        if (keys == 0) return false;
        return hits++ >= hitsBefore;
    }
    int getch() override {
        if (keys == 0) return -1;
        --keys;
        ++taken;
        hits = 0;
        return 'x';
    }
};
