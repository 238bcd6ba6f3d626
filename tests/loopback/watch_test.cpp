// What a watcher of the loopback run is told, and the lines an observer of
// the line store sees: the unattended test and the record rely on both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "platform/text/cp866.h"
#include "test/watch.h"
#include "textwin/scrolwin.h"

namespace {

// One object takes both roles, so a single vector records watcher calls and stored lines in the
// order they arrive. Two separate logs could not show that a pass is announced before its progress
// line changes.
struct Told : TestWatcher, LineObserver {
    std::vector<std::string> events;
    void runStarted() override { events.push_back("start"); }
    void passStarted() override { events.push_back("pass"); }
    void checkFailed(const char* message, std::uint16_t code) override {
        events.push_back("fail " + std::to_string(code) + " " + cp866::toUtf8(message));
    }
    void runEnded(signed char result) override {
        events.push_back("end " + std::to_string(result));
    }
    void lineStored(int index, const char* text, char mode, bool replaced) override {
        events.push_back((replaced ? "change " : "add ") + std::to_string(index) + " " +
                         std::to_string(int(mode)) + " " + cp866::toUtf8(text));
    }
};

class WatchTest : public BoardFixture {
  protected:
    // The platform keeps plain pointers to told, a member of this fixture. Both are cleared before
    // the base class tears the board down, so nothing reported from there on reaches it.
    void TearDown() override {
        setTestWatcher(nullptr);
        setLineObserver(nullptr);
        BoardFixture::TearDown();
    }
    // The tests call this after start(), so events holds what the run itself reports and nothing
    // from setting up.
    void watch() {
        setTestWatcher(&told);
        setLineObserver(&told);
    }
    Told told;
};

const std::string kStart =
    "add 0 0 Прерывания ОТКЛЮЧЕНЫ. Для остановки теста нажмите любую клавишу...";

}  // namespace

TEST_F(WatchTest, CleanRunIsToldPassByPassWithItsLines) {
    start();
    keys.after = 2;
    watch();
    app->TestTBK();
    const std::vector<std::string> want = {
        kStart,
        "add 1 0  ",
        "start",
        "pass",
        "change 1 0 Длительность теста: 00:00:00   Цикл: 1   ",
        "pass",
        "change 1 0 Длительность теста: 00:00:00   Цикл: 2   ",
        "add 2 0 Тест выполнен успешно!",
        "end 0",
    };
    EXPECT_EQ(told.events, want);
}

TEST_F(WatchTest, FailuresAreToldWithTheirCodesInBothModes) {
    struct Case {
        const char* name;
        // A plain function pointer is enough here, as the lambdas in the table capture nothing.
        void (*edit)(sim::BoardConfig&);
        bool foreignIrq;
        const char* failure;
    };
    const Case cases[] = {
        {"no plug", [](sim::BoardConfig& b) { b.plug = false; }, false,
         "fail 11 Ошибка формир.-приема РК!"},
        {"no flags", [](sim::BoardConfig& b) { b.noFlags = true; }, false,
         "fail 31 Ошибка формир флагов!"},
        // err stays 0 for it; the watcher gets the console demo's 33.
        {"unplanned interrupt", [](sim::BoardConfig&) {}, true,
         "fail 33 Ошибка:незапланированное прерывание"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stop mode: the failure, its line, the end.
        start(c.edit);
        keys.after = 5;
        // The request line goes up and down again within the first poll, so the run meets one
        // stray interrupt and later polls add no more.
        if (c.foreignIrq)
            keys.onPoll = [](int poll) {
                if (poll == 1) {
                    pc::machine().raiseIrq(5);
                    pc::machine().lowerIrq(5);
                }
            };
        // told is shared by all cases and both modes, so the events of the run before must go
        // first.
        told.events.clear();
        watch();
        app->TestTBK();
        // The iterator arithmetic below needs at least three events. ASSERT leaves the test here
        // instead of stepping before the beginning.
        ASSERT_GE(told.events.size(), 4u);
        const std::vector<std::string> tail(told.events.end() - 3, told.events.end());
        // Cuts off the prefix: "fail 11 " is 8 characters, which holds as long as the codes in the
        // table have two digits.
        const std::string message = std::string(c.failure).substr(8);
        // A failure line is stored with mode 1, where ordinary lines have 0.
        EXPECT_EQ(tail, (std::vector<std::string>{c.failure, "add 2 1 " + message, "end 1"}));
        setTestWatcher(nullptr);
        setLineObserver(nullptr);
        app->shutDown();
        app.reset();

        if (c.foreignIrq) continue;  // a one-time interrupt fails one pass only
        // Count mode: told at every pass, no line, the run goes on.
        start(c.edit);
        Device.ErrorMode = 1;
        keys.after = 3;
        told.events.clear();
        watch();
        app->TestTBK();
        int failures = 0;
        for (const std::string& e : told.events)
            failures += e == c.failure;
        // Three passes give three reports, and the run still ends with 0 because counting mode
        // does not treat a failure as the result.
        EXPECT_EQ(failures, 3);
        EXPECT_EQ(told.events.back(), "end 0");
        setTestWatcher(nullptr);
        setLineObserver(nullptr);
        app->shutDown();
        app.reset();
    }
}
