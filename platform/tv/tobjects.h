// Basic objects of the text-mode framework: rectangles, the object root,
// palettes, draw buffers, command sets, and the framework's constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/tv/display.h"
#include "platform/tv/tevent.h"

// ---------------------------------------------------------------- commands
constexpr ushort cmValid = 0, cmQuit = 1, cmError = 2, cmMenu = 3, cmClose = 4, cmZoom = 5,
                 cmResize = 6, cmNext = 7, cmPrev = 8, cmHelp = 9, cmOK = 10, cmCancel = 11,
                 cmYes = 12, cmNo = 13, cmDefault = 14, cmCut = 20, cmCopy = 21, cmPaste = 22,
                 cmUndo = 23, cmClear = 24, cmTile = 25, cmCascade = 26, cmNew = 30, cmOpen = 31,
                 cmSave = 32, cmSaveAs = 33, cmSaveAll = 34, cmChDir = 35, cmDosShell = 36,
                 cmCloseAll = 37, cmReceivedFocus = 50, cmReleasedFocus = 51,
                 cmCommandSetChanged = 52, cmScrollBarChanged = 53, cmScrollBarClicked = 54,
                 cmSelectWindowNum = 55, cmListItemSelected = 56, cmRecordHistory = 60,
                 cmGrabDefault = 61, cmReleaseDefault = 62;

// ----------------------------------------------------------- help contexts
constexpr ushort hcNoContext = 0, hcDragging = 1, hcNew = 0xFF01, hcOpen = 0xFF02, hcSave = 0xFF03,
                 hcSaveAs = 0xFF04, hcSaveAll = 0xFF05, hcChangeDir = 0xFF06, hcDosShell = 0xFF07,
                 hcExit = 0xFF08, hcUndo = 0xFF10, hcCut = 0xFF11, hcCopy = 0xFF12,
                 hcPaste = 0xFF13, hcClear = 0xFF14, hcTile = 0xFF20, hcCascade = 0xFF21,
                 hcCloseAll = 0xFF22, hcResize = 0xFF23, hcZoom = 0xFF24, hcNext = 0xFF25,
                 hcPrev = 0xFF26, hcClose = 0xFF27;

// --------------------------------------------------------- more key codes
constexpr ushort kbAltBack = 0x0800, kbCtrlPrtSc = 0x7200, kbAltMinus = 0x8200, kbAltEqual = 0x8300,
                 kbCtrlUp = 0x8D00, kbCtrlDown = 0x9100, kbCtrlTab = 0x9400, kbAltHome = 0x9700,
                 kbAltUp = 0x9800, kbAltPgUp = 0x9900, kbAltLeft = 0x9B00, kbAltRight = 0x9D00,
                 kbAltEnd = 0x9F00, kbAltDown = 0xA000, kbAltPgDn = 0xA100, kbAltIns = 0xA200,
                 kbAltDel = 0xA300, kbAltTab = 0xA500, kbShiftF2 = 0x5500, kbShiftF3 = 0x5600,
                 kbShiftF4 = 0x5700, kbShiftF5 = 0x5800, kbShiftF7 = 0x5A00, kbShiftF8 = 0x5B00,
                 kbShiftF9 = 0x5C00, kbShiftF10 = 0x5D00, kbCtrlF1 = 0x5E00, kbCtrlF2 = 0x5F00,
                 kbCtrlF3 = 0x6000, kbCtrlF4 = 0x6100, kbCtrlF6 = 0x6300, kbCtrlF7 = 0x6400,
                 kbCtrlF8 = 0x6500, kbCtrlF9 = 0x6600, kbCtrlF10 = 0x6700, kbAltF1 = 0x6800,
                 kbAltF2 = 0x6900, kbAltF4 = 0x6B00, kbAltF5 = 0x6C00, kbAltF6 = 0x6D00,
                 kbAltF7 = 0x6E00, kbAltF8 = 0x6F00, kbAltF9 = 0x7000, kbAltF10 = 0x7100,
                 kbF11 = 0x8500, kbF12 = 0x8600, kbShiftF11 = 0x8700, kbShiftF12 = 0x8800,
                 kbCtrlF11 = 0x8900, kbCtrlF12 = 0x8A00, kbAltF11 = 0x8B00, kbAltF12 = 0x8C00;
