// The set-up the screen tests of dkr7test share: a simulated PC with one
// board at 0x300 (IRQ 5, serial 00001, loopback plug fitted).
#pragma once

#include <gtest/gtest.h>

#include "harness.h"

class OneBoardTest : public ::testing::Test {
  protected:
    OneBoardTest() : r({simBoard(0x300, 5, "00001")}) {}
    // The two start-up boxes answered: the script goes on from the register
    // windows.
    void startUp() {
        r.display.key(kbEnter);
        r.display.key(kbEnter);
        r.display.idle(1);
    }
    // Alt-X, the run, and the whole script used.
    void quitAndRun() {
        r.display.key(kbAltX);
        r.run();
        EXPECT_TRUE(r.display.done());
    }
    SimRun r;
};
