#include "tests/tv/tv_fixture.h"

// The whole start screen of the test application with one window: text and
// attributes of every row that differs from the plain desktop.
namespace {
std::string bg(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "░";
    return s;
}
}  // namespace

TEST_F(TvTest, GoldenScreenWithAWindow) {
    newWindow(TRect(5, 2, 35, 8), "Hello", 1);
    pump();
    const std::string mid = bg(5) + "║" + std::string(28, ' ') + "║" + bg(45);
    const std::string text[] = {
        "  File  Window" + std::string(66, ' '),
        bg(80),
        bg(80),
        bg(5) + "╔═[■]══════ Hello ═════1═[↑]═╗" + bg(45),
        mid,
        mid,
        mid,
        mid,
        bg(5) + "╚═══════════════════════════─┘" + bg(45),
        bg(80),
    };
    for (int y = 0; y < 10; ++y)
        EXPECT_TRUE(row(y) == text[y]) << "row " << y << ": " << row(y);
    for (int y = 10; y < 24; ++y)
        EXPECT_TRUE(row(y) == bg(80)) << "row " << y;
    EXPECT_EQ(row(24),
              " F10 Menu  Alt-X Exit  F2 A                                                     ");
    // Menu bar: normal 0x70 with red hot letters 0x74.
    EXPECT_EQ(display.rowAttrs(0, 0, 9), "70 70 74 70 70 70 70 70 74");
    // Frame: active white on blue, icons light green, title in frame colour.
    EXPECT_EQ(display.rowAttrs(3, 4, 8), "71 1F 1F 1F 1A 1F 1F 1F");
    EXPECT_EQ(display.rowAttrs(8, 33, 3), "1A 1A 08");  // resize corner, shadow
    // Shadow: two columns on the right from row 1 down, one row below from
    // column 2 on; the characters stay.
    EXPECT_EQ(display.rowAttrs(3, 35, 3), "71 71 71");
    EXPECT_EQ(display.rowAttrs(4, 35, 3), "08 08 71");
    EXPECT_EQ(display.rowAttrs(9, 5, 4), "71 71 08 08");
    EXPECT_EQ(display.rowAttrs(9, 36, 2), "08 71");
    EXPECT_EQ(display.at(40, 9).ch, 0xB0);
    EXPECT_EQ(display.rowAttrs(24, 0, 6), "70 74 74 74 70 70");
}

TEST_F(TvTest, InactiveWindowFrameIsSingleLineWithoutIcons) {
    newWindow(TRect(0, 0, 20, 6), "A", 1);
    newWindow(TRect(30, 0, 50, 6), "B", 0);
    pump();
    EXPECT_EQ(row(1, 0, 20), "┌─────── A ──1─────┐");
    EXPECT_EQ(row(6, 0, 20), "└──────────────────┘");
    EXPECT_EQ(display.attr(0, 1), 0x17);
    EXPECT_EQ(row(1, 30, 20), "╔═[■]═══ B ════[↑]═╗");
    // Numbers outside 1..9 show no digit.
    newWindow(TRect(0, 10, 20, 16), "C", -1);
    newWindow(TRect(30, 10, 50, 16), "D", 10);
    pump();
    EXPECT_EQ(row(11, 0, 20), "┌─────── C ────────┐");
    EXPECT_EQ(row(11, 30, 20), "╔═[■]═══ D ════[↑]═╗");
}

