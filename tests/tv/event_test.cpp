#include "tests/tv/tv_fixture.h"

namespace {
std::vector<std::string> journal;

// Logs every focused event it sees with its owner's phase.
class Recorder : public TView {
  public:
    Recorder(const TRect& r, std::string n, ushort opts) : TView(r), name(std::move(n)) {
        options |= opts;
    }
    void handleEvent(TEvent& e) override {
        TView::handleEvent(e);
        if (e.what == evKeyDown || e.what == evCommand) {
            const char* ph = owner->phase == phPreProcess    ? "pre"
                             : owner->phase == phPostProcess ? "post"
                                                             : "focused";
            journal.push_back(name + ":" + ph + ":" +
                              (e.what == evKeyDown ? "key" : std::to_string(e.message.command)));
            if (e.what == evKeyDown && e.keyDown.charScan.charCode == 'x') {
                // Turns the key into a command for the owner, in place.
                e.what = evCommand;
                e.message.command = cmTestBig;
                e.message.infoPtr = nullptr;
            }
        }
    }
    std::string name;
};

class RecordingWindow : public TWindow {
  public:
    RecordingWindow(const TRect& r) : TWindowInit(&TWindow::initFrame), TWindow(r, "R", 0) {}
    void handleEvent(TEvent& e) override {
        TWindow::handleEvent(e);
        if (e.what == evCommand) {
            journal.push_back("window:" + std::to_string(e.message.command));
            if (e.message.command == cmTestBig) clearEvent(e);
        }
    }
};

class RecordingDialog : public TDialog {
  public:
    RecordingDialog() : TWindowInit(&TDialog::initFrame), TDialog(TRect(10, 3, 50, 12), "D") {
        helpCtx = 0xFF02;
    }
    void handleEvent(TEvent& e) override {
        if (e.what == evCommand) journal.push_back("dialog:" + std::to_string(e.message.command));
        if (e.what == evKeyDown) journal.push_back("dialog:key");
        TDialog::handleEvent(e);
    }
};
}  // namespace

class EventTest : public TvTest {
  protected:
    void SetUp() override {
        TvTest::SetUp();
        journal.clear();
    }
};

TEST_F(EventTest, FocusedEventsGoPreprocessFocusedPostprocess) {
    auto* w = new RecordingWindow(TRect(0, 0, 40, 10));
    w->insert(new Recorder(TRect(1, 1, 5, 2), "pre", ofPreProcess));
    w->insert(new Recorder(TRect(1, 2, 5, 3), "post", ofPostProcess));
    w->insert(new Recorder(TRect(1, 3, 5, 4), "both", ofPreProcess | ofPostProcess));
    auto* f = new Recorder(TRect(1, 4, 5, 5), "focus", ofSelectable);
    w->insert(f);
    TProgram::deskTop->insert(w);
    pump();
    ASSERT_EQ(w->current, f);
    key(ushort(0x1E00 | 'a'));
    // Front to back within each phase: the later inserted is in front.
    std::vector<std::string> want = {"both:pre:key", "pre:pre:key", "focus:focused:key",
                                     "both:post:key", "post:post:key"};
    EXPECT_EQ(journal, want);
}

TEST_F(EventTest, AViewTurnsAKeyIntoACommandForItsOwnerInTheSamePass) {
    auto* w = new RecordingWindow(TRect(0, 0, 40, 10));
    auto* post = new Recorder(TRect(1, 2, 5, 3), "post", ofPostProcess);
    w->insert(post);
    w->insert(new Recorder(TRect(1, 4, 5, 5), "focus", ofSelectable));
    TProgram::deskTop->insert(w);
    pump();
    key(ushort(0x2D00 | 'x'));
    std::vector<std::string> want = {"focus:focused:key", "post:post:1000", "window:1000"};
    EXPECT_EQ(journal, want);
    EXPECT_TRUE(app->commands.empty());  // the window consumed it
}

