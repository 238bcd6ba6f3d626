// The active register window: every register in hexadecimal; the output,
// mode and mask registers are typed in and written to the board.
#pragma once

#include "platform/tv/tv.h"
#include "regwin/hexword.h"

class RegWindow : public TDialog {
  public:
    RegWindow(const TRect& bounds, const char* aTitle);
    ~RegWindow() override;

    void shutDown() override;
    void handleEvent(TEvent& event) override;

    void StartEdit();
    void AbortEdit();
    void DoneEdit();
    // The input registers read, every line set from the shadows; only the
    // lines whose text changes are drawn again.
    void Refresh();

    HexWordLine2* pp[4] = {};    // RDOK, RDOT, RMOD, RM
    HexWordLine3* ps[2] = {};    // RDIK, RDIT
    HexWordLine3* pi = nullptr;  // RINT
    char OldHexData[6] = {};
    signed char Offset[4];  // register of each line in pp, from the base

  private:
    // Index in pp of the focused line, or -1.
    int focusedWritable() const;
};
