// The keyboard of the pc:: services while the full-screen program runs: the
// keys come from the framework's display.
#pragma once

#include "platform/pc/pc.h"
#include "platform/tv/display.h"

class DisplayKeyboard : public pc::KeyboardSource {
  public:
    explicit DisplayKeyboard(TDisplay& display) : display_(display) {}
    // A key is waiting (a mouse press does not count); it is not taken, so
    // the application still gets it.
    bool kbhit() override;
    // Takes one key, waiting for it: the character, or 0 and then the scan
    // code for a key without one.  Other input met on the way is dropped,
    // and so is every key while the screen shows the size notice.
    int getch() override;
    // Waits in the display's own wait; a key that comes is held for getch
    // (the only taker of a key waited for), other input is dropped.
    bool waitKey(int ms) override;

  private:
    int take(const TEvent& key);
    TDisplay& display_;
    int scanPending_ = -1;
    bool held_ = false;
    TEvent heldKey_{};
};
