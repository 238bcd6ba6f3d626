#include "tests/tv/tv_fixture.h"

namespace {
TView* selectableAt(TGroup* g, TRect r) {
    auto* v = new TInputLine(r, 5);
    g->insert(v);
    return v;
}
}  // namespace

TEST_F(TvTest, FocusStartsOnLastInsertedAndTabFollowsInsertionOrder) {
    auto* w = newWindow(TRect(0, 0, 40, 10));
    auto* a = selectableAt(w, TRect(1, 1, 6, 2));
    w->insert(new TStaticText(TRect(1, 2, 6, 3), "label"));  // skipped by Tab
    auto* b = selectableAt(w, TRect(1, 3, 6, 4));
    auto* c = selectableAt(w, TRect(1, 4, 6, 5));
    pump();
    EXPECT_EQ(w->current, c);
    EXPECT_TRUE(c->getState(sfFocused));
    key(kbTab);
    EXPECT_EQ(w->current, a);
    key(kbTab);
    EXPECT_EQ(w->current, b);
    key(kbTab);
    EXPECT_EQ(w->current, c);
    key(kbShiftTab);
    EXPECT_EQ(w->current, b);
    EXPECT_TRUE(b->getState(sfFocused));
    EXPECT_FALSE(c->getState(sfFocused | sfSelected));
}

TEST_F(TvTest, SelectingAWindowEnablesItsCommands) {
    EXPECT_FALSE(TView::commandEnabled(cmClose));
    auto* w1 = new TWindow(TRect(0, 0, 30, 8), "One", 1);
    w1->flags = wfMove;
    TProgram::deskTop->insert(w1);
    auto* w2 = new TWindow(TRect(10, 5, 40, 15), "Two", 2);
    w2->flags = wfMove | wfClose | wfZoom;
    TProgram::deskTop->insert(w2);
    w2->flags = wfMove | wfClose;  // changed flags count from the next change
    pump();
    EXPECT_TRUE(TView::commandEnabled(cmZoom));
    EXPECT_TRUE(TView::commandEnabled(cmClose));
    key(kbAlt1);  // selects window 1: w2 deselected, w1 selected
    EXPECT_EQ(TProgram::deskTop->current, w1);
    EXPECT_TRUE(w1->getState(sfActive));
    EXPECT_FALSE(w2->getState(sfActive));
    EXPECT_TRUE(TView::commandEnabled(cmNext));
    EXPECT_TRUE(TView::commandEnabled(cmResize));
    EXPECT_FALSE(TView::commandEnabled(cmClose));
    EXPECT_TRUE(TView::commandEnabled(cmZoom));  // w2 no longer has wfZoom to disable
}

TEST_F(TvTest, NextAndPrevCycleTheWindows) {
    auto* w1 = newWindow(TRect(0, 0, 30, 8), "One", 1);
    auto* w2 = newWindow(TRect(5, 2, 35, 10), "Two", 2);
    auto* w3 = newWindow(TRect(10, 4, 40, 12), "Three", 3);
    pump();
    EXPECT_EQ(TProgram::deskTop->first(), w3);
    key(kbF6);  // status line: F6 -> cmNext brings the back-most to the front
    EXPECT_EQ(TProgram::deskTop->first(), w1);
    EXPECT_EQ(TProgram::deskTop->current, w1);
    TEvent e;
    e.what = evCommand;
    e.message.command = cmPrev;
    e.message.infoPtr = nullptr;
    app->putEvent(e);
    pump();  // w1 goes to the back, w3 (front) becomes current
    EXPECT_EQ(TProgram::deskTop->current, w3);
    EXPECT_EQ(TProgram::deskTop->background->prev(), w1);
    (void)w2;
}

TEST_F(TvTest, ClickOnAnInactiveWindowOnlyActivatesIt) {
    auto* w1 = newWindow(TRect(0, 0, 30, 8), "One", 1);
    auto* line = new TInputLine(TRect(2, 2, 20, 3), 10);
    w1->insert(line);
    auto* w2 = newWindow(TRect(40, 0, 70, 8), "Two", 2);
    pump();
    ASSERT_EQ(TProgram::deskTop->current, w2);
    char src[] = "abcdef";
    line->setData(src);
    display.pushClick(5, 3);  // on the line inside the inactive window
    pump();
    EXPECT_EQ(TProgram::deskTop->current, w1);
    EXPECT_EQ(TProgram::deskTop->first(), w1);
    EXPECT_EQ(line->selEnd, 6);  // the click did not reach the line
    display.pushClick(5, 3);     // now it does: cursor placed, selection gone
    pump();
    EXPECT_EQ(line->curPos, 2);
    EXPECT_EQ(line->selEnd, line->selStart);
}

