// Hex word input lines: one 16-bit value shown as hexadecimal, binary or a
// small decimal number.  The operator edits them in hexadecimal only, and only
// while the program-wide edit mode (EditFlag) is on.
#pragma once

#include <cstdint>

#include "platform/tv/tv.h"

class HexWordLine : public TInputLine {
  public:
    // A line of at most l + 1 characters over `bounds`, empty, cursor hidden.
    HexWordLine(const TRect& bounds, int l);

    void handleEvent(TEvent& event) override;
    TPalette& getPalette() const override;

    void HexToStr();      // Data -> StrData: "40D0:"
    void HexToStrBin();   // Data -> StrDataBin: "0100.0000.1101.0000 "
    void HexToStrBinT();  // bits 15..8 -> StrDataBinRMOD: "0100.0000 "
    void HexToStrBinB();  // bits 7..0 -> StrDataBinRMOD: "1101.0000 "
    void DecToStr();      // Data -> StrData: "   7", blanks outside 1..15
    void StrToHex();      // StrData -> four digits in StrData, value in Data

    // The line's text into StrData (get-data), never past its end.
    void takeText();
    // Sets the line's text (set-data, which redraws it) unless it already
    // shows exactly that.
    void showText(const char* text);

    char StrData[7];
    char StrDataBin[23];
    char StrDataBinRMOD[11];
    std::uint16_t Data;
};

// The line of a writable register in the active register window.
class HexWordLine2 : public HexWordLine {
  public:
    HexWordLine2(const TRect& bounds, int l) : HexWordLine(bounds, l) {}
    TPalette& getPalette() const override;
};

// A display-only line: ignores every event.
class HexWordLine3 : public HexWordLine {
  public:
    HexWordLine3(const TRect& bounds, int l) : HexWordLine(bounds, l) {}
    TPalette& getPalette() const override;
    void handleEvent(TEvent& event) override;
};
