// The scrolling message window: the test window of the loopback test and the
// base of the hot-key list.  Every such window shows the one program-wide
// line store (strings, mod, count), whatever it holds when drawn.
#pragma once

#include "platform/tv/tv.h"

class ScrollWindow : public TWindow {
  public:
    // The test window: sets TestFlag.
    ScrollWindow(const TRect& bounds, const char* aTitle);
    void makeScroll();
    // Stores s with mode m as line `count` (at most index 29), then redraws.
    void AddString(const char* s, char m);
    // Replaces the last line (or writes line 0 of an empty store), then redraws.
    void ChangeString(const char* s, char m);
    void shutDown() override;

  protected:
    // For windows that share the look but are not the test window.
    ScrollWindow(const TRect& bounds, const char* aTitle, bool testWindow);

  private:
    bool testWindow_;
};

class MyScroll : public TScroller {
  public:
    MyScroll(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar);
    void draw() override;
};
