// The set-up the PC tests share: a bare machine on a virtual clock,
// installed as the one pc:: talks to, and the platform reset around it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/pc/machine.h"

class VirtualPcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::resetPlatform();
        auto owned = std::make_unique<pc::Machine>(pc::makeVirtualClock());
        m = owned.get();
        pc::installMachine(std::move(owned));
    }
    void TearDown() override { pc::resetPlatform(); }
    pc::Machine* m = nullptr;
};
