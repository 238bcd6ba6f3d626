// dkr7test on a simulated PC and a screen in memory: a script of keys, idle
// passes and checks stands for the operator; every port access the machine
// sees is recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/keyboard.h"
#include "app/myapp.h"
#include "board/defines.h"
#include "platform/boot/pci_setup.h"
#include "platform/pc/machine.h"
#include "platform/pci/pci_bios.h"
#include "platform/sim/sim_machine.h"
#include "platform/tv/backend/memory_display.h"

// A memory display fed from a script.  When the script is used up it keeps
// answering Esc and Alt-X, so that every modal box and finally the program
// end; a program that still runs after that fails the test.
class ScriptDisplay : public MemoryDisplay {
  public:
    ScriptDisplay() : MemoryDisplay(80, 25) {}

    // A key, after one idle pass (an operator never types before the screen
    // has settled; the status line follows the focus on idle passes only).
    void key(ushort code, int idleBefore = 1) {
        idle(idleBefore);
        TEvent e;
        e.what = evKeyDown;
        e.keyDown.keyCode = code;
        e.keyDown.controlKeyState = 0;
        steps_.push_back({e, 0, {}});
    }
    void text(const char* s) {
        for (; *s; ++s)
            key(ushort(static_cast<unsigned char>(*s)));
    }
    void mouse(int x, int y) {
        idle(1);
        TEvent e;
        e.what = evMouseDown;
        e.mouse.where = TPoint{x, y};
        e.mouse.buttons = mbLeftButton;
        steps_.push_back({e, 0, {}});
        e.what = evMouseUp;
        e.mouse.buttons = 0;
        steps_.push_back({e, 0, {}});
    }
    void idle(int passes) {
        if (passes <= 0) return;
        TEvent none;
        steps_.push_back({none, passes, {}});
    }
    // Runs when the program next asks for input (the screen is flushed then).
    void then(std::function<void()> check) {
        TEvent none;
        steps_.push_back({none, 0, std::move(check)});
    }
    bool done() const { return steps_.empty(); }

    bool getEvent(TEvent& event, int timeoutMs) override {
        polls_ = 0;
        while (!steps_.empty()) {
            Step& s = steps_.front();
            if (s.check) {
                auto check = std::move(s.check);
                steps_.pop_front();
                check();
                continue;
            }
            if (s.idle > 0) {
                // A pass first polls (no wait), then waits: one idle pass
                // is one wait that found nothing.
                if (timeoutMs == 0) return false;
                if (--s.idle == 0) steps_.pop_front();
                ++idlePasses;
                return false;
            }
            event = s.event;
            steps_.pop_front();
            return true;
        }
        if (++overrun > 400) {
            ADD_FAILURE() << "the program did not end after its script";
            std::fflush(stdout);
            std::abort();
        }
        event.what = evKeyDown;
        event.keyDown.keyCode = (overrun % 2) ? kbEsc : kbAltX;
        event.keyDown.controlKeyState = 0;
        return true;
    }
    // A busy loop that waits for a key (the loopback test) sees only a key
    // at the head of the script; one that polls on and on without ever
    // asking for an event would otherwise hang the test instead of failing.
    bool inputPending() override {
        if (++polls_ > 20'000) {
            ADD_FAILURE() << "the program polled for a key that the script never gives it";
            std::fflush(stdout);
            std::abort();
        }
        return !steps_.empty() && steps_.front().idle == 0 && !steps_.front().check;
    }
    bool keyPending() override { return inputPending() && steps_.front().event.what == evKeyDown; }

    int idlePasses = 0;
    int overrun = 0;

  private:
    struct Step {
        TEvent event;
        int idle;
        std::function<void()> check;
    };
    std::deque<Step> steps_;
    long polls_ = 0;
};

inline sim::BoardConfig simBoard(unsigned base, unsigned irq, const char* serial,
                                 std::uint16_t rid = 0x40D0) {
    sim::BoardConfig b;
    b.base = std::uint16_t(base);
    b.irq = irq;
    b.serial = serial;
    b.rid = rid;
    return b;
}

// One program run: the machine, the screen, the keyboard and the trace.
class SimRun {
  public:
    explicit SimRun(std::vector<sim::BoardConfig> boards, bool pcibios = true) {
        pc::resetPlatform();
        resetProgramState();
        config.pcibios = pcibios;
        config.clock = sim::ClockKind::Virtual;
        config.boards = std::move(boards);
        std::string error;
        if (!sim::installMachine(config, error)) ADD_FAILURE() << error;
        boot::installPciBios(&config);
        pc::machine().setTrace([this](const std::string& line) { trace.push_back(line); });
        pc::setKeyboard(&keyboard);
        TScreen::setDisplay(&display);
    }
    ~SimRun() {
        delete app;
        TScreen::setDisplay(nullptr);
        pc::setKeyboard(nullptr);
        pcibios::setService(nullptr);
        pc::resetPlatform();
        resetProgramState();
    }
    // Builds the application (start-up selection included) and runs it to
    // its end; the application object stays for inspection.
    void run() {
        app = new TMyApp;
        app->run();
    }
    sim::Dkr7Board& board(std::size_t i = 0) { return sim::current()->board(i); }
    // Port writes ("out 0x0300 0x40D0") to the 8 ports from `base`.
    std::vector<std::string> writesTo(unsigned base) const {
        std::vector<std::string> out;
        for (const std::string& l : trace) {
            unsigned port = 0, value = 0;
            if (std::sscanf(l.c_str(), "out %x %x", &port, &value) == 2 && port >= base &&
                port < base + 8)
                out.push_back(l);
        }
        return out;
    }
    std::size_t count(const std::string& line) const {
        std::size_t n = 0;
        for (const std::string& l : trace)
            n += l == line;
        return n;
    }
    std::string row(int y, int x = 0, int w = -1) const { return display.rowText(y, x, w); }

    sim::MachineConfig config;
    ScriptDisplay display;
    DisplayKeyboard keyboard{display};
    std::vector<std::string> trace;
    TMyApp* app = nullptr;
};