// Control characters: compare with charScan.charCode, never with keyCode.
constexpr uchar kbCtrlA = 0x01, kbCtrlB = 0x02, kbCtrlC = 0x03, kbCtrlD = 0x04, kbCtrlE = 0x05,
                kbCtrlF = 0x06, kbCtrlG = 0x07, kbCtrlH = 0x08, kbCtrlI = 0x09, kbCtrlJ = 0x0A,
                kbCtrlK = 0x0B, kbCtrlL = 0x0C, kbCtrlM = 0x0D, kbCtrlN = 0x0E, kbCtrlO = 0x0F,
                kbCtrlP = 0x10, kbCtrlQ = 0x11, kbCtrlR = 0x12, kbCtrlS = 0x13, kbCtrlT = 0x14,
                kbCtrlU = 0x15, kbCtrlV = 0x16, kbCtrlW = 0x17, kbCtrlX = 0x18, kbCtrlY = 0x19,
                kbCtrlZ = 0x1A;
// These bits lie above the four shift bits (0x01..0x08), so lock and shift states can share one
// controlKeyState word.
constexpr ushort kbScrollState = 0x0010, kbNumState = 0x0020, kbCapsState = 0x0040,
                 kbInsState = 0x0080;
// Continues the bits of mbLeftButton and mbRightButton, so the buttons held down can be or-ed
// together.
constexpr uchar mbMiddleButton = 0x04;

// ------------------------------------------------------------- view flags
constexpr ushort sfVisible = 0x0001, sfCursorVis = 0x0002, sfCursorIns = 0x0004, sfShadow = 0x0008,
                 sfActive = 0x0010, sfSelected = 0x0020, sfFocused = 0x0040, sfDragging = 0x0080,
                 sfDisabled = 0x0100, sfModal = 0x0200, sfDefault = 0x0400, sfExposed = 0x0800;
// Bits of a view's options. TView::select() ignores a view without ofSelectable and brings one
// with ofTopSelect to the front. ofFirstClick lets the click that focuses a view also act in it,
// and ofValidate makes the current view's valid(cmReleasedFocus) decide whether focus may leave
// it.
constexpr ushort ofSelectable = 0x0001, ofTopSelect = 0x0002, ofFirstClick = 0x0004,
                 ofFramed = 0x0008, ofPreProcess = 0x0010, ofPostProcess = 0x0020,
                 ofBuffered = 0x0040, ofTileable = 0x0080, ofCenterX = 0x0100, ofCenterY = 0x0200,
                 ofCentered = 0x0300, ofValidate = 0x0400;
// Bits of growMode, read by TView::calcBounds() when the owner's size changes. Lo bits move the a
// edges and Hi bits the b edges, so gfGrowHiX alone widens the view while gfGrowLoX with gfGrowHiX
// shifts it. gfGrowRel scales the edges in proportion, and gfFixed lifts the owner's size as the
// upper limit.
constexpr uchar gfGrowLoX = 0x01, gfGrowLoY = 0x02, gfGrowHiX = 0x04, gfGrowHiY = 0x08,
                gfGrowAll = 0x0F, gfGrowRel = 0x10, gfFixed = 0x20;
// The low bits say what a drag may change, the high bits which limits the view may not cross.
// Without a limit bit, moveGrow() still keeps one row or column of the view within the limits.
constexpr uchar dmDragMove = 0x01, dmDragGrow = 0x02, dmLimitLoX = 0x10, dmLimitLoY = 0x20,
                dmLimitHiX = 0x40, dmLimitHiY = 0x80, dmLimitAll = 0xF0;

