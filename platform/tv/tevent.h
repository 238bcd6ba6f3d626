// Points, events, and the key and event codes of the text-mode framework.
#pragma once

#include <cstdint>

typedef std::uint16_t ushort;
typedef std::uint8_t uchar;

class TView;

// Also serves as a size or an offset, so the results of operator- may well be negative.
struct TPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
    // The comma chain updates both coordinates and yields *this. The binary operators below build
    // on it with a left operand taken by value, which leaves the caller's point unchanged.
    TPoint& operator+=(const TPoint& o) { return x += o.x, y += o.y, *this; }
    TPoint& operator-=(const TPoint& o) { return x -= o.x, y -= o.y, *this; }
    friend TPoint operator+(TPoint a, const TPoint& b) { return a += b; }
    friend TPoint operator-(TPoint a, const TPoint& b) { return a -= b; }
};

// Event codes.
constexpr ushort evNothing = 0x0000, evMouseDown = 0x0001, evMouseUp = 0x0002, evMouseMove = 0x0004,
                 evMouseAuto = 0x0008, evKeyDown = 0x0010, evCommand = 0x0100, evBroadcast = 0x0200,
                 evMouse = 0x000F, evKeyboard = 0x0010, evMessage = 0xFF00;
// Masks for testing `what`: evMouse covers the four mouse bits (1 + 2 + 4 + 8 = 0x0F), and
// focusedEvents comes to 0x0110.
constexpr ushort positionalEvents = evMouse, focusedEvents = evKeyboard | evCommand;
constexpr uchar mbLeftButton = 0x01, mbRightButton = 0x02;

struct MouseEventType {
    uchar buttons = 0;
    bool doubleClick = false;
    TPoint where;  // screen coordinates
};

// Overlays keyCode in KeyDownEvent. On a little-endian machine the first byte is the low one, so
// kbEsc (0x011B) reads as charCode 0x1B and scanCode 0x01; swapping the fields would break that
// match.
struct CharScanType {
    uchar charCode;
    uchar scanCode;
};

struct KeyDownEvent {
    union {
        ushort keyCode;
        CharScanType charScan;
    };
    // A set of bits to be tested with masks: `& kbShift` is nonzero for either shift key.
    ushort controlKeyState;
};

// After a view clears an event, infoPtr points to that view, which is how message() can tell its
// caller who answered.
struct MessageEvent {
    ushort command;
    union {
        void* infoPtr;
        long infoLong;
        ushort infoWord;
        short infoInt;
        uchar infoByte;
        char infoChar;
    };
};

// `what` tells which union member holds data: mouse for the evMouse bits, keyDown for evKeyDown,
// message for commands and broadcasts. The members share storage, so filling one overwrites the
// others.
struct TEvent {
    ushort what = evNothing;
    union {
        MouseEventType mouse;
        KeyDownEvent keyDown;
        MessageEvent message;
    };
    // The default member initialisers of MouseEventType leave the union without a default
    // constructor of its own, so one member has to be initialised here.
    TEvent() : mouse() {}
};

// A key press: the key code and the shift state.
inline TEvent keyDownEvent(ushort keyCode, ushort controlKeyState = 0) {
    TEvent e;
    e.what = evKeyDown;
    e.keyDown.keyCode = keyCode;
    e.keyDown.controlKeyState = controlKeyState;
    return e;
}

// Shift states (controlKeyState).
constexpr ushort kbRightShift = 0x0001, kbLeftShift = 0x0002, kbShift = 0x0003,
                 kbCtrlShift = 0x0004, kbAltShift = 0x0008;

// Key codes: scan code << 8 | character.
constexpr ushort kbNoKey = 0x0000, kbEsc = 0x011B, kbAltSpace = 0x0200, kbCtrlIns = 0x0400,
                 kbShiftIns = 0x0500, kbCtrlDel = 0x0600, kbShiftDel = 0x0700, kbBack = 0x0E08,
                 kbCtrlBack = 0x0E7F, kbShiftTab = 0x0F00, kbTab = 0x0F09, kbCtrlEnter = 0x1C0A,
                 kbEnter = 0x1C0D, kbGrayMinus = 0x4A2D, kbGrayPlus = 0x4E2B, kbHome = 0x4700,
                 kbUp = 0x4800, kbPgUp = 0x4900, kbLeft = 0x4B00, kbRight = 0x4D00, kbEnd = 0x4F00,
                 kbDown = 0x5000, kbPgDn = 0x5100, kbIns = 0x5200, kbDel = 0x5300,
                 kbCtrlHome = 0x7700, kbCtrlPgUp = 0x8400, kbCtrlLeft = 0x7300,
                 kbCtrlRight = 0x7400, kbCtrlEnd = 0x7500, kbCtrlPgDn = 0x7600, kbF1 = 0x3B00,
                 kbF2 = 0x3C00, kbF3 = 0x3D00, kbF4 = 0x3E00, kbF5 = 0x3F00, kbF6 = 0x4000,
                 kbF7 = 0x4100, kbF8 = 0x4200, kbF9 = 0x4300, kbF10 = 0x4400, kbShiftF1 = 0x5400,
                 kbShiftF6 = 0x5900, kbCtrlF5 = 0x6200, kbAltF3 = 0x6A00, kbAltQ = 0x1000,
                 kbAltW = 0x1100, kbAltE = 0x1200, kbAltR = 0x1300, kbAltT = 0x1400,
                 kbAltY = 0x1500, kbAltU = 0x1600, kbAltI = 0x1700, kbAltO = 0x1800,
                 kbAltP = 0x1900, kbAltA = 0x1E00, kbAltS = 0x1F00, kbAltD = 0x2000,
                 kbAltF = 0x2100, kbAltG = 0x2200, kbAltH = 0x2300, kbAltJ = 0x2400,
                 kbAltK = 0x2500, kbAltL = 0x2600, kbAltZ = 0x2C00, kbAltX = 0x2D00,
                 kbAltC = 0x2E00, kbAltV = 0x2F00, kbAltB = 0x3000, kbAltN = 0x3100,
                 kbAltM = 0x3200, kbAlt1 = 0x7800, kbAlt2 = 0x7900, kbAlt3 = 0x7A00,
                 kbAlt4 = 0x7B00, kbAlt5 = 0x7C00, kbAlt6 = 0x7D00, kbAlt7 = 0x7E00,
                 kbAlt8 = 0x7F00, kbAlt9 = 0x8000, kbAlt0 = 0x8100;