TEST_F(TvTest, CloseByCommandAndByIcon) {
    auto* w1 = newWindow(TRect(0, 0, 30, 8), "One", 1);
    newWindow(TRect(40, 0, 70, 8), "Two", 2);
    pump();
    // A posted cmClose for another window is ignored.
    TEvent e;
    e.what = evCommand;
    e.message.command = cmClose;
    e.message.infoPtr = w1;
    app->putEvent(e);
    pump();
    EXPECT_NE(TProgram::deskTop->first(), nullptr);
    int windows = 0;
    TProgram::deskTop->forEach(
        [](TView* p, void* n) { *static_cast<int*>(n) += dynamic_cast<TWindow*>(p) != nullptr; },
        &windows);
    EXPECT_EQ(windows, 2);
    // Alt-F3 closes the active window (Two).
    key(kbAltF3);
    EXPECT_EQ(TProgram::deskTop->current, w1);
    // Clicking the close icon of w1 (columns 2..4 of its top row) closes it.
    display.pushClick(3, 1);
    pump();
    EXPECT_EQ(TProgram::deskTop->current, nullptr);
    EXPECT_EQ(row(1, 0, 10), "░░░░░░░░░░");
}

TEST_F(TvTest, ZoomTogglesBetweenZoomRectAndTheDesktop) {
    auto* w = newWindow(TRect(5, 2, 35, 12), "Z", 1);
    pump();
    key(kbF5);
    EXPECT_EQ(w->getBounds(), TRect(0, 0, 80, 23));
    EXPECT_EQ(row(1, 75, 5), "[↕]═╗") << row(1);
    key(kbF5);
    EXPECT_EQ(w->getBounds(), TRect(5, 2, 35, 12));
    // The zoom icon and a double click on the top row do the same.
    display.pushClick(5 + 26, 3);
    pump();
    EXPECT_EQ(w->getBounds(), TRect(0, 0, 80, 23));
    display.pushMouse(evMouseDown, 20, 1, mbLeftButton, true);
    display.pushMouse(evMouseUp, 20, 1);
    pump();
    EXPECT_EQ(w->getBounds(), TRect(5, 2, 35, 12));
}

TEST_F(TvTest, MoveAndResizeByKeyboardAndMouse) {
    auto* w = newWindow(TRect(5, 2, 35, 12), "M", 1);
    pump();
    // Ctrl-F5, Right twice, Down, Shift-Right (grow), Enter.
    display.pushKey(kbCtrlF5);
    display.pushKey(kbRight);
    display.pushKey(kbRight);
    display.pushKey(kbDown);
    display.pushKey(kbRight, kbLeftShift);
    display.pushKey(kbEnter);
    pump();
    EXPECT_EQ(w->getBounds(), TRect(7, 3, 38, 13));
    // Esc puts the bounds back.
    display.pushKey(kbCtrlF5);
    display.pushKey(kbLeft);
    display.pushKey(kbEsc);
    pump();
    EXPECT_EQ(w->getBounds(), TRect(7, 3, 38, 13));
    // Dragging the top row moves; the top edge cannot leave the desktop.
    display.pushMouse(evMouseDown, 20, 4);
    display.pushMouse(evMouseMove, 15, 0);
    display.pushMouse(evMouseUp, 15, 0);
    pump();
    EXPECT_EQ(w->getBounds(), TRect(2, 0, 33, 10));
    // Dragging the resize corner grows; the minimum size is 16 x 6.
    display.pushMouse(evMouseDown, 32, 10);
    display.pushMouse(evMouseMove, 5, 3);
    display.pushMouse(evMouseUp, 5, 3);
    pump();
    EXPECT_EQ(w->getBounds(), TRect(2, 0, 18, 6));
}

TEST_F(TvTest, ModalWindowCloseBecomesCancel) {
    auto* d = new TDialog(TRect(10, 3, 50, 12), "D");
    display.pushKey(kbAltF3);  // cmClose from the status line -> cmCancel posted
    EXPECT_EQ(TProgram::deskTop->execView(d), cmCancel);
    TObject::destroy(d);
    // cmOK ends a dialog too, with cmOK; data goes through executeDialog.
    auto* d2 = new TDialog(TRect(10, 3, 50, 12), "D");
    auto* line = new TInputLine(TRect(2, 2, 12, 3), 6);
    d2->insert(line);
    char data[6] = "abc";
    TEvent e;
    e.what = evCommand;
    e.message.command = cmOK;
    e.message.infoPtr = nullptr;
    display.pushText("XY");
    display.onEmpty = [&] {
        display.onEmpty = nullptr;
        app->putEvent(e);
    };
    EXPECT_EQ(app->executeDialog(d2, data), cmOK);
    EXPECT_STREQ(data, "XY");
}
