#include "platform/tv/backend/term_reader.h"

namespace termkeys {

namespace {

constexpr int kEsc = 0x1B, kBel = 0x07, kCan = 0x18, kSub = 0x1A;
// 8-bit controls.
constexpr int kDcs = 0x90, kSos = 0x98, kCsi = 0x9B, kSt = 0x9C, kOsc = 0x9D, kPm = 0x9E,
              kApc = 0x9F, kSs3 = 0x8F;

// The end of a bracketed paste, after its ESC.
constexpr char kPasteEnd[] = "[201~";
constexpr int kPasteStart = 200;
// More bytes than the control sequence of any key or mouse report has.
constexpr int kLongestKey = 32;

// A character (not a keypad code, not a stray byte) with this code.
bool is(const InputUnit& u, int c) {
    return !u.keypad && !u.raw && u.code == c;
}

bool isChar(const InputUnit& u) {
    return !u.keypad && !u.raw;
}

bool isC1(const InputUnit& u) {
    return isChar(u) && u.code >= 0x80 && u.code <= 0x9F;
}

bool isCancel(const InputUnit& u) {
    return is(u, kCan) || is(u, kSub);
}

// `d` ends before the unit at hand, which is to be given again.
Decoded before(Decoded d) {
    d.consumed = 0;
    return d;
}

}  // namespace

Reader::Holding Reader::holding() const {
    switch (state_) {
        case State::Ground:
            return Holding::Nothing;
        case State::Csi:
            // Longer than any key's: a terminal's answer on its way.
            return count_ < kLongestKey ? Holding::KeyStart : Holding::Sequence;
        case State::String:
        case State::StringEsc:
        case State::Paste:
        case State::PasteEsc:
            return Holding::Sequence;
        default:
            return Holding::KeyStart;
    }
}

Decoded Reader::take(const InputUnit& u) {
    // CAN and SUB cancel whatever sequence or string is open.
    if (isCancel(u) && state_ != State::Ground && state_ != State::Paste &&
        state_ != State::PasteEsc) {
        state_ = State::Ground;
        return ignore();
    }
    switch (state_) {
        case State::Ground:
            return ground(u);
        case State::Esc:
            return escape(u);
        case State::Introducer:
            // Something follows the letter: a string has begun.
            startString(intro_ == ']');
            return string(u);
        case State::Csi:
            return csi(u);
        case State::CsiDollar:
            return csiDollar(u);
        case State::CsiLinux:
            state_ = State::Ground;
            if (isChar(u) && u.code >= 0x20 && u.code < 0x7F) return linuxFunctionKey(u.code);
            return before(ignore());
        case State::X10:
            return x10(u);
        case State::Ss3:
            return ss3(u);
        case State::String:
            return string(u);
        case State::StringEsc:
            if (is(u, '\\')) {
                state_ = State::Ground;
                return ignore();
            }
            state_ = State::String;  // an ESC of the string's own
            return string(u);
        case State::Paste:
            return paste(u);
        case State::PasteEsc:
            return pasteEsc(u);
    }
    return ignore();
}

Decoded Reader::finish() {
    const State s = state_;
    state_ = State::Ground;
    switch (s) {
        case State::Esc:
            return escKey();
        case State::Introducer:
            return charKey(char32_t(intro_), modAlt);
        case State::CsiDollar:
            return rxvtKey();
        default:
            return ignore();  // a sequence broken off, or nothing
    }
}

Decoded Reader::rxvtKey() const {
    ControlSequence rxvt = seq_;
    rxvt.final = '$';
    return csiKey(rxvt);
}

Decoded Reader::ground(const InputUnit& u) {
    if (u.keypad) return keypadKey(u.code, u.mods);
    if (u.raw) return ignore();
    if (u.code == kEsc) {
        state_ = State::Esc;
        return needMore();
    }
    if (isC1(u)) return introduce(u.code);
    return charKey(char32_t(u.code), u.mods);
}

Decoded Reader::introduce(int c1) {
    switch (c1) {
        case kCsi:
            startCsi();
            return needMore();
        case kSs3:
            state_ = State::Ss3;
            count_ = param_ = 0;
            return needMore();
        case kOsc:
            startString(true);
            return needMore();
        case kDcs:
        case kSos:
        case kPm:
        case kApc:
            startString(false);
            return needMore();
        default:
            state_ = State::Ground;
            return ignore();  // ST alone, or a control of no meaning here
    }
}

Decoded Reader::escape(const InputUnit& u) {
    state_ = State::Ground;
    if (u.keypad) return keypadKey(u.code, std::uint8_t(u.mods | modAlt));
    // ESC ESC: the first is the Esc key, the second starts afresh.
    if (u.raw || u.code == kEsc) return before(escKey());
    if (isC1(u)) return before(ignore());
    switch (u.code) {
        case '[':
            startCsi();
            return needMore();
        case 'O':
            return introduce(kSs3);
        case ']':
        case 'P':
        case 'X':
        case '^':
        case '_':
            // A string's introducer, unless nothing follows it in time:
            // then it was Alt and the letter.
            state_ = State::Introducer;
            intro_ = u.code;
            return needMore();
        default:
            return charKey(char32_t(u.code), std::uint8_t(u.mods | modAlt));
    }
}

void Reader::startCsi() {
    state_ = State::Csi;
    seq_ = ControlSequence{};
    intermediate_ = broken_ = false;
    count_ = 0;
}

void Reader::startString(bool osc) {
    state_ = State::String;
    osc_ = osc;
}

Decoded Reader::csi(const InputUnit& u) {
    // Another ESC, a keypad key or an 8-bit control breaks the sequence off
    // and begins anew.
    if (u.keypad || is(u, kEsc) || isC1(u)) {
        state_ = State::Ground;
        return before(ignore());
    }
    if (u.raw || u.code > 0x7F) {
        broken_ = true;  // no byte of a control sequence: dropped at its end
        if (count_ < kLongestKey) ++count_;
        return needMore();
    }
    const int c = u.code;
    if (c < 0x20) return charKey(char32_t(c), u.mods);  // a control inside acts at once
    if (c == 0x7F) return needMore();
    if (c >= 0x40) return csiFinal(c);
    if (count_ < kLongestKey) ++count_;
    if (c >= 0x30) {
        // A parameter byte.
        if (intermediate_) broken_ = true;  // parameters come before intermediates
        if (c == '<' && !seq_.any && !seq_.privateParams) seq_.sgrMouse = true;
        if (c >= '0' && c <= '9') {
            int& p = seq_.params[seq_.separators < 4 ? seq_.separators : 3];
            if (seq_.separators < 4) p = p > 9999 ? 99999 : p * 10 + (c - '0');
            seq_.any = true;
        } else if (c == ';' || c == ':') {
            if (seq_.separators < 99) ++seq_.separators;
            seq_.any = true;
        } else {
            seq_.privateParams = true;
        }
        return needMore();
    }
    // An intermediate byte.  rxvt ends its Shift keys with '$' instead of a
    // final byte: that is told by what follows.
    if (c == '$' && seq_.any && !seq_.privateParams && !intermediate_ && !broken_) {
        state_ = State::CsiDollar;
        return needMore();
    }
    intermediate_ = true;
    return needMore();
}

Decoded Reader::csiFinal(int final) {
    state_ = State::Ground;
    if (!seq_.any && !seq_.privateParams && !intermediate_ && !broken_) {
        if (final == '[') {
            state_ = State::CsiLinux;
            return needMore();
        }
        if (final == 'M') {
            state_ = State::X10;
            count_ = 0;
            return needMore();
        }
    }
    if (broken_) return ignore();
    if (intermediate_) seq_.privateParams = true;  // nothing we know
    seq_.final = final;
    if (final == '~' && !seq_.privateParams && seq_.separators == 0 &&
        seq_.params[0] == kPasteStart) {
        state_ = State::Paste;
        return ignore();
    }
    return csiKey(seq_);
}

Decoded Reader::csiDollar(const InputUnit& u) {
    if (isChar(u) && u.code >= 0x40 && u.code <= 0x7E) {
        state_ = State::Ground;  // a final byte: CSI n $ F, a sequence we do not know
        return ignore();
    }
    if (isChar(u) && u.code >= 0x20 && u.code <= 0x2F) {
        state_ = State::Csi;
        intermediate_ = true;
        return needMore();
    }
    state_ = State::Ground;
    return before(rxvtKey());
}

Decoded Reader::x10(const InputUnit& u) {
    if (u.keypad || u.code < 32 || u.code > 255) {
        state_ = State::Ground;
        return before(ignore());
    }
    values_[count_++] = u.code;
    if (count_ < 3) return needMore();
    state_ = State::Ground;
    return x10Mouse(values_[0], values_[1], values_[2]);
}

// ESC O and the key's letter, perhaps with a number for the modifiers in
// between (ESC O 2 P); anything else breaks it off.
Decoded Reader::ss3(const InputUnit& u) {
    if (u.keypad || u.code < 0x20 || u.code > 0x7E || count_ >= 4) {
        state_ = State::Ground;
        return before(ignore());
    }
    if (u.code >= '0' && u.code <= '9') {
        param_ = param_ * 10 + (u.code - '0');
        ++count_;
        return needMore();
    }
    if (u.code == ';') {
        ++count_;
        return needMore();
    }
    state_ = State::Ground;
    return ss3Key(u.code, param_);
}

Decoded Reader::string(const InputUnit& u) {
    if (u.keypad) {
        state_ = State::Ground;
        return before(ignore());
    }
    if (is(u, kEsc)) {
        state_ = State::StringEsc;
        return needMore();
    }
    if ((osc_ && is(u, kBel)) || is(u, kSt)) {
        state_ = State::Ground;
        return ignore();
    }
    return needMore();
}

// The text of a paste types as it would typed by hand, except what only a
// key can mean: Esc and the controls other than Enter, Tab and line feed.
Decoded Reader::paste(const InputUnit& u) {
    if (u.keypad) return keypadKey(u.code, u.mods);
    if (is(u, kEsc)) {
        state_ = State::PasteEsc;
        count_ = 0;
        return needMore();
    }
    if (u.raw || isC1(u) || u.code == 0x7F) return ignore();
    if (u.code < 0x20 && u.code != '\r' && u.code != '\n' && u.code != '\t') return ignore();
    return charKey(char32_t(u.code), u.mods);
}

Decoded Reader::pasteEsc(const InputUnit& u) {
    if (is(u, kPasteEnd[count_])) {
        if (kPasteEnd[++count_] == 0) {
            state_ = State::Ground;
            return ignore();
        }
        return needMore();
    }
    state_ = State::Paste;  // not the end: the ESC and what came with it go
    return before(ignore());
}

}  // namespace termkeys