// ------------------------------------------ scroll bars, windows, dialogs
constexpr ushort sbLeftArrow = 0, sbRightArrow = 1, sbPageLeft = 2, sbPageRight = 3, sbUpArrow = 4,
                 sbDownArrow = 5, sbPageUp = 6, sbPageDown = 7, sbIndicator = 8;
// sbHorizontal is zero, so it cannot be tested with &; it stands for sbVertical being clear.
constexpr ushort sbHorizontal = 0x0000, sbVertical = 0x0001, sbHandleKeyboard = 0x0002;
// Independent bits, to be or-ed together: move and grow alone make 0x03.
constexpr uchar wfMove = 0x01, wfGrow = 0x02, wfClose = 0x04, wfZoom = 0x08;
constexpr short wnNoNumber = 0;
// These numbers, like the dp… and ap… ones below, serve as indexes into a set of three palettes in
// choosePalette(), so their order has to match the order of the set.
constexpr short wpBlueWindow = 0, wpCyanWindow = 1, wpGrayWindow = 2;
constexpr short dpBlueDialog = 0, dpCyanDialog = 1, dpGrayDialog = 2;
constexpr short apColor = 0, apBlackWhite = 1, apMonochrome = 2;
// smFont8x8 lies above the low byte and can therefore be added to a mode number: smCO80 |
// smFont8x8 is 0x0103.
constexpr ushort smBW80 = 0x0002, smCO80 = 0x0003, smMono = 0x0007, smFont8x8 = 0x0100;
constexpr ushort noMenuBar = 0x0001, noDeskTop = 0x0002, noStatusLine = 0x0004,
                 noBackground = 0x0008, noFrame = 0x0010, noViewer = 0x0020, noHistory = 0x0040;
constexpr int maxViewWidth = 132;

enum phaseType { phFocused, phPreProcess, phPostProcess };
// TView::select() passes normalSelect to its owner's setCurrent().
enum selectMode { normalSelect, enterSelect, leaveSelect };

// --------------------------------------------------------------- palettes
// Standard palettes: each byte indexes the owner's palette.  Use as
// TPalette(cpX, sizeof(cpX) - 1).
#define cpBackground "\x01"
// The entries run on from cpBackground's: colour 1 of this palette is entry 2 of the owner's.
#define cpMenuView "\x02\x03\x04\x05\x06\x07"
#define cpStatusLine "\x02\x03\x04\x05\x06\x07"
// The three window palettes take consecutive blocks of eight entries: 0x08, 0x10 and 0x18 onwards.
// Colour 1 of this one is entry 8 of its owner's palette.
#define cpBlueWindow "\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
#define cpCyanWindow "\x10\x11\x12\x13\x14\x15\x16\x17"
#define cpGrayWindow "\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F"
// Dialogs have 32 entries, window palettes eight. Colour 1 leads to entry 0x20 and colour 32 to
// 0x3F; the blue and cyan dialogs use the next two blocks of 32.
#define cpGrayDialog                                                   \
    "\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2A\x2B\x2C\x2D\x2E\x2F" \
    "\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3A\x3B\x3C\x3D\x3E\x3F"
#define cpBlueDialog                                                   \
    "\x40\x41\x42\x43\x44\x45\x46\x47\x48\x49\x4A\x4B\x4C\x4D\x4E\x4F" \
    "\x50\x51\x52\x53\x54\x55\x56\x57\x58\x59\x5A\x5B\x5C\x5D\x5E\x5F"
#define cpCyanDialog                                                   \
    "\x60\x61\x62\x63\x64\x65\x66\x67\x68\x69\x6A\x6B\x6C\x6D\x6E\x6F" \
    "\x70\x71\x72\x73\x74\x75\x76\x77\x78\x79\x7A\x7B\x7C\x7D\x7E\x7F"