TEST_F(TvTest, OpenSubmenuGolden) {
    std::string snap, attrs;
    display.onEmpty = [&] {
        display.onEmpty = nullptr;
        for (int y = 0; y < 7; ++y)
            snap += row(y, 0, 24) + "\n";
        attrs = display.rowAttrs(2, 0, 24);
        display.pushKey(kbEsc);
    };
    key(kbAltF);
    EXPECT_EQ(snap,
              "  File  Window          \n"
              " ┌─────────────┐ ░░░░░░░\n"
              " │ Action   F3 │ ░░░░░░░\n"
              " ├─────────────┤ ░░░░░░░\n"
              " │ Exit  Alt-X │ ░░░░░░░\n"
              " └─────────────┘ ░░░░░░░\n"
              "░░░░░░░░░░░░░░░░░░░░░░░░\n");
    // Current item in green, hot letter red; box border in normal colour.
    EXPECT_EQ(attrs, "70 70 20 24 20 20 20 20 20 20 20 20 20 20 20 70 70 08 08 71 71 71 71 71");
    // Esc closed the whole menu and the screen is back.
    EXPECT_EQ(row(2, 0, 24), bg(24));
}

TEST_F(TvTest, MenuKeysAndMouse) {
    // Alt-W opens the Window box; Down, Enter picks "Next" (disabled: no
    // window) - the menu stays; Up, Enter picks "B action".
    display.pushKey(kbAltW);
    display.pushKey(kbDown);
    display.pushKey(kbEnter);
    display.pushKey(kbUp);
    display.pushKey(kbEnter);
    pump();
    ASSERT_EQ(app->commands, std::vector<ushort>{cmTestB});
    // F10 opens the bar at the item used last (Window); Right wraps to File
    // and Left back; Down opens Window, the plain hot letter 'b' selects.
    display.pushKey(kbF10);
    display.pushKey(kbRight);
    display.pushKey(kbLeft);
    display.pushKey(kbDown);
    display.pushText("b");
    pump();
    ASSERT_EQ(app->commands, (std::vector<ushort>{cmTestB, cmTestB}));
    // Alt-F, Left moves to the neighbouring (wrapping) submenu: Window.
    display.pushKey(kbAltF);
    display.pushKey(kbLeft);
    display.pushText("b");
    pump();
    ASSERT_EQ(app->commands.size(), 3u);
    EXPECT_EQ(app->commands.back(), cmTestB);
    // Mouse: press on "File", release on "Action" (row 2).
    display.pushMouse(evMouseDown, 3, 0);
    display.pushMouse(evMouseMove, 5, 2);
    display.pushMouse(evMouseUp, 5, 2);
    pump();
    ASSERT_EQ(app->commands.size(), 4u);
    EXPECT_EQ(app->commands.back(), cmTestA);
    // A press outside closes the menu and is not passed on.
    display.pushKey(kbAltF);
    display.pushClick(60, 15);
    pump();
    EXPECT_EQ(app->commands.size(), 4u);
    EXPECT_EQ(row(2, 0, 5), "░░░░░");
    // Shortcuts are found through the whole tree (F4 lives in Window).
    key(kbF4);
    EXPECT_EQ(app->commands.back(), cmTestB);
    // Clicks: File opens, a click on Window switches, a click picks.
    std::size_t n = app->commands.size();
    display.pushClick(3, 0);
    display.pushClick(9, 0);
    display.pushClick(10, 2);
    pump();
    ASSERT_EQ(app->commands.size(), n + 1);
    EXPECT_EQ(app->commands.back(), cmTestB);
    // A command from the status line closes an open menu and is then
    // handled: Alt-X quits.
    display.pushKey(kbAltF);
    display.pushKey(kbAltX);
    pump();
    EXPECT_EQ(app->endState, cmQuit);
}

TEST_F(TvTest, StatusLineItemsMouseAndEmptyText) {
    // " F10 Menu  Alt-X Exit  F2 A " then "" takes two blank cells; the
    // hidden F6 item still binds its key (cmNext, disabled without windows).
    newWindow(TRect(0, 0, 30, 8), "One", 1);
    newWindow(TRect(5, 2, 35, 10), "Two", 2);
    pump();
    auto* front = TProgram::deskTop->first();
    key(kbF6);
    EXPECT_NE(TProgram::deskTop->first(), front);
    // Clicking the empty item (columns 28, 29) posts cmNext too.
    front = TProgram::deskTop->first();
    display.pushClick(28, 24);
    pump();
    EXPECT_NE(TProgram::deskTop->first(), front);
    // Disabled items are drawn in the disabled colour.
    TView::disableCommand(cmTestA);
    pump();
    EXPECT_EQ(display.rowAttrs(24, 22, 6), "78 78 78 78 78 78");
}

