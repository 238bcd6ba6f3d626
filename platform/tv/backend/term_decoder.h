// Terminal input as a byte stream decoded into framework events: characters
// of the terminal's character set, escape sequences of keys and xterm mouse
// reports; every other control sequence and string is dropped whole, as
// long as it is (term_reader.h).  Pure: it never reads or waits itself, so
// any split of the stream into reads gives the same events, and tests drive
// it with tables.  What it holds between reads is bounded: the rest of one
// character, the reader's state, and the start of a sequence only as long
// as the longest of the terminal's own key sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/tv/backend/term_keys.h"
#include "platform/tv/backend/term_reader.h"
#include "platform/tv/tevent.h"

class TermDecoder {
  public:
    enum class Charset { Utf8, Locale };  // Locale: the C library's multibyte rules
    explicit TermDecoder(Charset charset = Charset::Utf8) : charset_(charset) {}

    // Mouse positions are kept inside a screen of this size.
    void setSize(int cols, int rows) {
        cols_ = cols;
        rows_ = rows;
    }
    // Key sequences of the terminal's description (terminfo), as ncurses
    // keypad codes: used for sequences the generic decoding does not know.
    struct KeyString {
        std::string bytes;
        int code;               // ncurses KEY_ code
        std::uint8_t mods = 0;  // termkeys::mod… bits
    };
    void setKeyStrings(std::vector<KeyString> keys);

    // Bytes as they were read; everything complete is decoded at once.
    void feed(const char* p, std::size_t n);
    // What is held may be the start of a longer sequence (an Esc, say): it
    // waits for more bytes, at most for the escape delay.
    bool holdsPartial() const {
        return !bytes_.empty() || reader_.holding() != termkeys::Reader::Holding::Nothing;
    }
    // Inside a control sequence, a string or a paste: its end is on the way
    // and worth a longer wait than a key's (a reply split over a slow link).
    bool holdsSequence() const { return reader_.holding() == termkeys::Reader::Holding::Sequence; }
    // The delay passed without more bytes: what is held is taken as it
    // stands (a lone Esc is the Esc key; a truncated sequence is dropped).
    void expire();

    // Bytes and units held between reads, for tests: bounded, however long
    // a sequence or string goes on.
    std::size_t held() const { return bytes_.size() + sequence_.size(); }

    bool next(TEvent& event);
    bool empty() const { return events_.empty(); }
    std::size_t size() const { return events_.size(); }
    // A key among the decoded events (mouse events before it stay).
    bool keyWaiting() const;

    // Takes the waiting key events with this key code out; how many.
    int removeKey(ushort keyCode);

    // Mouse moves beyond this many waiting events are dropped, so that a
    // drag while nobody reads cannot pile up without end.
    static constexpr std::size_t kMaxQueued = 64;

  private:
    void toUnits(bool final);
    void take(const termkeys::InputUnit& u);
    void deliver(termkeys::Decoded d);
    bool fromKeyStrings(termkeys::Decoded& d) const;
    void onMouse(const termkeys::Decoded& d);
    void push(const TEvent& e);
    void pushKey(ushort code, ushort shift);
    void pushMouse(ushort what, uchar buttons, int x, int y);

    Charset charset_;
    int cols_ = 80, rows_ = 25;
    std::vector<KeyString> keys_;
    std::size_t longestKey_ = 0;  // of keys_
    std::string bytes_;           // not yet a whole character
    termkeys::Reader reader_;
    // The sequence begun with ESC so far, while it may still be one of
    // keys_ (no longer than the longest of them).
    std::vector<termkeys::InputUnit> sequence_;
    bool matching_ = false;
    std::deque<TEvent> events_;
    uchar held_ = 0;  // mouse buttons down
    TPoint lastMouse_{-1, -1};
};
