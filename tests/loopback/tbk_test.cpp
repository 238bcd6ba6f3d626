// The loopback test run on simulated boards with the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/text/cp866.h"
#include "textwin/scrolwin.h"

namespace {

const std::string kStartIrq = "Нажмите любую клавишу для остановки теста ...";
const std::string kStartNoIrq =
    "Прерывания ОТКЛЮЧЕНЫ. Для остановки теста нажмите любую клавишу...";
const std::string kSuccess = "Тест выполнен успешно!";
const std::string kFailed = "Ошибки при выполнении теста!";

class RunTest : public BoardFixture {
  protected:
    // Interrupts in use, as the settings dialog leaves them.
    void useInterrupts() {
        Device.IrqMode = 0;
        dk_irq(Device.Int);
    }
    // Ends the application (its destructor releases a hookup) and audits.
    std::string finish() {
        app->shutDown();
        app.reset();
        return audit();
    }
    // Progress line (text, mode) as each pass left it.
    std::vector<std::pair<std::string, int>> progress;
    void recordProgress() {
        progress.clear();
        keys.onPoll = [this](int poll) {
            if (poll > 1) progress.emplace_back(line(1), mod[1]);
        };
    }
    // The window _TestTBK would open, for calling RunTBK itself.
    signed char run() {
        SW = new ScrollWindow(TRect(5, 3, 74, 20), "Тест DKR7-PCI"_cp);
        TProgram::deskTop->insert(SW);
        return app->RunTBK();
    }
    static void raiseOnce(int poll) {
        if (poll != 1) return;
        pc::machine().raiseIrq(5);
        pc::machine().lowerIrq(5);
    }
    void shadowsSet() { RDOK = RDOT = RDIK = RDIT = RMOD = RM = RINT = 0x1234; }
    static bool shadowsZero() {
        return RDOK == 0 && RDOT == 0 && RDIK == 0 && RDIT == 0 && RMOD == 0 && RM == 0 &&
               RINT == 0;
    }
};

TEST_F(RunTest, CleanRunStoppedByKeyAfterPasses) {
    for (int irqMode : {0, 1}) {
        SCOPED_TRACE(irqMode);
        start();
        if (irqMode == 0) useInterrupts();
        traceOn();
        keys.after = 5;
        recordProgress();
        shadowsSet();
        app->TestTBK();
        EXPECT_EQ(keys.polls, 6);
        ASSERT_EQ(count, 3);
        EXPECT_EQ(line(0), irqMode == 0 ? kStartIrq : kStartNoIrq);
        EXPECT_EQ(cp866::toUtf8(std::string(strings[1]).substr(0, 37)),
                  "Длительность теста: 00:00:00   Цикл: ");
        EXPECT_EQ(line(2), kSuccess);
        EXPECT_EQ(mod[0], 0);
        EXPECT_EQ(mod[1], 0);
        EXPECT_EQ(mod[2], 0);
        ASSERT_EQ(progress.size(), 5u);
        for (int p = 0; p < 5; ++p) {
            EXPECT_NE(progress[p].first.find("Цикл: " + std::to_string(p + 1) + "   "),
                      std::string::npos)
                << progress[p].first;
            EXPECT_EQ(progress[p].first.find("Ошибок"), std::string::npos);
        }
        EXPECT_TRUE(shadowsZero());
        EXPECT_EQ(TestFlag, 1);
        // The interrupt checks run only with interrupts in use: the K mask
        // is set once per pass.
        EXPECT_EQ(traced("out 0x0306 0xFF00"), irqMode == 0 ? 5 : 0);
        // The run ends with a reset of the board.
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), "in 0x0304 0x40D0");
        // The window shows the run's lines (drawn while no event loop ran).
        const std::string screen = display.screenText();
        EXPECT_NE(screen.find("Тест DKR7-PCI"), std::string::npos);
        EXPECT_NE(screen.find(kSuccess), std::string::npos);
        EXPECT_NE(screen.find("Цикл: 5"), std::string::npos);
        if (irqMode == 1) {
            EXPECT_EQ(audit(), "");
        }
        EXPECT_EQ(finish(), "");
    }
}

