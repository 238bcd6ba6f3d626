// The hot-key list: a message window over the shared line store that, unlike
// the test window, marks HotKeysFlag instead of TestFlag.
#pragma once

#include "textwin/scrolwin.h"

class HotKeysWindow : public ScrollWindow {
  public:
    HotKeysWindow(const TRect& bounds, const char* aTitle);
    void shutDown() override;
};