TEST_F(TvTest, RadioButtonsDrawKeysAndData) {
    auto* d = new TDialog(TRect(10, 5, 50, 12), "D");
    auto* rb = new TRadioButtons(
        TRect(2, 2, 30, 4), new TSItem("~O~ne", new TSItem("~T~wo", new TSItem("Three", nullptr))));
    d->insert(rb);
    TProgram::deskTop->insert(d);
    ushort v = 1;
    rb->setData(&v);
    pump();
    // Dialog at screen (10, 6); cluster at +2,+2; two rows, column-major.
    EXPECT_EQ(row(8, 12, 28), " ( ) One  ( ) Three         ");
    EXPECT_EQ(row(9, 12, 28), " (•) Two                    ") << rb->sel << " " << rb->value;
    EXPECT_EQ(display.attr(12, 9), 0x3F);  // selected item while the cluster is selected
    EXPECT_EQ(display.attr(17, 8), 0x3E);  // hot letter
    EXPECT_EQ(display.attr(12, 8), 0x30);
    EXPECT_EQ(display.cursorX, 14);
    EXPECT_EQ(display.cursorY, 9);
    key(kbDown);  // moving also checks the item
    EXPECT_EQ(rb->value, 2u);
    key(kbDown);  // wraps
    EXPECT_EQ(rb->value, 0u);
    key(kbRight);  // consumed, nothing moves (2.0)
    EXPECT_EQ(rb->value, 0u);
    display.pushText("t");  // hot letter
    pump();
    EXPECT_EQ(rb->value, 1u);
    display.pushClick(12 + 11, 8);  // "Three"
    pump();
    EXPECT_EQ(rb->value, 2u);
    ushort out = 0;
    rb->getData(&out);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(rb->dataSize(), 2);
}

TEST_F(TvTest, ScrollBarDrawingAndKeys) {
    auto* w = newWindow(TRect(0, 0, 30, 12), "S", 1);
    auto* v = w->standardScrollBar(sbVertical | sbHandleKeyboard);
    auto* h = w->standardScrollBar(sbHorizontal | sbHandleKeyboard);
    v->setParams(0, 0, 100, 9, 1);
    h->setParams(0, 0, 10, 5, 1);
    pump();
    // Vertical at column 29, rows 1..10 of the window (screen rows 2..11).
    EXPECT_EQ(row(2, 29, 1), "▲");
    EXPECT_EQ(row(3, 29, 1), "■");
    EXPECT_EQ(row(4, 29, 1), "▒");
    EXPECT_EQ(row(11, 29, 1), "▼");
    EXPECT_EQ(display.attr(29, 4), 0x31);
    key(kbPgDn);
    EXPECT_EQ(v->value, 9);
    key(kbCtrlPgDn);
    EXPECT_EQ(v->value, 100);
    EXPECT_EQ(row(10, 29, 1), "■");
    key(kbDown);  // clamped
    EXPECT_EQ(v->value, 100);
    key(kbRight);
    EXPECT_EQ(h->value, 1);
    key(kbEnd);
    EXPECT_EQ(h->value, 10);
    // Mouse on the up arrow steps back.
    display.pushClick(29, 2);
    pump();
    EXPECT_EQ(v->value, 99);
}