TEST_F(RunTest, ProgressLineIsShownAtEveryPass) {
    start();
    keys.after = 3;
    int flushes = 0;
    keys.onPoll = [&](int poll) {
        if (poll < 2) return;
        EXPECT_GT(display.flushCount, flushes);
        flushes = display.flushCount;
        EXPECT_NE(display.screenText().find("Цикл: " + std::to_string(poll - 1)),
                  std::string::npos);
    };
    app->TestTBK();
    EXPECT_EQ(finish(), "");
}

TEST_F(RunTest, KeyAlreadyWaitingEndsBeforeTheFirstPass) {
    start();
    traceOn();
    keys.after = 0;
    app->TestTBK();
    EXPECT_EQ(keys.polls, 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(line(0), kStartNoIrq);
    EXPECT_EQ(line(1), " ");
    EXPECT_EQ(line(2), kSuccess);
    // Reset and flags read at the start, nothing written, reset at the end.
    for (const auto& l : trace)
        EXPECT_EQ(l.rfind("out 0x030", 0), std::string::npos) << l;
    EXPECT_EQ(audit(), "");
    EXPECT_EQ(finish(), "");
}

struct Fault {
    const char* name;
    void (*edit)(sim::BoardConfig&);
    int irqMode;
    const char* message;
    std::uint16_t code;
    // Another device raises the board's IRQ line once, at the first pass.
    bool foreignIrq = false;
};

const Fault kFaults[] = {
    {"no plug", [](sim::BoardConfig& b) { b.plug = false; }, 1, "Ошибка формир.-приема РК!", 11},
    {"stuck K line", [](sim::BoardConfig& b) { b.stuckK = 0x0008; }, 1, "Ошибка формир.-приема РК!",
     11},
    {"stuck T line", [](sim::BoardConfig& b) { b.stuckT = 0x0008; }, 1, "Ошибка формир.-приема РК!",
     21},
    {"no flags", [](sim::BoardConfig& b) { b.noFlags = true; }, 1, "Ошибка формир флагов!", 31},
    {"sticky flags", [](sim::BoardConfig& b) { b.stickyFlags = true; }, 1, "Ошибка формир флагов!",
     31},
    {"no interrupt", [](sim::BoardConfig& b) { b.noIrq = true; }, 0, "Ошибка прерывания!", 41},
    // A board that interrupts on every K write: the handler reads (and so
    // clears) the flags before the flag check can, which fails first.
    {"spurious interrupt, interrupts off", [](sim::BoardConfig& b) { b.spuriousIrq = true; }, 1,
     "Ошибка формир флагов!", 31},
    {"spurious interrupt, interrupts on", [](sim::BoardConfig& b) { b.spuriousIrq = true; }, 0,
     "Ошибка формир флагов!", 31},
    // An interrupt that leaves the flags alone is caught after the flag checks.
    {"interrupt with the mask at 0, interrupts off", [](sim::BoardConfig&) {}, 1,
     "Ошибка:незапланированное прерывание", 0, true},
    {"interrupt with the mask at 0, interrupts on", [](sim::BoardConfig&) {}, 0,
     "Ошибка:незапланированное прерывание", 0, true},
};

TEST_F(RunTest, FailureInStopModeLeavesOneLineAndNoVerdict) {
    for (const Fault& f : kFaults) {
        SCOPED_TRACE(f.name);
        start(f.edit);
        if (f.irqMode == 0) useInterrupts();
        keys.after = 100;
        if (f.foreignIrq) keys.onPoll = raiseOnce;
        shadowsSet();
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(keys.polls, 1);  // stopped in the first pass
        EXPECT_EQ(err, f.code);
        ASSERT_EQ(count, 3);
        EXPECT_EQ(line(1), "Длительность теста: 00:00:00   Цикл: 1   ");
        EXPECT_EQ(mod[1], 0);
        EXPECT_EQ(line(2), f.message);
        EXPECT_EQ(mod[2], 1);
        EXPECT_EQ(errors, 0);
        // The shadows keep their values.
        EXPECT_EQ(RDOK, 0x1234);
        EXPECT_EQ(RMOD, 0x1234);
        if (f.irqMode == 1) {
            EXPECT_EQ(audit(), "");
        }
        EXPECT_EQ(finish(), "");
    }
}

TEST_F(RunTest, FailureInCountModeIsCounted) {
    for (const Fault& f : kFaults) {
        SCOPED_TRACE(f.name);
        start(f.edit);
        if (f.irqMode == 0) useInterrupts();
        Device.ErrorMode = 1;
        keys.after = 3;
        recordProgress();
        if (f.foreignIrq) {
            // At every pass, so that each one fails.
            keys.onPoll = [this](int poll) {
                if (poll > 1) progress.emplace_back(line(1), mod[1]);
                pc::machine().raiseIrq(5);
                pc::machine().lowerIrq(5);
            };
        }
        EXPECT_EQ(run(), 0);
        ASSERT_EQ(progress.size(), 3u);
        EXPECT_EQ(progress[0].first, "Длительность теста: 00:00:00   Цикл: 1    Ошибок: 0");
        EXPECT_EQ(progress[0].second, 0);
        for (int p = 1; p < 3; ++p) {
            EXPECT_NE(progress[p].first.find("Цикл: " + std::to_string(p + 1) +
                                             "    Ошибок: " + std::to_string(p)),
                      std::string::npos)
                << progress[p].first;
            EXPECT_EQ(progress[p].second, 1);
        }
        EXPECT_EQ(errors, 3);
        ASSERT_EQ(count, 3);  // no failure lines, only the verdict
        EXPECT_EQ(line(2), kFailed);
        EXPECT_EQ(mod[2], 1);
        // On the screen (interior from column 6, row 5): the start line in
        // the normal colour, progress and verdict highlighted.
        EXPECT_EQ(display.attr(6, 5), 0x1E);
        EXPECT_EQ(display.attr(6, 6), 0x1C);
        EXPECT_EQ(display.attr(6, 7), 0x1C);
        EXPECT_TRUE(shadowsZero());
        if (f.irqMode == 1) {
            EXPECT_EQ(audit(), "");
        }
        EXPECT_EQ(finish(), "");
    }
}

// Passes that fail before their first wait, counted, on the virtual clock:
// time still goes by, a bus cycle a port access, so a run that is to end
// at a moment of the machine's clock (--seconds) ends.
TEST_F(RunTest, PassesFailingBeforeAnyWaitStillTakeTheMachinesTime) {
    start([](sim::BoardConfig& b) { b.plug = false; });
    Device.ErrorMode = 1;
    struct Until : pc::KeyboardSource {
        std::int64_t end = 0;
        long polls = 0;
        bool kbhit() override {
            if (++polls > 1'000'000) {
                ADD_FAILURE() << "the machine's clock stands still";
                return true;
            }
            return pc::machine().clock().nowNs() >= end;
        }
        int getch() override { return 0; }
    } until;
    long accesses = 0;
    pc::machine().setAccessTrace([&](const pc::PortAccess&) { ++accesses; });
    const std::int64_t t0 = pc::machine().clock().nowNs();
    until.end = t0 + 20'000'000;  // 20 ms
    pc::setKeyboard(&until);
    EXPECT_EQ(run(), 0);
    const std::int64_t spent = pc::machine().clock().nowNs() - t0;
    pc::machine().setAccessTrace(nullptr);
    EXPECT_EQ(spent, accesses * pc::kPortCycleNs);  // no wait: bus cycles alone
    EXPECT_GE(spent, 20'000'000);
    EXPECT_GT(errors, 1000);
    EXPECT_EQ(line(2), kFailed);
}

// Sits between the bus and the simulated board and bends what one register
// answers or receives, for the faults the board model has no switch for.
class Bender : public pc::PortDevice {
  public:
    explicit Bender(sim::Dkr7Board& b) : board(b) {}
    std::function<std::uint16_t(unsigned off, std::uint16_t v)> onRead, onWrite;
    std::uint16_t in(unsigned port, bool wide) override {
        std::uint16_t v = board.in(port, wide);
        return onRead ? onRead(port - board.config().base, v) : v;
    }
    void out(unsigned port, std::uint16_t v, bool wide) override {
        board.out(port, onWrite ? onWrite(port - board.config().base, v) : v, wide);
    }
    sim::Dkr7Board& board;
};

// Every check of a pass in turn, each with its own message: the second flag
// check and the second interrupt check have texts of their own.
TEST_F(RunTest, EachCheckReportsItsOwnFailure) {
    using Bend = std::function<std::uint16_t(unsigned, std::uint16_t)>;
    sim::Dkr7Board* cur = nullptr;
    std::uint16_t last = 0;
    // A flag register that the read does not clear, under one mode.
    auto notCleared = [&](std::uint16_t mode) -> Bend {
        return [&, mode](unsigned off, std::uint16_t v) {
            if (off != 6 || cur->mode() != mode) return v;
            const std::uint16_t r = v ? v : last;
            last = v;
            return r;
        };
    };
    const struct {
        const char* name;
        int irqMode;
        Bend onRead, onWrite;
        const char* message;
        std::uint16_t code;
    } cases[] = {
        {"K read wrong for the crossed pattern",
         1,
         [&](unsigned off, std::uint16_t v) {
             return off == 0 && cur->outK() == 0xFFFB ? std::uint16_t(v ^ 0x4000) : v;
         },
         {},
         "Ошибка формир.-приема РК!",
         12},
        {"T read wrong for the direct pattern",
         1,
         [&](unsigned off, std::uint16_t v) {
             return off == 2 && cur->outT() == 0xFFFB ? std::uint16_t(v ^ 0x0001) : v;
         },
         {},
         "Ошибка формир.-приема РК!",
         22},
        {"flags not cleared, check 1", 1, notCleared(0xFF00), {}, "Ошибка формир флагов!", 30},
        {"flag missing on rising K",
         1,
         [&](unsigned off, std::uint16_t v) {
             return off == 6 && cur->mode() == 0x00FF && v ? std::uint16_t(v & 0x00FF) : v;
         },
         {},
         "Ошибка формир. флагов !",
         32},
        {"flags not cleared, check 2", 1, notCleared(0x00FF), {}, "Ошибка формир. флагов !", 30},
        {"no interrupt from the K lines",
         0,
         {},
         [](unsigned off, std::uint16_t v) {
             return off == 6 && v == 0xFF00 ? std::uint16_t(0) : v;
         },
         "Ошибка прерывания!",
         41},
        {"no interrupt from the T lines",
         0,
         {},
         [](unsigned off, std::uint16_t v) {
             return off == 6 && v == 0x00FF ? std::uint16_t(0) : v;
         },
         "Ошибка прерывания !",
         42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        sim::SimMachine* m = sim::current();
        ASSERT_NE(m, nullptr);
        cur = &m->board(0);
        last = 0;
        Bender bender(*cur);
        bender.onRead = c.onRead;
        bender.onWrite = c.onWrite;
        m->release(*cur);
        ASSERT_TRUE(m->claim(cur->config().base, 8, bender));
        if (c.irqMode == 0) useInterrupts();
        keys.after = 100;
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(keys.polls, 1);
        EXPECT_EQ(err, c.code);
        ASSERT_EQ(count, 3);
        EXPECT_EQ(line(2), c.message);
        EXPECT_EQ(mod[2], 1);
        EXPECT_EQ(finish(), "");
        m->release(bender);
    }
}

TEST_F(RunTest, PassNumbersWrapAt9999) {
    start();
    keys.after = 10001;
    std::vector<std::string> seen;
    keys.onPoll = [&](int poll) {
        if (poll >= 9998 && poll <= 10002) seen.push_back(line(1));
    };
    run();
    ASSERT_EQ(seen.size(), 5u);
    // Polls 9998..10002 follow passes 9997..10001, numbered 9997, 9998, 0, 1, 2.
    const char* numbers[] = {"9997", "9998", "0   ", "1   ", "2   "};
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(seen[i].find(std::string("Цикл: ") + numbers[i]), std::string::npos) << seen[i];
    EXPECT_EQ(finish(), "");
}

TEST_F(RunTest, ErrorCountAbove9999Restarts) {
    // A failing board: pass p shows p - 1 errors until the count passes 9999.
    start([](sim::BoardConfig& b) { b.plug = false; });
    Device.ErrorMode = 1;
    keys.after = 10003;
    std::vector<std::string> seen;
    keys.onPoll = [&](int poll) {
        if (poll >= 10000 && poll <= 10003) seen.push_back(line(1));
    };
    run();
    ASSERT_EQ(seen.size(), 4u);
    // Passes 9999 .. 10002 (numbered 0 .. 3).
    EXPECT_NE(seen[0].find("Цикл: 0    Ошибок: 9998"), std::string::npos) << seen[0];
    EXPECT_NE(seen[1].find("Цикл: 1    Ошибок: 9999"), std::string::npos) << seen[1];
    EXPECT_NE(seen[2].find("Цикл: 2    Ошибок: 9999"), std::string::npos) << seen[2];
    EXPECT_NE(seen[3].find("Цикл: 3    Ошибок: 1"), std::string::npos) << seen[3];
    EXPECT_EQ(cp866::toUtf8(strings[1]).back(), '2');  // after pass 10003
    EXPECT_EQ(line(2), kFailed);
    EXPECT_EQ(finish(), "");
}

TEST_F(RunTest, CountRestartedWithoutAFailingPassEndsInSuccess) {
    start();
    Device.ErrorMode = 1;
    keys.after = 2;
    // The counter stands above 9999 before pass 2 without a pass of this run
    // failing: it restarts, and the verdict follows the passes (a run whose
    // passes failed ends in failure whatever the count shows: see Soak).
    keys.onPoll = [](int poll) {
        if (poll == 2) errors = 10000;
    };
    run();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(line(2), kSuccess);
    EXPECT_EQ(finish(), "");
}

TEST_F(RunTest, NewRunReplacesTheOpenWindow) {
    start();
    keys.after = 1;
    app->TestTBK();
    ScrollWindow* first = SW;
    ASSERT_NE(first, nullptr);
    strings[10][0] = 'x';
    keys.polls = 0;
    app->TestTBK();
    EXPECT_NE(SW, nullptr);
    EXPECT_EQ(TestFlag, 1);
    EXPECT_EQ(strings[10][0], '\0');
    EXPECT_EQ(count, 3);
    // Only one test window is on the desktop.
    int windows = 0;
    TProgram::deskTop->forEach(
        [](TView* v, void* n) {
            if (dynamic_cast<ScrollWindow*>(v)) ++*static_cast<int*>(n);
        },
        &windows);
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(finish(), "");
}

TEST_F(RunTest, ExitReleasesOnlyWhatWasHooked) {
    // Interrupts in use: the exit path puts vector and mask back.
    start();
    useInterrupts();
    EXPECT_NE(audit(), "");
    EXPECT_EQ(finish(), "");

    // No board identified: Device is as at start, and no port is touched.
    start();
    resetProgramState();
    traceOn();
    app->RestoreOldInterrupt();
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(finish(), "");
}

}  // namespace
