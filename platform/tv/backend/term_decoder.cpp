/*
 * Turns raw terminal bytes into queued key and mouse events. Bytes that do not yet make a whole
 * character wait in a buffer; finished characters go one by one to the reader, while a copy of any
 * sequence begun with ESC is kept beside it. When the reader ends such a sequence without knowing
 * it, the copy is looked up among the terminal's own key strings. Mouse reports are judged against
 * the buttons held and the last position, so they have to be handled in the order they came.
 */
#include "platform/tv/backend/term_decoder.h"

#include <algorithm>
#include <cwchar>

namespace {

// One UTF-8 character at p[0..n): its length, 0 when more bytes are needed,
// -1 when p[0] starts no valid character.
int utf8Length(const unsigned char* p, std::size_t n, char32_t& c) {
    const unsigned char b = p[0];
    int len;
    char32_t min;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    for (int i = 1; i < len; ++i) {
        if (std::size_t(i) >= n) return 0;
        // A wrong continuation byte is refused as soon as it is seen: E2 41 gives -1 at once,
        // while E2 82 gives 0 and waits for its third byte.
        if ((p[i] & 0xC0) != 0x80) return -1;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Overlong forms are refused: E0 80 80 comes out as 0, below the three-byte minimum of 0x800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    return len;
}

}  // namespace

void TermDecoder::setKeyStrings(std::vector<KeyString> keys) {
    keys_ = std::move(keys);
    longestKey_ = 0;
    for (const KeyString& k : keys_)
        longestKey_ = std::max(longestKey_, k.bytes.size());
}

void TermDecoder::feed(const char* p, std::size_t n) {
    bytes_.append(p, n);
    toUnits(false);
}

void TermDecoder::expire() {
    // Leftover bytes must reach the reader before it is told to finish, or they would start a new
    // sequence afterwards.
    toUnits(true);
    deliver(reader_.finish());
}

void TermDecoder::toUnits(bool final) {
    std::size_t i = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes_.data());
    const std::size_t n = bytes_.size();
    std::mbstate_t state{};
    while (i < n) {
        termkeys::InputUnit u;
        int len;
        if (charset_ == Charset::Utf8) {
            char32_t c = 0;
            len = utf8Length(b + i, n - i, c);
            u.code = int(c);
        } else {
            wchar_t w = 0;
            std::mbstate_t before = state;
            std::size_t r = std::mbrtowc(&w, reinterpret_cast<const char*>(b + i), n - i, &state);
            if (r == std::size_t(-2)) {
                // The unfinished bytes stay in bytes_ and are converted again from the first one,
                // so the state must not remember them.
                state = before;
                len = 0;
            } else if (r == std::size_t(-1)) {
                state = std::mbstate_t{};
                len = -1;
            } else {
                // mbrtowc returns 0 for a NUL character, which still takes up one byte; a length
                // of 0 here means an unfinished character.
                len = r == 0 ? 1 : int(r);
                u.code = int(w);
            }
        }
        if (len == 0 && !final) break;  // the rest of the character comes later
        // An invalid byte, or on expiry the first byte of an unfinished character, goes on alone
        // as a raw unit, so the loop advances on bad input too.
        if (len <= 0) {
            u.code = b[i];
            u.raw = true;
            len = 1;
        }
        take(u);
        i += std::size_t(len);
    }
    bytes_.erase(0, i);
}

void TermDecoder::take(const termkeys::InputUnit& u) {
    using termkeys::Decoded;
    for (;;) {
        if (reader_.holding() == termkeys::Reader::Holding::Nothing) {
            // A sequence of the terminal's own description begins with ESC.
            sequence_.clear();
            matching_ = longestKey_ > 0 && !u.keypad && !u.raw && u.code == 0x1B;
        }
        if (matching_) {
            if (sequence_.size() < longestKey_)
                sequence_.push_back(u);
            else
                matching_ = false;  // longer than any of them
        }
        Decoded d = reader_.take(u);
        if (d.kind == Decoded::NeedMore) return;
        const bool again = d.consumed == 0;
        // This unit ended the sequence without belonging to it: it comes off before the lookup and
        // is offered to the reader again on the next turn.
        if (again && matching_) sequence_.pop_back();
        deliver(d);
        if (!again) return;
    }
}