TEST_F(TvTest, ScrollBarThumbDragSetsTheValueOnReleaseNearTheBarOnly) {
    auto* w = newWindow(TRect(0, 0, 30, 12), "S", 1);
    auto* v = w->standardScrollBar(sbVertical);
    v->setParams(0, 0, 70, 9, 1);  // length 10: thumb rows 1..8 of the bar
    pump();
    ASSERT_EQ(row(3, 29, 1), "■");
    // Dragged down and let go beside the bar: value set on release.
    display.pushMouse(evMouseDown, 29, 3);
    display.pushMouse(evMouseMove, 29, 7);
    display.pushMouse(evMouseMove, 30, 7);  // one cell off still counts
    display.pushMouse(evMouseUp, 30, 7);
    pump();
    EXPECT_EQ(v->value, 40);  // ((5 - 1) * 70 + 3) / 7
    EXPECT_EQ(row(7, 29, 1), "■");
    // Dragged, then taken away from the bar: the value stays and the thumb
    // shows it again, not where the mouse left it.
    display.pushMouse(evMouseDown, 29, 7);
    display.pushMouse(evMouseMove, 29, 10);
    display.pushMouse(evMouseMove, 40, 10);
    display.pushMouse(evMouseUp, 40, 10);
    pump();
    EXPECT_EQ(v->value, 40);
    EXPECT_EQ(row(7, 29, 1), "■");
    EXPECT_EQ(row(10, 29, 1), "▒");
}

TEST_F(TvTest, ScrollerScrollToRedrawsOnceAndBarsFollowSelection) {
    class Counting : public TScroller {
      public:
        using TScroller::TScroller;
        void draw() override {
            ++draws;
            TScroller::draw();
        }
        int draws = 0;
    };
    auto* w = new TWindow(TRect(0, 0, 30, 12), "S", 1);
    auto* v = w->standardScrollBar(sbVertical | sbHandleKeyboard);
    auto* h = w->standardScrollBar(sbHorizontal | sbHandleKeyboard);
    TRect r = w->getClipRect();
    r.grow(-1, -1);
    auto* s = new Counting(r, h, v);
    s->setLimit(80, 30);
    w->insert(s);
    TProgram::deskTop->insert(w);
    pump();
    EXPECT_EQ(v->maxVal, 30 - 10);
    EXPECT_EQ(v->pgStep, 9);
    EXPECT_TRUE(v->getState(sfVisible));
    s->draws = 0;
    s->scrollTo(5, 7);
    EXPECT_EQ(s->draws, 1);
    EXPECT_EQ(s->delta, (TPoint{5, 7}));
    s->scrollTo(5, 7);
    EXPECT_EQ(s->draws, 1);
    key(kbDown);  // the bar scrolls it, the scroller redraws once
    EXPECT_EQ(s->delta, (TPoint{5, 8}));
    EXPECT_EQ(s->draws, 2);
    // A scroller without bars cannot scroll.
    Counting lone(TRect(0, 0, 5, 5), nullptr, nullptr);
    lone.scrollTo(3, 3);
    EXPECT_EQ(lone.delta, (TPoint{0, 0}));
    // Bars hide when the window is deactivated.
    newWindow(TRect(40, 0, 70, 10), "Other", 2);
    pump();
    EXPECT_FALSE(v->getState(sfVisible));
    EXPECT_FALSE(h->getState(sfVisible));
}

TEST_F(TvTest, StaticTextWrapsAndCentres) {
    auto* d = new TDialog(TRect(0, 0, 30, 8), "D");
    d->insert(new TStaticText(TRect(1, 1, 11, 5),
                              "one two three\n\x03"
                              "mid\n  ind"));
    TProgram::deskTop->insert(d);
    pump();
    EXPECT_EQ(row(2, 1, 10), "one two   ");
    EXPECT_EQ(row(3, 1, 10), "three     ");
    EXPECT_EQ(row(4, 1, 10), "   mid    ");
    EXPECT_EQ(row(5, 1, 10), "  ind     ");
    EXPECT_EQ(display.attr(1, 2), 0x70);
}