#define cpDialog cpGrayDialog
// Repeated entries are deliberate in meaning: colours 1 and 2 both lead to entry 1, yet a view can
// still ask for them separately.
#define cpFrame "\x01\x01\x02\x02\x03"
#define cpScrollBar "\x04\x05\x05"
// A lookup climbs from palette to palette. Under an owner with cpGrayWindow and an application
// with cpAppColor, colour 1 here is 6, entry 6 of the window is 0x1D, and entry 29 of the
// application is 0x70, the attribute drawn.
#define cpScroller "\x06\x07"
// These entries go up to 0x1D, beyond the eight of a window palette, so the view needs an owner
// with a dialog palette; otherwise TView::mapColor() returns errorAttr.
#define cpListViewer "\x1A\x1A\x1B\x1C\x1D"
#define cpStaticText "\x06"
#define cpLabel "\x07\x08\x09\x09"
#define cpButton "\x0A\x0B\x0C\x0D\x0E\x0E\x0E\x0F"
// Entries 0x10 to 0x1F again need a 32-entry owner palette.
#define cpCluster "\x10\x11\x12\x12\x1F"
#define cpInputLine "\x13\x13\x14\x15"
#define cpHistory "\x16\x17"

// The 135-entry application palettes (colour, black-and-white, monochrome).
#define cpAppColor                                                     \
    "\x71\x70\x78\x74\x20\x28\x24\x17\x1F\x1A\x31\x31\x1E\x71\x1F"     \
    "\x37\x3F\x3A\x13\x13\x3E\x21\x3F\x70\x7F\x7A\x13\x13\x70\x7F\x7E" \
    "\x70\x7F\x7A\x13\x13\x70\x70\x7F\x7E\x20\x2B\x2F\x78\x2E\x70\x30" \
    "\x3F\x3E\x1F\x2F\x1A\x20\x72\x31\x31\x30\x2F\x3E\x31\x13\x38\x00" \
    "\x17\x1F\x1A\x71\x71\x1E\x17\x1F\x1E\x20\x2B\x2F\x78\x2E\x10\x30" \
    "\x3F\x3E\x70\x2F\x7A\x20\x12\x31\x31\x30\x2F\x3E\x31\x13\x38\x00" \
    "\x37\x3F\x3A\x13\x13\x3E\x30\x3F\x3E\x20\x2B\x2F\x78\x2E\x30\x70" \
    "\x7F\x7E\x1F\x2F\x1A\x20\x32\x31\x71\x70\x2F\x7E\x71\x13\x38\x00" \
    "\x37\x3F\x3A\x13\x13\x30\x3E\x1E"
// Entries are numbered from 1, so the first row has 15 and later rows start at a multiple of 16.
// An insertion would shift the blocks that the window and dialog palettes point to.
#define cpAppBlackWhite                                                \
    "\x70\x70\x78\x7F\x07\x07\x0F\x07\x0F\x07\x70\x70\x07\x70\x0F"     \
    "\x07\x0F\x07\x70\x70\x07\x70\x0F\x70\x7F\x7F\x70\x07\x70\x07\x0F" \
    "\x70\x7F\x7F\x70\x07\x70\x70\x7F\x7F\x07\x0F\x0F\x78\x0F\x78\x07" \
    "\x0F\x0F\x0F\x70\x0F\x07\x70\x70\x70\x07\x70\x0F\x07\x07\x78\x00" \
    "\x07\x0F\x0F\x07\x70\x07\x07\x0F\x0F\x70\x78\x7F\x08\x7F\x08\x70" \
    "\x7F\x7F\x7F\x0F\x70\x70\x07\x70\x70\x70\x07\x7F\x70\x07\x78\x00" \
    "\x70\x7F\x7F\x70\x07\x70\x70\x7F\x7F\x07\x0F\x0F\x78\x0F\x78\x07" \
    "\x0F\x0F\x0F\x70\x0F\x07\x70\x70\x70\x07\x70\x0F\x07\x07\x78\x00" \
    "\x07\x0F\x07\x70\x70\x07\x0F\x70"
