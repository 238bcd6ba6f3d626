// A read-out of one 16-bit value as four hexadecimal digits and a colon.
#pragma once

#include "platform/tv/tv.h"

class AdrCell : public TInputLine {
  public:
    explicit AdrCell(const TRect& bounds);
    void handleEvent(TEvent& event) override;
    TPalette& getPalette() const override;
    virtual void ShowAdr(unsigned x);
};