TEST_F(TvTest, ResizeToATinyScreenAndBack) {
    newWindow(TRect(5, 2, 60, 20), "Big", 1);
    auto* d = new TDialog(TRect(10, 5, 50, 12), "D");
    d->insert(new TInputLine(TRect(2, 2, 30, 3), 40));
    TProgram::deskTop->insert(d);
    pump();
    display.resize(20, 5);
    pump();
    EXPECT_EQ(app->size, (TPoint{20, 5}));
    EXPECT_EQ(TProgram::statusLine->origin.y, 4);
    EXPECT_EQ(TProgram::deskTop->size, (TPoint{20, 3}));
    EXPECT_EQ(row(4), " F10 Menu           ");  // the next item does not fit
    key(kbF5);                                  // keys still work
    display.pushKey(kbCtrlF5);
    display.pushKey(kbEnter);
    pump();
    display.resize(80, 25);
    pump();
    EXPECT_EQ(row(24).substr(0, 10), " F10 Menu ");
    EXPECT_EQ(TProgram::deskTop->size, (TPoint{80, 23}));
}

// With a minimum size the views keep their 80x25 layout on a display that
// shrinks; the display shows one line saying what is needed, and the views
// again once it is large enough.
TEST_F(TvTest, DisplayBelowTheMinimumShowsTheSizeNeeded) {
    struct NoMinimumAfter {
        ~NoMinimumAfter() { TScreen::setMinimumSize(0, 0); }
    } reset;
    app->shutDown();
    app.reset();
    TScreen::setMinimumSize(80, 25);
    display.resize(60, 20);
    TScreen::setDisplay(&display);
    app = std::make_unique<TestApp>();
    newWindow(TRect(5, 2, 60, 20), "Big", 1);
    pump();
    EXPECT_EQ(app->size, (TPoint{80, 25}));
    EXPECT_TRUE(TScreen::displayTooSmall());
    std::vector<std::string> shown;
    for (int y = 0; y < 20; ++y)
        if (row(y, 0, 60) != std::string(60, ' ')) shown.push_back(row(y, 0, 60));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "            Screen 60x20 too small: 80x25 needed            ");
    EXPECT_FALSE(display.cursorVisible);
    // Keys and presses would act on views nobody sees: they do nothing.
    app->commands.clear();
    key(kbF2);
    display.pushClick(12, 24);  // on "F2 A" of the status line
    pump();
    EXPECT_TRUE(app->commands.empty());
    display.resize(100, 30);
    pump();
    EXPECT_FALSE(TScreen::displayTooSmall());
    key(kbF2);
    EXPECT_EQ(app->commands, std::vector<ushort>{cmTestA}) << "the same key acts once seen";
    EXPECT_EQ(app->size, (TPoint{100, 30}));
    EXPECT_EQ(row(29).substr(0, 10), " F10 Menu ");
    EXPECT_NE(display.screenText().find("Big"), std::string::npos);
    display.resize(80, 24);
    pump();
    EXPECT_EQ(app->size, (TPoint{80, 25}));
    EXPECT_NE(row(11).find("Screen 80x24 too small: 80x25 needed"), std::string::npos);
    display.resize(80, 25);
    pump();
    EXPECT_EQ(row(24).substr(0, 10), " F10 Menu ");
}

TEST_F(TvTest, FramedInteriorKeepsThePlainFrame) {
    auto* w = new TWindow(TRect(0, 0, 20, 6), "T", 0);
    auto* v = w->standardScrollBar(sbVertical | sbHandleKeyboard);
    auto* h = w->standardScrollBar(sbHorizontal | sbHandleKeyboard);
    TRect r = w->getClipRect();
    r.grow(-1, -1);
    auto* s = new TScroller(r, h, v);
    s->options |= ofFramed;
    w->insert(s);
    TProgram::deskTop->insert(w);
    pump();
    EXPECT_EQ(row(1, 0, 20), "╔═[■]═══ T ════[↑]═╗");
    EXPECT_EQ(row(2, 0, 20), "║                  ▲");
    EXPECT_EQ(row(6, 0, 20), "╚═◄▓▓▓▓▓▓▓▓▓▓▓▓▓▓►─┘");
}

