/*
 * Keeps one 16-bit value in Data and converts it to and from text in staging buffers; the
 * converters fill a buffer, and showText puts it on the line. Outside an edit, a hex digit or edit
 * key is put back and its event becomes cmEditStart. During an edit, keys go to the input line
 * until a fourth digit turns the event into cmEditDone. The owner then calls takeText before
 * StrToHex, since the latter parses only what is in StrData.
 */
#include "regwin/hexword.h"

#include <cstring>
#include <vector>

#include "board/commands.h"
#include "board/defines.h"

namespace {

const char kDigits[] = "0123456789ABCDEF";

bool isHexChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUpperHexChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool isEditKey(ushort keyCode) {
    return keyCode == kbDel || keyCode == kbBack || keyCode == kbLeft || keyCode == kbRight;
}

// Binary digits of bits [top .. top-7] with a '.' after the first four.
void byteBits(char* out, std::uint16_t v, int top) {
    // Exactly nine characters are written and no terminator, which the callers add: 0x40D0 with
    // top 15 gives 0100.0000.
    int pos = 0;
    for (int bit = top; bit > top - 8; --bit) {
        if (pos == 4) out[pos++] = '.';
        out[pos++] = (v >> bit) & 1 ? '1' : '0';
    }
}

void toCommand(TEvent& event, ushort command) {
    event.what = evCommand;
    event.message.command = command;
    event.message.infoPtr = nullptr;
}

}  // namespace

HexWordLine::HexWordLine(const TRect& bounds, int l)
    : TInputLine(bounds, l + 2),  // the framework's length counts the terminator
      StrData{},
      StrDataBin{},
      StrDataBinRMOD{},
      Data(0) {
    setData(StrData);
    hideCursor();
}

void HexWordLine::takeText() {
    // getData copies dataSize() bytes however short the text is, so the size of the line decides
    // whether StrData can take it directly.
    if (dataSize() <= sizeof StrData) {
        getData(StrData);
    } else {  // a longer line than the staging text: keep what fits
        std::vector<char> text(dataSize() + 1, '\0');
        getData(text.data());
        std::strncpy(StrData, text.data(), sizeof StrData - 1);
    }
    StrData[sizeof StrData - 1] = '\0';
}

void HexWordLine::showText(const char* text) {
    // What set-data would keep of it: at most maxLen characters.
    const std::size_t n = strnlen(text, std::size_t(maxLen));
    // Comparing only the part that fits keeps a text longer than the line from counting as
    // changed, and being redrawn, on every call.
    if (std::memcmp(data, text, n) == 0 && data[n] == '\0') return;
    setData(const_cast<char*>(text));
}

void HexWordLine::HexToStr() {
    for (int i = 0; i < 4; ++i)
        StrData[i] = kDigits[(Data >> (12 - 4 * i)) & 0xF];
    StrData[4] = ':';
    StrData[5] = '\0';
}

void HexWordLine::HexToStrBin() {
    byteBits(StrDataBin, Data, 15);
    StrDataBin[9] = '.';
    byteBits(StrDataBin + 10, Data, 7);
    StrDataBin[19] = ' ';
    StrDataBin[20] = '\0';
}

void HexWordLine::HexToStrBinT() {
    byteBits(StrDataBinRMOD, Data, 15);
    StrDataBinRMOD[9] = ' ';
    StrDataBinRMOD[10] = '\0';
}

void HexWordLine::HexToStrBinB() {
    byteBits(StrDataBinRMOD, Data, 7);
    StrDataBinRMOD[9] = ' ';
    StrDataBinRMOD[10] = '\0';
}

void HexWordLine::DecToStr() {
    std::memset(StrData, ' ', 4);
    StrData[4] = '\0';
    if (Data >= 1 && Data <= 15) {
        // For 12 the units digit 2 goes to index 3 and the tens digit 1 to index 2; for 7 index 2
        // stays blank.
        StrData[3] = char('0' + Data % 10);
        if (Data >= 10) StrData[2] = '1';
    }
}

void HexWordLine::StrToHex() {
    StrData[sizeof StrData - 1] = '\0';
    std::size_t len = std::strlen(StrData);
    // Short input is right-aligned and padded with zeros: 1F becomes 001F, and an empty line
    // becomes 0000.
    if (len < 4) {
        std::memmove(StrData + (4 - len), StrData, len);
        std::memset(StrData, '0', 4 - len);
    }
    // This cut also drops the colon that HexToStr puts at index 4.
    StrData[4] = '\0';
    Data = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = StrData[i];
        // A character that is no digit or capital A to F counts as 0; handleEvent capitalizes
        // typed letters before they get here.
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        Data = std::uint16_t(Data * 16 + digit);
    }
}

void HexWordLine::handleEvent(TEvent& event) {
    if (EditFlag == 0) {
        if (event.what == evKeyDown) {
            if (isHexChar(event.keyDown.charScan.charCode) || isEditKey(event.keyDown.keyCode)) {
                // The same key comes again as the first key of the edit the
                // owner is asked to start.
                TEvent again = event;
                putEvent(again);
                // The event becomes a command instead of being cleared, so the owner finds it
                // after its base handler returns and sets EditFlag before the key comes round
                // again.
                toCommand(event, cmEditStart);
            }
            return;  // outside an edit typing never changes the text
        }
        if (event.what == evMouseDown) {
            if (mouseInView(event.mouse.where)) {
                focus();
                clearEvent(event);
            }
            return;
        }
        if (event.what == evCommand) TInputLine::handleEvent(event);
        return;
    }

    if (event.what != evKeyDown) return;  // no mouse, no commands during an edit
    unsigned char c = event.keyDown.charScan.charCode;
    if (c >= 'a' && c <= 'f') {
        c = static_cast<unsigned char>(c - 'a' + 'A');
        event.keyDown.charScan.charCode = c;
    }
    if (isUpperHexChar(c)) {
        // The base class inserts the digit first, so the length tested below includes it: the
        // fourth digit ends the edit without Enter.
        TInputLine::handleEvent(event);
        takeText();
        if (std::strlen(StrData) == 4) toCommand(event, cmEditDone);
        return;
    }
    if (isEditKey(event.keyDown.keyCode)) {
        TInputLine::handleEvent(event);
        return;
    }
    // Other keys stop here; Tab, for one, would otherwise reach the window and move the focus off
    // the line being edited.
    clearEvent(event);
}

TPalette& HexWordLine::getPalette() const {
    static TPalette palette("\x15\x13\x12", 3);
    return palette;
}

TPalette& HexWordLine2::getPalette() const {
    // Entry 2 is 0: the focused register line shows in the error attribute.
    static TPalette palette("\x07\x00\x07", 3);
    return palette;
}

TPalette& HexWordLine3::getPalette() const {
    static TPalette palette("\x07\x07\x07", 3);
    return palette;
}

void HexWordLine3::handleEvent(TEvent&) {}