// A sequence the generic rules do not know may be one of the terminal's own.
bool TermDecoder::fromKeyStrings(termkeys::Decoded& d) const {
    for (const KeyString& k : keys_) {
        // Equal lengths are required, so a key string that is just the start of the sequence does
        // not match, and k.bytes[i] stays in range.
        if (k.bytes.size() != sequence_.size()) continue;
        std::size_t i = 0;
        while (i < sequence_.size() && !sequence_[i].keypad && !sequence_[i].raw &&
               sequence_[i].code == static_cast<unsigned char>(k.bytes[i]))
            ++i;
        if (i != sequence_.size()) continue;
        d = termkeys::keypadKey(k.code, k.mods);
        return true;
    }
    return false;
}

void TermDecoder::deliver(termkeys::Decoded d) {
    using termkeys::Decoded;
    if (d.kind == Decoded::Ignore && matching_) fromKeyStrings(d);
    // Whatever comes next is no continuation of this sequence.
    matching_ = false;
    sequence_.clear();
    if (d.kind == Decoded::Key) pushKey(d.keyCode, d.shift);
    if (d.kind == Decoded::Mouse) onMouse(d);
}

bool TermDecoder::next(TEvent& event) {
    if (events_.empty()) return false;
    event = events_.front();
    events_.pop_front();
    return true;
}

bool TermDecoder::keyWaiting() const {
    return std::any_of(events_.begin(), events_.end(),
                       [](const TEvent& e) { return e.what == evKeyDown; });
}

int TermDecoder::removeKey(ushort keyCode) {
    const auto n = std::erase_if(events_, [keyCode](const TEvent& e) {
        return e.what == evKeyDown && e.keyDown.keyCode == keyCode;
    });
    return int(n);
}

void TermDecoder::push(const TEvent& e) {
    // Presses, releases and keys are queued even past the limit; a lost release would leave a drag
    // without its end.
    if (e.what == evMouseMove && events_.size() >= kMaxQueued) return;
    events_.push_back(e);
}

void TermDecoder::pushKey(ushort code, ushort shift) {
    push(keyDownEvent(code, shift));
}

// Double clicks are the framework's to find (it knows the delay).
void TermDecoder::pushMouse(ushort what, uchar buttons, int x, int y) {
    TEvent e;
    e.what = what;
    e.mouse.buttons = buttons;
    e.mouse.doubleClick = false;
    e.mouse.where = TPoint{x, y};
    push(e);
}

void TermDecoder::onMouse(const termkeys::Decoded& d) {
    const int x = std::clamp(d.mouseX, 0, std::max(0, cols_ - 1));
    const int y = std::clamp(d.mouseY, 0, std::max(0, rows_ - 1));
    if (d.mouseButton & 64) return;  // wheel: not a button of ours
    const bool motion = (d.mouseButton & 32) != 0;
    const int b = d.mouseButton & 3;
    // Code 34 is 32 + 2, motion with the right button; low bits 1 and 3 give no button.
    const uchar button = b == 0 ? mbLeftButton : b == 2 ? mbRightButton : 0;

    if (d.mouseRelease) {
        // X10 reports do not say which button went up.
        const uchar released = (d.mouseButton & 3) == 3 ? held_ : uchar(held_ & button);
        if (b == 1 && !released) return;  // the middle button
        // With left and right both down, releasing left just clears its bit; releasing right then
        // sends the one evMouseUp, with no buttons set.
        held_ &= uchar(~released);
        // Up comes once all buttons are up; until then the others drag on.
        if (held_ == 0) pushMouse(evMouseUp, held_, x, y);
    } else if (motion) {
        if (held_ && TPoint{x, y} != lastMouse_) pushMouse(evMouseMove, held_, x, y);
    } else if (button) {
        held_ |= button;
        pushMouse(evMouseDown, held_, x, y);
    }
    lastMouse_ = TPoint{x, y};
}