TEST_F(TvTest, IdlePassesWaitAndDoNotRedraw) {
    newWindow(TRect(5, 2, 35, 8), "Hello", 1);
    pump();
    int flushes = display.flushCount;
    int waits = display.waits;
    for (int i = 0; i < 100; ++i) {
        TEvent e;
        app->getEvent(e);
        EXPECT_EQ(e.what, evNothing);
        app->handleEvent(e);
    }
    EXPECT_EQ(display.flushCount, flushes);  // nothing changed: nothing shown
    EXPECT_GE(display.waits - waits, 100);   // every pass waited for input
}

TEST_F(TvTest, TwoQuickClicksMakeADoubleClick) {
    TScreen::doubleDelayMs = 60 * 1000;  // no timing luck needed
    auto* w = newWindow(TRect(5, 2, 35, 12), "Z", 1);
    pump();
    display.pushClick(15, 3);  // top row, not on an icon: a drag of nothing
    display.pushClick(15, 3);  // the second press is a double click: zoom
    pump();
    EXPECT_EQ(w->getBounds(), TRect(0, 0, 80, 23));
}

TEST_F(TvTest, SubmenuWithANonLatinHotLetterOpensByItsKeyCode) {
    // "~Т~есты" (Cyrillic Т, CP866 0x92) with the key code Alt-T.
    auto* bar = new TMenuBar(TRect(0, 0, 80, 1), *new TSubMenu("~\x92~\xA5\xE1\xE2\xEB", kbAltT) +
                                                     *new TMenuItem("Go", cmTestB, kbNoKey));
    app->insert(bar);
    std::string snap;
    display.onEmpty = [&] {
        display.onEmpty = nullptr;
        snap = row(2, 0, 10);
        display.pushKey(kbEnter);
    };
    key(kbAltT);
    EXPECT_EQ(snap, " │ Go   │ ");
    EXPECT_EQ(app->commands, std::vector<ushort>{cmTestB});
    // The Latin letter of a Latin hot key still works as before.
    EXPECT_NE(bar->findAltItem(kbAltT), nullptr);
    EXPECT_EQ(bar->findAltItem(kbAltN), nullptr);
}

TEST_F(TvTest, OverlappingWindowsCoverAndShadowEachOther) {
    newWindow(TRect(0, 0, 20, 8), "A", 1);    // screen rows 1..8
    newWindow(TRect(10, 3, 30, 10), "B", 2);  // rows 4..10, columns 10..29
    newWindow(TRect(25, 5, 40, 12), "C", 3);  // rows 6..12, columns 25..39, in front
    pump();
    // A's shadow (columns 20, 21 from row 2) shows on the desktop until B
    // covers it; B's interior is B's own colour there.
    EXPECT_EQ(display.rowAttrs(2, 20, 2), "08 08");
    EXPECT_EQ(display.rowAttrs(3, 20, 2), "08 08");
    EXPECT_EQ(display.rowAttrs(5, 20, 2), "17 17");
    // B's shadow (columns 30, 31 from row 5) until C covers it.
    EXPECT_EQ(display.rowAttrs(5, 30, 2), "08 08");
    EXPECT_EQ(display.rowAttrs(6, 30, 2), "1F 1F");  // C's active top line
    EXPECT_EQ(row(6, 30, 2), "═ ");                  // the blank before C's title
    // C's shadow falls on the desktop and keeps the pattern.
    EXPECT_EQ(display.rowAttrs(13, 27, 3), "08 08 08");
    EXPECT_EQ(row(13, 27, 3), "░░░");
    // B's inactive bottom-left corner is visible.
    EXPECT_EQ(row(10, 10, 1), "└");
    EXPECT_EQ(display.attr(10, 10), 0x17);
    // A's top row is not covered and inactive.
    EXPECT_EQ(row(1, 0, 1), "┌");
}