TEST_F(EventTest, StatusLineConvertsKeysBeforeAModalDialogSeesThem) {
    auto* d = new RecordingDialog();
    // The status line's hcChoice definition binds Enter to cmOK: the dialog
    // sees cmOK, never the key, and ends with it.  The definition changes on
    // the first idle pass, so the key comes after it.
    display.onEmpty = [&] {
        display.onEmpty = nullptr;
        display.pushKey(kbEnter);
    };
    ushort r = TProgram::deskTop->execView(d);
    TObject::destroy(d);
    EXPECT_EQ(r, cmOK);
    std::vector<std::string> want = {"dialog:10"};
    EXPECT_EQ(journal, want);
}

TEST_F(EventTest, DialogEscIsPostedAsCancelAndUnboundEnterBroadcastsDefault) {
    auto* d = new TDialog(TRect(10, 3, 50, 12), "D");  // help context 0: no Enter binding
    display.pushKey(kbEnter);  // becomes a cmDefault broadcast: nothing ends
    display.pushKey(kbEsc);    // posted cmCancel
    EXPECT_EQ(TProgram::deskTop->execView(d), cmCancel);
    TObject::destroy(d);
}

TEST_F(EventTest, PutEventHoldsOneEventDeliveredBeforeTheNextKey) {
    display.pushKey(kbF3);  // queued key
    TEvent a;
    a.what = evCommand;
    a.message.command = cmTestA;
    a.message.infoPtr = nullptr;
    TEvent b = a;
    b.message.command = cmTestB;
    app->putEvent(a);
    app->putEvent(b);  // overwrites a
    TEvent e;
    app->getEvent(e);
    EXPECT_EQ(e.what, evCommand);
    EXPECT_EQ(e.message.command, cmTestB);
    app->getEvent(e);
    EXPECT_EQ(e.what, evKeyDown);
    EXPECT_EQ(e.keyDown.keyCode, kbF3);
    app->getEvent(e);
    EXPECT_EQ(e.what, evNothing);  // an idle pass
}

TEST_F(EventTest, PostedCommandGoesToTheLoopRunningNext) {
    // cmQuit posted while a modal dialog runs reaches the dialog, not the
    // application.
    auto* d = new RecordingDialog();
    TEvent q;
    q.what = evCommand;
    q.message.command = cmQuit;
    q.message.infoPtr = nullptr;
    app->putEvent(q);
    display.pushKey(kbEsc);
    EXPECT_EQ(TProgram::deskTop->execView(d), cmCancel);
    TObject::destroy(d);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front(), "dialog:1");
    EXPECT_TRUE(app->commands.empty());
}

TEST_F(EventTest, DisabledCommandsAreNotProducedByStatusLineMenuOrShortcut) {
    auto* w = new RecordingWindow(TRect(0, 0, 40, 10));
    w->insert(new Recorder(TRect(1, 4, 5, 5), "focus", ofSelectable));
    TProgram::deskTop->insert(w);
    TView::disableCommand(cmTestA);
    pump();
    // Status line F2 -> cmTestA refused: the key goes on to the view.
    key(kbF2);
    // Menu shortcut F3 -> cmTestA refused too.
    key(kbF3);
    // Enter on the disabled item keeps the menu open; Esc closes it.
    display.pushKey(kbAltF);
    display.pushKey(kbEnter);
    display.pushKey(kbEsc);
    pump();
    // A status-line click on "F2 A" (columns 22..27) produces nothing.
    display.pushClick(23, 24);
    pump();
    EXPECT_TRUE(app->commands.empty());
    std::vector<std::string> want = {"focus:focused:key", "focus:focused:key"};
    EXPECT_EQ(journal, want);

    TView::enableCommand(cmTestA);
    key(kbF2);
    key(kbF3);
    display.pushClick(23, 24);
    pump();
    display.pushKey(kbAltF);
    display.pushKey(kbEnter);
    pump();
    std::vector<ushort> cmds = {cmTestA, cmTestA, cmTestA, cmTestA};
    EXPECT_EQ(app->commands, cmds);
}

