// The shared line store and the message window that follows its last line.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/defines.h"
#include "platform/text/cp866.h"
#include "platform/tv/backend/memory_display.h"
#include "platform/tv/tv.h"
#include "textwin/hotkeys.h"
#include "textwin/scrolwin.h"

namespace {

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetProgramState();
        TScreen::setDisplay(&display);
        app = std::make_unique<TApplication>();
    }
    void TearDown() override {
        if (app) app->shutDown();
        app.reset();
        TScreen::setDisplay(nullptr);
        resetProgramState();
    }
    // A test window on the desktop; on the screen it starts one row lower.
    ScrollWindow* open(TRect r) {
        auto* w = new ScrollWindow(r, "T");
        TProgram::deskTop->insert(w);
        return w;
    }
    static MyScroll* scrollerOf(ScrollWindow* w) {
        return static_cast<MyScroll*>(w->firstThat(
            [](TView* v, void*) { return dynamic_cast<MyScroll*>(v) != nullptr; }, nullptr));
    }
    static std::string text(int i) { return cp866::toUtf8(strings[i]); }
    static std::string lineText(int i) { return "line " + std::to_string(i); }

    MemoryDisplay display{80, 25};
    std::unique_ptr<TApplication> app;
};

TEST_F(StoreTest, AddAndChangeKeepCountInRange) {
    ScrollWindow* w = open(TRect(0, 0, 40, 10));
    EXPECT_EQ(TestFlag, 1);
    // ChangeString on an empty store writes line 0.
    w->ChangeString("first", 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(text(0), "first");
    // With lines stored it replaces the last one.
    w->AddString("second", 1);
    w->ChangeString("second'", 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(text(1), "second'");
    EXPECT_EQ(mod[1], 0);
    // The 30th and later lines all go to index 29.
    count = 0;
    for (int i = 0; i < 31; ++i)
        w->AddString(lineText(i).c_str(), 0);
    EXPECT_EQ(count, 29);
    EXPECT_EQ(text(28), lineText(28));
    EXPECT_EQ(text(29), lineText(30));
    w->ChangeString("last", 1);
    EXPECT_EQ(count, 29);
    EXPECT_EQ(text(29), "last");
    EXPECT_EQ(text(28), lineText(28));
    // A text longer than a line of the store is cut to 79 characters.
    w->AddString(std::string(100, 'x').c_str(), 0);
    EXPECT_EQ(text(29), std::string(79, 'x'));
    TObject::destroy(w);
    EXPECT_EQ(TestFlag, 0);
}

TEST_F(StoreTest, ModesDifferOnlyInColour) {
    ScrollWindow* w = open(TRect(0, 0, 40, 10));
    w->AddString("same", 0);
    w->AddString("same", 1);
    w->AddString("", 1);
    TScreen::flush();
    // Interior: screen columns 1..38 (38 columns), rows 2..9.
    EXPECT_EQ(display.rowText(2, 1, 38), display.rowText(3, 1, 38));
    EXPECT_EQ(display.rowText(2, 1, 4), "same");
    for (int x = 1; x < 39; ++x) {
        EXPECT_EQ(display.attr(x, 2), 0x1E) << x;
        EXPECT_EQ(display.attr(x, 3), 0x1C) << x;
        EXPECT_EQ(display.attr(x, 4), 0x1C) << x;
        EXPECT_EQ(display.at(x, 4).ch, ' ');
    }
    (void)w;
}

TEST_F(StoreTest, ViewFollowsTheLastLine) {
    // Four rows of interior.
    ScrollWindow* w = open(TRect(0, 0, 40, 6));
    MyScroll* s = scrollerOf(w);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 10; ++i)
        w->AddString(lineText(i).c_str(), 0);
    EXPECT_EQ(s->delta.y, 6);
    TScreen::flush();
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(display.rowText(2 + r, 1, 6), lineText(6 + r)) << r;
    // Scrolling up by hand is taken back by the next draw.
    s->scrollTo(0, 0);
    EXPECT_EQ(s->delta.y, 6);
    // Shrinking the window: the view goes on following.
    w->changeBounds(TRect(0, 0, 40, 5));
    EXPECT_EQ(s->delta.y, 7);
    // Scrolling right past the end of the lines leaves their rows blank.
    s->scrollTo(8, s->delta.y);
    TScreen::flush();
    EXPECT_EQ(s->delta.x, 8);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(display.rowText(2 + r, 1, 38), std::string(38, ' '));
}

TEST_F(StoreTest, AtTheFullStoreTheViewStopsAtLine28) {
    ScrollWindow* w = open(TRect(0, 0, 40, 6));
    MyScroll* s = scrollerOf(w);
    for (int i = 0; i < 35; ++i)
        w->AddString(lineText(i).c_str(), 0);
    EXPECT_EQ(s->delta.y, 25);
    TScreen::flush();
    EXPECT_EQ(display.rowText(5, 1, 7), lineText(28));
    // Line 29 (where every further line went) shows when scrolled to.
    s->scrollTo(0, 26);
    TScreen::flush();
    EXPECT_EQ(display.rowText(5, 1, 7), lineText(34));
}

TEST_F(StoreTest, ViewTallerThanTheStoreShowsBlankRows) {
    app->shutDown();
    app.reset();
    MemoryDisplay tall(80, 40);
    TScreen::setDisplay(&tall);
    app = std::make_unique<TApplication>();
    ScrollWindow* w = open(TRect(0, 0, 40, 36));
    w->AddString("only", 0);
    TScreen::flush();
    EXPECT_EQ(tall.rowText(2, 1, 4), "only");
    for (int row = 3; row < 36; ++row)
        EXPECT_EQ(tall.rowText(row, 1, 38), std::string(38, ' '));
    app->shutDown();
    app.reset();
}

TEST_F(StoreTest, HotKeyListLeavesTestFlagAlone) {
    auto* test = open(TRect(0, 0, 40, 10));
    auto* keys = new HotKeysWindow(TRect(10, 3, 60, 20), "H");
    TProgram::deskTop->insert(keys);
    EXPECT_EQ(HotKeysFlag, 1);
    EXPECT_EQ(TestFlag, 1);
    TObject::destroy(keys);
    EXPECT_EQ(HotKeysFlag, 0);
    EXPECT_EQ(TestFlag, 1);
    TObject::destroy(test);
    EXPECT_EQ(TestFlag, 0);
}

}  // namespace