#define cpAppMonochrome                                                \
    "\x70\x07\x07\x0F\x70\x70\x70\x07\x0F\x07\x70\x70\x07\x70\x00"     \
    "\x07\x0F\x07\x70\x70\x07\x70\x00\x70\x70\x70\x07\x07\x70\x07\x00" \
    "\x70\x70\x70\x07\x07\x70\x70\x70\x0F\x07\x07\x0F\x70\x0F\x70\x07" \
    "\x0F\x0F\x07\x70\x07\x07\x70\x07\x07\x07\x70\x0F\x07\x07\x70\x00" \
    "\x70\x70\x70\x07\x07\x70\x70\x70\x0F\x07\x07\x0F\x70\x0F\x70\x07" \
    "\x0F\x0F\x07\x70\x07\x07\x70\x07\x07\x07\x70\x0F\x07\x07\x70\x00" \
    "\x70\x70\x70\x07\x07\x70\x70\x70\x0F\x07\x07\x0F\x70\x0F\x70\x07" \
    "\x0F\x0F\x07\x70\x07\x07\x70\x07\x07\x07\x70\x0F\x07\x07\x70\x00" \
    "\x07\x0F\x07\x70\x70\x07\x0F\x70"

// ------------------------------------------------------------------ TRect
class TRect {
  public:
    // The corner a lies inside the rectangle and b just outside it, so b - a is the size: columns
    // 5 to 15 are ten cells wide.
    TPoint a, b;
    TRect() = default;
    TRect(int ax, int ay, int bx, int by) : a{ax, ay}, b{bx, by} {}
    TRect(TPoint p1, TPoint p2) : a(p1), b(p2) {}
    // This and the next three change the rectangle itself and return it, so calls can be chained;
    // copy it first if the old bounds are still needed.
    TRect& move(int dx, int dy);
    TRect& grow(int dx, int dy);
    TRect& intersect(const TRect& r);
    TRect& Union(const TRect& r);
    bool contains(const TPoint& p) const;
    // True for inverted rectangles too, as intersect() can produce them.
    bool isEmpty() const;
    // Compares the corners, so two empty rectangles can be unequal.
    friend bool operator==(const TRect&, const TRect&) = default;
};

// ---------------------------------------------------------------- TObject
class TObject {
  public:
    // Being virtual, it lets destroy() delete a derived object through a TObject pointer.
    virtual ~TObject() = default;
    // Shuts the object down (virtual), then deletes it.  Null is ignored.
    static void destroy(TObject* o);
    // Overrides release their links to other objects here and then call the base version, as
    // TView::shutDown() does.
    virtual void shutDown() {}
};

// --------------------------------------------------------------- TPalette
// Byte 0 holds the length, bytes 1..length the entries.
class TPalette {
  public:
    // d may be null, which gives len zero entries. A len of 0 gives a palette that mapColor()
    // passes over.
    TPalette(const char* d, ushort len);
    // From one of the cp… strings, its length taken from the literal.
    template <std::size_t N>
    TPalette(const char (&d)[N]) : TPalette(d, ushort(N - 1)) {}
    // Copies are deep because the vector owns the bytes; changing one palette leaves its copies
    // alone.
    TPalette(const TPalette&) = default;
    TPalette& operator=(const TPalette&) = default;
    // Index 0 reaches the length byte, so colours start at 1. The index is not checked here;
    // mapColor() compares it with length() beforehand.
    uchar& operator[](int index) { return data[std::size_t(index)]; }
    uchar operator[](int index) const { return data[std::size_t(index)]; }
    int length() const { return data[0]; }
    std::vector<uchar> data;
};

// The palette of a program, window or dialog: `which` is one of its three
// palette numbers (ap…, wp…, dp…, each 0..2) and indexes `set`; any other
// number takes `fallback`.
inline TPalette& choosePalette(TPalette (&set)[3], int which, int fallback) {
    // Only `which` is checked, so `fallback` must itself be 0..2. With which = 5 and fallback = 0
    // the result is set[0], a reference into the caller's array and not a copy.
    return set[which >= 0 && which < 3 ? which : fallback];
}