TEST_F(EventTest, CommandSetChangeIsBroadcastOnceOnIdle) {
    int seen = 0;
    class Counter : public TView {
      public:
        Counter(int& n) : TView(TRect(0, 0, 1, 1)), n(n) { eventMask |= evBroadcast; }
        void handleEvent(TEvent& e) override {
            if (e.what == evBroadcast && e.message.command == cmCommandSetChanged) ++n;
        }
        int& n;
    };
    TProgram::deskTop->insert(new Counter(seen));
    TView::disableCommand(cmTestB);
    TView::disableCommand(cmTestB);  // no change: no extra broadcast
    EXPECT_TRUE(TView::commandSetChanged);
    pump();
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(TView::commandSetChanged);
    TView::disableCommand(cmTestB);
    TView::enableCommand(1000);  // above 255: always enabled, no change
    pump();
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(TView::commandEnabled(1000));
    TView::disableCommand(1000);
    EXPECT_TRUE(TView::commandEnabled(1000));
}

TEST_F(EventTest, ExecViewRestoresTheCommandSet) {
    class Disabler : public TDialog {
      public:
        Disabler() : TWindowInit(&TDialog::initFrame), TDialog(TRect(0, 0, 30, 8), "X") {}
        void handleEvent(TEvent& e) override {
            if (e.what == evKeyDown && e.keyDown.keyCode == kbF7) {
                disableCommand(cmTestA);
                clearEvent(e);
            }
            TDialog::handleEvent(e);
        }
    };
    auto* d = new Disabler();
    display.pushKey(kbF7);
    display.pushKey(kbEsc);
    TProgram::deskTop->execView(d);
    TObject::destroy(d);
    EXPECT_TRUE(TView::commandEnabled(cmTestA));
}

TEST_F(EventTest, StatusLineFollowsTheHelpContextOnIdleOnly) {
    auto* w = newWindow(TRect(0, 0, 30, 8));
    pump();
    EXPECT_EQ(row(24).substr(0, 11), " F10 Menu  ");
    w->helpCtx = 0xFF02;  // only the second definition covers it
    TEvent e = keyDownEvent(kbF2);
    app->putEvent(e);  // matched against the old items: F2 -> cmTestA
    app->getEvent(e);
    EXPECT_EQ(e.what, evCommand);
    pump();  // idle pass: new definition
    EXPECT_EQ(row(24).substr(0, 24), " Enter OK  Esc Cancel   ");
    key(kbF2);
    EXPECT_EQ(app->commands.size(), 0u);
    w->helpCtx = 0xFF03;  // no definition: nothing drawn, nothing bound
    pump();
    EXPECT_EQ(row(24).substr(0, 10), "          ");
}

TEST_F(EventTest, StatusDefinitionChoiceAtRangeEdges) {
    // Definitions 0..0xFF00 and 0..0xFF02: the first that contains the
    // context wins, both ends included.
    auto* w = newWindow(TRect(0, 0, 30, 8));
    struct Case {
        ushort ctx;
        const char* start;
    } cases[] = {{0, " F10 Menu "},
                 {0xFF00, " F10 Menu "},
                 {0xFF01, " Enter OK "},
                 {0xFF02, " Enter OK "},
                 {0xFF03, "          "}};
    for (auto& c : cases) {
        w->helpCtx = c.ctx;
        pump();
        EXPECT_EQ(row(24).substr(0, 10), c.start) << std::hex << c.ctx;
    }
}

TEST_F(EventTest, DrawingOutsideTheLoopShowsOnFlush) {
    auto* w = newWindow(TRect(0, 0, 30, 8));
    pump();
    int flushes = display.flushCount;
    w->insert(new TStaticText(TRect(1, 1, 10, 2), "shown"));  // drawn, not yet shown
    EXPECT_EQ(display.flushCount, flushes);
    EXPECT_EQ(row(2, 1, 5), "     ");
    TScreen::flush();
    EXPECT_EQ(display.flushCount, flushes + 1);
    EXPECT_EQ(row(2, 1, 5), "shown");
    TScreen::flush();  // nothing new: nothing sent
    EXPECT_EQ(display.flushCount, flushes + 1);
}
