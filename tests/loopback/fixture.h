// A simulated PC with one board at 0x300 on IRQ 5 (virtual clock), a memory
// display and the application, with the board chosen as start-up leaves it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/dkr7_pci.h"
#include "platform/text/cp866.h"
#include "platform/tv/backend/memory_display.h"
#include "tests/loopback/chosen_board.h"

// Keys for pc::kbhit: none until `after` polls, then one key that is never
// taken.  `onPoll` runs at every poll with its number (1 = before pass 1).
class ScriptedKeys : public pc::KeyboardSource {
  public:
    int after = 0;
    int polls = 0;
    std::function<void(int)> onPoll;
    bool kbhit() override {
        ++polls;
        if (onPoll) onPoll(polls);
        return polls > after;
    }
    int getch() override {
        ADD_FAILURE() << "the key must be left for the application";
        return 0;
    }
};

// Remembers the last screen that showed `watch`, and ends a dialog the
// script forgot to end (so a fault fails the test instead of hanging it).
class WatchingDisplay : public MemoryDisplay {
  public:
    std::string watch;
    std::string seen;
    bool stalled = false;
    void flush(const TScreenCell* cells, int cols, int rows) override {
        MemoryDisplay::flush(cells, cols, rows);
        if (!watch.empty()) {
            std::string s = screenText();
            if (s.find(watch) != std::string::npos) seen = s;
        }
    }
    bool getEvent(TEvent& event, int timeoutMs) override {
        if (MemoryDisplay::getEvent(event, timeoutMs)) return true;
        if (++idle_ > 2000) {
            stalled = true;
            idle_ = 0;
            pushCommand(cmCancel);
        }
        return false;
    }
    void pushCommand(ushort command) {
        TEvent e{};
        e.what = evCommand;
        e.message.command = command;
        e.message.infoPtr = nullptr;
        pushEvent(e);
    }

  private:
    int idle_ = 0;
};

class BoardFixture : public ::testing::Test {
  protected:
    void SetUp() override {}
    void TearDown() override { unchooseBoard(app); }

    // Builds the machine (after `edit` changes the board) and the
    // application; the board is chosen with interrupts off, errors stop.
    void start(const std::function<void(sim::BoardConfig&)>& edit = {}) {
        unchooseBoard(app);
        keys.after = 0;
        keys.polls = 0;
        keys.onPoll = {};
        sim::MachineConfig config = sim::defaultMachine();
        config.clock = sim::ClockKind::Virtual;
        if (edit) edit(config.boards.at(0));
        std::string error;
        app = chooseBoard(config, display, error);
        ASSERT_TRUE(app) << error;
        pc::setKeyboard(&keys);
    }

    // Port accesses from now on, as "out 0x0306 0xFF00" lines.
    void traceOn() {
        trace.clear();
        pc::machine().setTrace([this](const std::string& l) { trace.push_back(l); });
    }
    int traced(const std::string& line) const {
        int n = 0;
        for (auto& l : trace)
            n += l == line;
        return n;
    }

    static std::string line(int i) { return cp866::toUtf8(strings[i]); }
    std::string audit() { return pc::machine().audit(); }

    WatchingDisplay display;
    ScriptedKeys keys;
    std::unique_ptr<TMyApp> app;
    std::vector<std::string> trace;
};