// ------------------------------------------------------------ TDrawBuffer
// A line of cells.  Unlike the original, every move is bounds-checked.
class TDrawBuffer {
  public:
    // Counted in cells. TView's writes from a draw buffer cut their width to this value so that
    // they do not read past data.
    static constexpr int capacity = 1024;
    void moveChar(ushort indent, char c, ushort attr, ushort count);
    // A zero attr leaves the attributes already in the cells, so a background set by moveChar()
    // can be kept.
    void moveStr(ushort indent, const char* str, ushort attr);
    // Unlike moveStr(), this sets an attribute even when the byte is zero: the low byte of attrs
    // outside '~' pairs, the high byte inside. TView::getColor() with a two-byte argument builds
    // such a pair.
    void moveCStr(ushort indent, const char* str, ushort attrs);
    void moveBuf(ushort indent, const void* source, ushort attr, ushort count);
    void putChar(ushort indent, char c);
    void putAttribute(ushort indent, ushort attr);
    // Public because views hand it straight to their write calls.
    TScreenCell data[capacity];
};

// Length of a string without its '~' characters.
int cstrlen(const char* s);
// The upper-cased character after the first '~', or 0.
char hotKey(const char* s);
// Alt key code of a letter or digit, and back (0 when there is none).
ushort getAltCode(char c);
// Gives 0 when the low byte of keyCode is nonzero, that is, for keys that produce a character.
char getAltChar(ushort keyCode);
// Maps the low bytes 1..26 to 'A'..'Z' and gives 0 for others.
char getCtrlChar(ushort keyCode);
// For a letter the low byte is its control code; other characters keep their own value there.
ushort getCtrlCode(uchar ch);
// Upper case of a CP866 character (Latin and Cyrillic letters).
char toUpperCp866(char c);
// The WordStar mapping of control characters to cursor keys (Ctrl-S -> Left,
// Ctrl-D -> Right, Ctrl-E -> Up, Ctrl-X -> Down, ...), by the low byte only.
ushort ctrlToArrow(ushort keyCode);
// A heap copy of s (delete[] it), or null for null.
char* newStr(const char* s);

// ------------------------------------------------------------ TCommandSet
// Commands 0..255; anything above is never in the set.
class TCommandSet {
  public:
    // Starts empty, since cmds is zeroed by its initialiser.
    TCommandSet() = default;
    // Numbers outside 0..255 give false, and the methods below ignore them, so a caller need not
    // check the range first.
    bool has(int cmd) const;
    void enableCmd(int cmd);
    void disableCmd(int cmd);
    void enableCmd(const TCommandSet& s);
    void disableCmd(const TCommandSet& s);
    // The operators are shorthand for the named methods; the overloads differ in taking one
    // command or a whole set.
    void operator+=(int cmd) { enableCmd(cmd); }
    void operator-=(int cmd) { disableCmd(cmd); }
    void operator+=(const TCommandSet& s) { enableCmd(s); }
    void operator-=(const TCommandSet& s) { disableCmd(s); }
    bool isEmpty() const;
    TCommandSet& operator&=(const TCommandSet& s);
    TCommandSet& operator|=(const TCommandSet& s);
    // The left set is passed by value and serves as the result, so neither operand changes.
    // TView::disableCommands() uses this to see whether two sets overlap.
    friend TCommandSet operator&(TCommandSet a, const TCommandSet& b) { return a &= b; }
    friend TCommandSet operator|(TCommandSet a, const TCommandSet& b) { return a |= b; }
    friend bool operator==(const TCommandSet&, const TCommandSet&) = default;

  private:
    // One bit for each command: 32 bytes of 8 bits make 256. Command n is bit n & 7 of byte n >>
    // 3, which puts cmQuit at bit 1 of byte 0.
    uchar cmds[32] = {};
};
