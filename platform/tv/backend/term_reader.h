// Terminal input read unit by unit by the rules of the control-function
// standard (ECMA-48), and where it leaves a choice as DEC's terminals read
// it: where each escape sequence, control sequence and control string ends.
// What the input is not a key of is dropped whole, however long it is: a
// state machine of a few fields, it holds none of the input itself.
//
//   CSI (ESC [ or 0x9B)  parameter bytes 0x30..0x3F, intermediate bytes
//                        0x20..0x2F, then the final byte 0x40..0x7E ends it;
//   OSC (ESC ] or 0x9D), DCS (ESC P, 0x90), SOS (ESC X, 0x98), PM (ESC ^,
//   0x9E), APC (ESC _, 0x9F)  a string up to ST (ESC \ or 0x9C), BEL also
//                        ending an OSC;
//   CAN, SUB             cancel whatever sequence or string is open;
//   ESC [ 200 ~ ... ESC [ 201 ~  a bracketed paste: its text types.
//
// 8-bit controls are the characters U+0080..U+009F: what a UTF-8 terminal
// sends for them, or a byte of a locale whose character set has C1 there.
#pragma once

#include <cstdint>

#include "platform/tv/backend/term_keys.h"

namespace termkeys {

class Reader {
  public:
    // Takes the next unit.  NeedMore: it went into something not complete
    // yet.  Otherwise what is complete: a Key, a Mouse report, or Ignore
    // (input that is no key, dropped).  `consumed` 0 says the unit is not
    // part of that result and is to be given again.
    Decoded take(const InputUnit& u);
    // No more input came within the delay: what is held is taken as it
    // stands (a lone Esc is the Esc key, ESC and a letter that could begin
    // a string is Alt and the letter); a sequence broken off is dropped.
    Decoded finish();

    enum class Holding {
        Nothing,
        KeyStart,  // what is held may still be a key: worth the short escape delay
        Sequence,  // inside a string, a paste, or a control sequence longer
                   // than a key's: its end may come later
    };
    Holding holding() const;

  private:
    enum class State : std::uint8_t {
        Ground,
        Esc,         // ESC
        Introducer,  // ESC ] / P / X / ^ / _: a string, or Alt with the letter
        Csi,
        CsiDollar,  // CSI n $: rxvt's Shift+key, or an intermediate byte
        CsiLinux,   // CSI [: the Linux console's F1..F5 follow
        X10,        // CSI M: three bytes of a mouse report follow
        Ss3,
        String,
        StringEsc,  // ESC in a string: ST if a backslash follows
        Paste,
        PasteEsc,  // ESC in a paste: the end of it, if [201~ follows
    };

    Decoded ground(const InputUnit& u);
    Decoded escape(const InputUnit& u);
    Decoded csi(const InputUnit& u);
    Decoded csiFinal(int final);
    Decoded csiDollar(const InputUnit& u);
    Decoded rxvtKey() const;
    Decoded x10(const InputUnit& u);
    Decoded ss3(const InputUnit& u);
    Decoded string(const InputUnit& u);
    Decoded paste(const InputUnit& u);
    Decoded pasteEsc(const InputUnit& u);
    // A C1 control, or the letter after ESC that means the same.
    Decoded introduce(int c1);
    void startCsi();
    void startString(bool osc);

    State state_ = State::Ground;
    int intro_ = 0;              // Introducer: the letter
    ControlSequence seq_;        // Csi, CsiDollar
    bool intermediate_ = false;  // Csi: an intermediate byte came
    bool broken_ = false;        // Csi: not well formed, dropped at its end
    int count_ = 0;              // Csi (up to a bound), X10, Ss3, PasteEsc: units so far
    int values_[3] = {0, 0, 0};  // X10
    int param_ = 0;              // Ss3
    bool osc_ = false;           // String, StringEsc: BEL ends it too
};

}  // namespace termkeys
