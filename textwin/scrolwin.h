// The scrolling message window: the test window of the loopback test and the
// base of the hot-key list.  Every such window shows the one program-wide
// line store (strings, mod, count), whatever it holds when drawn.
#pragma once

#include "platform/tv/tv.h"

// Told of every line stored by a message window, so that the lines can be
// shown elsewhere too (the unattended test prints them): its index in the
// store, its text, its mode, and whether it replaced the last line.
class LineObserver {
  public:
    virtual ~LineObserver() = default;
    virtual void lineStored(int index, const char* text, char mode, bool replaced) = 0;
};
// nullptr: nobody is told.
void setLineObserver(LineObserver* observer);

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
