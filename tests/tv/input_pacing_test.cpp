// Mouse tracking that a terminal's lost releases, chords and keys cannot
// wedge, and idle passes paced by the clock.
#include <chrono>
#include <thread>

#include "tests/tv/tv_fixture.h"

namespace {

struct MouseStep {
    ushort what;
    int x, y;
    uchar buttons;
};

struct TrackingCase {
    const char* name;
    std::vector<MouseStep> steps;
    int commandsBeforeProbe;  // cmTestA produced by the clicks themselves
    bool windowMoves;
};

class MouseTracking : public TvTest, public ::testing::WithParamInterface<TrackingCase> {};

// "~F2~ A" on the status line binds cmTestA; the window's title bar is on
// screen row 3 (the desktop starts below the menu bar).
constexpr int kItemY = 24;
constexpr int kTitleY = 3;

TEST_P(MouseTracking, EndsAndTheNextKeyIsHandled) {
    const TrackingCase& c = GetParam();
    TWindow* w = newWindow(TRect(10, 2, 50, 12), "Win", 1);
    pump();
    const int itemX = int(row(kItemY).find("F2 A"));
    ASSERT_GT(itemX, 0) << row(kItemY);
    for (const MouseStep& s : c.steps) {
        const int x = s.y == kItemY ? itemX + s.x : s.x;
        display.pushMouse(s.what, x, s.y, s.buttons);
    }
    const TPoint before = w->origin;
    // The probe, in the same read as the mouse reports: an ordinary key
    // must still work (before the fix it fed a tracking loop for ever).
    display.pushKey(kbF2);
    pump();
    EXPECT_EQ(TView::mouseTracking, 0) << "a tracking loop is still running";
    EXPECT_EQ(std::count(app->commands.begin(), app->commands.end(), cmTestA),
              c.commandsBeforeProbe + 1);
    if (c.windowMoves) {
        EXPECT_NE(w->origin, before);
    } else {
        EXPECT_EQ(w->origin, before);
    }
}

const TrackingCase kTrackingCases[] = {
    {"ChordOnTheStatusLine",
     {{evMouseDown, 1, kItemY, mbLeftButton},
      {evMouseDown, 1, kItemY, mbRightButton},
      {evMouseUp, 1, kItemY, 0}},
     1,
     false},
    {"ChordOnTheStatusLineAsTheTerminalReportsIt",
     {{evMouseDown, 1, kItemY, mbLeftButton},
      {evMouseDown, 1, kItemY, mbLeftButton | mbRightButton},
      {evMouseUp, 1, kItemY, 0}},
     1,
     false},
    {"LostReleaseOnTheStatusLine",
     {{evMouseDown, 1, kItemY, mbLeftButton},
      {evMouseDown, 1, kItemY, mbLeftButton},
      {evMouseUp, 1, kItemY, 0}},
     2,
     false},
    {"LostReleaseOnTheStatusLineNeverMadeUp",
     {{evMouseDown, 1, kItemY, mbLeftButton}, {evMouseDown, 1, kItemY, mbLeftButton}},
     1,
     false},
    {"LostReleaseOnATitleBar",
     {{evMouseDown, 20, kTitleY, mbLeftButton},
      {evMouseDown, 25, kTitleY, mbLeftButton},
      {evMouseUp, 25, kTitleY, 0}},
     0,
     false},
    {"ChordOnATitleBar",
     {{evMouseDown, 20, kTitleY, mbLeftButton},
      {evMouseDown, 20, kTitleY, mbRightButton},
      {evMouseMove, 22, kTitleY + 1, mbLeftButton | mbRightButton},
      {evMouseUp, 22, kTitleY + 1, 0}},
     0,
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, MouseTracking, ::testing::ValuesIn(kTrackingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TvTest, AKeyEndsADragAndIsHandledAfterIt) {
    TWindow* w = newWindow(TRect(10, 2, 50, 12), "Win", 1);
    pump();
    const TPoint before = w->origin;
    display.pushMouse(evMouseDown, 20, 3, mbLeftButton);
    display.pushKey(kbF2);  // the release never comes
    pump();
    EXPECT_EQ(TView::mouseTracking, 0);
    EXPECT_EQ(w->origin, before);
    EXPECT_EQ(std::count(app->commands.begin(), app->commands.end(), cmTestA), 1)
        << "the key that ended the drag was lost";
    // The release that comes late changes nothing; the next drag works.
    display.pushMouse(evMouseUp, 20, 3, 0);
    display.pushMouse(evMouseDown, 20, 3, mbLeftButton);
    display.pushMouse(evMouseMove, 23, 5, mbLeftButton);
    display.pushMouse(evMouseUp, 23, 5, 0);
    pump();
    EXPECT_EQ(w->origin, (TPoint{before.x + 3, before.y + 2}));
}

TEST_F(TvTest, EscEndsADragWithoutBeingHandled) {
    newWindow(TRect(10, 2, 50, 12), "Win", 1);
    pump();
    display.pushMouse(evMouseDown, 20, 3, mbLeftButton);
    display.pushKey(kbEsc);
    display.pushKey(kbF2);
    pump();
    EXPECT_EQ(TView::mouseTracking, 0);
    EXPECT_EQ(std::count(app->commands.begin(), app->commands.end(), cmTestA), 1);
}

// A display whose waits take the time they were asked for, as a terminal's do.
class SleepingDisplay : public MemoryDisplay {
  public:
    bool getEvent(TEvent& event, int timeoutMs) override {
        if (pendingEvents() == 0 && timeoutMs > 0) {
            waits.push_back(timeoutMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        }
        return MemoryDisplay::getEvent(event, 0);
    }
    std::vector<int> waits;
};

class QuietApp : public TApplication {
  public:
    QuietApp() : TProgInit(nullptr, nullptr, &TApplication::initDeskTop) {}
    int quietPasses() override { return quiet; }
    void idle() override {
        TApplication::idle();
        ++idles;
    }
    int quiet = 1;
    int idles = 0;
};

TEST(IdlePasses, QuietPassesAreWaitedForInOneSleepAndAllDelivered) {
    SleepingDisplay display;
    TScreen::setDisplay(&display);
    {
        QuietApp app;
        app.quiet = 5;
        int nothing = 0;
        for (int i = 0; i < 15; ++i) {
            TEvent e;
            app.getEvent(e);
            if (e.what == evNothing) ++nothing;
        }
        EXPECT_EQ(nothing, 15) << "every pass is delivered as an empty event";
        EXPECT_EQ(app.idles, 15) << "idle() runs once a pass";
        ASSERT_EQ(display.waits.size(), 3u) << "one sleep for five passes";
        for (int ms : display.waits)
            EXPECT_GE(ms, 4 * 5 - 4) << "the sleep lasts the passes it stands for";

        // Input ends a wait at once and is delivered before the passes.
        display.waits.clear();
        app.quiet = 1000;
        display.pushKey('x');
        TEvent e;
        app.getEvent(e);
        EXPECT_EQ(e.what, evKeyDown);
        EXPECT_TRUE(display.waits.empty());
        app.shutDown();
    }
    TScreen::setDisplay(nullptr);
}

TEST(IdlePasses, WithoutAHintEveryPassWaitsItsOwnTime) {
    SleepingDisplay display;
    TScreen::setDisplay(&display);
    {
        QuietApp app;
        for (int i = 0; i < 4; ++i) {
            TEvent e;
            app.getEvent(e);
        }
        EXPECT_EQ(display.waits.size(), 4u);
        app.shutDown();
    }
    TScreen::setDisplay(nullptr);
}

// The input's state belongs to its program: a button still held when one
// program ends does not auto-repeat in the next, nor after resetInput.
TEST(IdlePasses, AHeldButtonIsForgottenWithItsProgramAndByResetInput) {
    SleepingDisplay display;
    TScreen::setDisplay(&display);
    const int delay = TScreen::repeatDelayMs, tick = TScreen::repeatTickMs;
    TScreen::repeatDelayMs = TScreen::repeatTickMs = 0;  // held, it repeats at every look
    auto next = [](TProgram& app) {
        TEvent e;
        app.getEvent(e);
        return e.what;
    };
    {
        QuietApp app;
        display.pushMouse(evMouseDown, 5, 5, mbLeftButton);
        EXPECT_EQ(next(app), evMouseDown);
        EXPECT_EQ(next(app), evMouseAuto);
        EXPECT_EQ(next(app), evMouseAuto);
        app.resetInput();
        EXPECT_EQ(next(app), evNothing);
        display.pushMouse(evMouseDown, 5, 5, mbLeftButton);
        EXPECT_EQ(next(app), evMouseDown);
        app.shutDown();
    }
    {
        QuietApp app;
        EXPECT_EQ(next(app), evNothing) << "the last program's button repeats";
        app.shutDown();
    }
    TScreen::repeatDelayMs = delay;
    TScreen::repeatTickMs = tick;
    TScreen::setDisplay(nullptr);
}

}  // namespace
