// The passive register window: the register shadows bit by bit, read only.
#pragma once

#include "platform/tv/tv.h"
#include "regwin/hexword.h"

class RegWindowP : public TDialog {
  public:
    RegWindowP(const TRect& bounds, const char* aTitle);
    ~RegWindowP() override;

    void handleEvent(TEvent& event) override;
    // Every line set from the shadows; only those whose text changes are
    // drawn again.
    void Refresh();

    HexWordLine3* ps[10] = {};
};
