/*
 * Draws and runs a dialog window and the simple controls placed in it: word-wrapped text, a
 * one-line text field, and clusters of radio buttons or check boxes. Keys go to the views inside
 * first, through TWindow::handleEvent, and the dialog acts on Esc and Enter only if they come back
 * uncleared. The field and the clusters exchange their value with a raw record through getData and
 * setData, which move dataSize() bytes. TCluster holds the layout, selection and key handling; its
 * subclasses say through mark, movedTo and press what the bits of value mean.
 */
#include "platform/tv/dialogs.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- TDialog

TDialog::TDialog(const TRect& bounds, const char* aTitle)
    : TWindowInit(&TDialog::initFrame), TWindow(bounds, aTitle, wnNoNumber) {
    growMode = 0;
    flags = wfMove | wfClose;
    palette = dpGrayDialog;
}

TPalette& TDialog::getPalette() const {
    static TPalette set[3] = {cpBlueDialog, cpCyanDialog, cpGrayDialog};
    // The array is indexed by these constants, so its order must follow their values.
    static_assert(dpBlueDialog == 0 && dpCyanDialog == 1 && dpGrayDialog == 2);
    return choosePalette(set, palette, dpGrayDialog);
}

void TDialog::handleEvent(TEvent& event) {
    // The window goes first so that a focused control can consume Esc or Enter; a cleared event
    // matches neither branch below.
    TWindow::handleEvent(event);
    if (event.what == evKeyDown) {
        if (event.keyDown.keyCode == kbEsc)
            postMessage(event, evCommand, cmCancel, nullptr);
        else if (event.keyDown.keyCode == kbEnter)
            postMessage(event, evBroadcast, cmDefault, nullptr);
    } else if (event.what == evCommand) {
        switch (event.message.command) {
            case cmOK:
            case cmCancel:
            case cmYes:
            case cmNo:
                // Only a modal dialog ends here. Otherwise the command stays uncleared for whoever
                // handles it next.
                if (state & sfModal) {
                    endModal(event.message.command);
                    clearEvent(event);
                }
                break;
        }
    }
}

bool TDialog::valid(ushort command) {
    // Cancel is accepted without asking the views inside, so a field with unacceptable contents
    // cannot keep the user in the dialog.
    return command == cmCancel || TGroup::valid(command);
}

// ------------------------------------------------------------ TStaticText

TStaticText::TStaticText(const TRect& bounds, const char* aText)
    : TView(bounds), text(newStr(aText)) {
    growMode |= gfFixed;
}

TStaticText::~TStaticText() {
    delete[] text;
}

// The caller's buffer must hold 256 bytes: at most 255 bytes of text and the terminator.
void TStaticText::getText(char* s) {
    if (!text) {
        *s = 0;
        return;
    }
    std::size_t n = std::min<std::size_t>(std::strlen(text), 255);
    std::memcpy(s, text, n);
    s[n] = 0;
}

// Each pass of the outer loop lays out one row from s[i] up to s[p]. With w = 10, "hello brave
// world" gives p = 5, then p = 11 with j = 5; 11 is past the width, so the row is cut back to
// "hello" and the next one starts at "brave".
void TStaticText::draw() {
    uchar color = uchar(getColor(1));
    char s[256];
    getText(s);
    int l = int(std::strlen(s));
    int p = 0, y = 0;
    bool center = false;
    TDrawBuffer b;
    int w = std::max(size.x, 0);
    while (y < size.y) {
        b.moveChar(0, ' ', color, ushort(w));
        if (p < l) {
            // Byte 3 at the start of a row turns centring on. It lasts over wrapped rows until a
            // newline, which line breaks made by the width do not reset.
            if (s[p] == 3) {
                center = true;
                ++p;
            }
            int i = p, j;
            do {
                // j remembers where the last word was added, the place to fall back to if this one
                // does not fit.
                j = p;
                while (p < l && s[p] == ' ')
                    ++p;
                while (p < l && s[p] != ' ' && s[p] != '\n')
                    ++p;
            } while (p < l && p < i + w && s[p] != '\n');
            // A single word wider than the view has no earlier break (j == i) and is split at the
            // width.
            if (p > i + w) p = (j > i) ? j : i + w;
            // Half of the free cells go to the left: w = 10 and 5 characters give column 2.
            j = center ? (w - p + i) / 2 : 0;
            b.moveBuf(ushort(std::max(j, 0)), &s[i], color, ushort(p - i));
            // Blanks at the break are dropped, and then one newline at most, so text that exactly
            // fills a row and ends in a newline makes no extra empty row, while two newlines still
            // leave one.
            while (p < l && s[p] == ' ')
                ++p;
            if (p < l && s[p] == '\n') {
                center = false;
                ++p;
            }
        }
        writeLine(0, y++, w, 1, b);
    }
}

TPalette& TStaticText::getPalette() const {
    // The size less one leaves the terminating zero of the string out of the palette.
    static TPalette palette(cpStaticText, sizeof(cpStaticText) - 1);
    return palette;
}

// ------------------------------------------------------------- TInputLine

TInputLine::TInputLine(const TRect& bounds, int aMaxLen)
    : TView(bounds), maxLen(std::max(aMaxLen - 1, 0)) {
    // aMaxLen counts the terminator: 13 gives room for 12 characters in 13 zeroed bytes. The code
    // below relies on data being terminated and on its length never passing maxLen.
    data = new char[std::size_t(maxLen) + 1]();
    state |= sfCursorVis;
    options |= ofSelectable | ofFirstClick;
}

TInputLine::~TInputLine() {
    delete[] data;
}

ushort TInputLine::dataSize() {
    return ushort(maxLen + 1);
}

// Two cells are kept for the arrows, so a view 10 wide shows 8 characters: a length of 8 from
// firstPos 0 cannot scroll right (10 > 10 fails), a length of 9 can. A delta of 0 is never
// scrollable, which handleEvent uses to tell a click in the text.
bool TInputLine::canScroll(int delta) {
    if (delta < 0) return firstPos > 0;
    if (delta > 0) return int(std::strlen(data)) - firstPos + 2 > size.x;
    return false;
}

void TInputLine::draw() {
    TDrawBuffer b;
    uchar color = uchar((state & sfFocused) ? getColor(2) : getColor(1));
    int w = std::max(size.x, 0);
    b.moveChar(0, ' ', color, ushort(w));
    int len = int(std::strlen(data));
    int shown = std::clamp(std::min(w - 2, len - firstPos), 0, TDrawBuffer::capacity - 1);
    if (firstPos <= len) b.moveBuf(1, data + firstPos, color, ushort(shown));
    if (canScroll(1) && w > 0) b.moveChar(ushort(w - 1), '\x10', getColor(4), 1);
    if (state & sfSelected) {
        if (canScroll(-1)) b.moveChar(0, '\x11', getColor(4), 1);
        int l = std::max(selStart - firstPos, 0);
        int r = std::min(selEnd - firstPos, w - 2);
        // Character 0 leaves the text in place and changes only its colour. With firstPos 2 and a
        // selection of 3 to 7, l = 1 and r = 5, so columns 2 to 5 are highlighted.
        if (l < r) b.moveChar(ushort(l + 1), 0, getColor(3), ushort(r - l));
    }
    writeLine(0, 0, w, size.y, b);
    setCursor(curPos - firstPos + 1, 0);
}

// The whole buffer is copied, not just the string, so rec must have room for dataSize() bytes.
void TInputLine::getData(void* rec) {
    std::memcpy(rec, data, dataSize());
}

TPalette& TInputLine::getPalette() const {
    static TPalette palette(cpInputLine, sizeof(cpInputLine) - 1);
    return palette;
}

int TInputLine::mouseDelta(TEvent& event) {
    TPoint mouse = makeLocal(event.mouse.where);
    if (mouse.x <= 0) return -1;
    if (mouse.x >= size.x - 1) return 1;
    return 0;
}

// Column 1 shows the character at firstPos, so column 4 with firstPos 10 is position 13. The clamp
// puts a click beyond the text at its end.
int TInputLine::mousePos(TEvent& event) {
    TPoint mouse = makeLocal(event.mouse.where);
    mouse.x = std::max(mouse.x, 1);
    int pos = mouse.x + firstPos - 1;
    return std::clamp(pos, 0, int(std::strlen(data)));
}

void TInputLine::deleteSelect() {
    if (selStart < selEnd) {
        int len = int(std::strlen(data));
        // The count takes the terminator along. The selection bounds are left stale here;
        // handleEvent resets them after the edit.
        std::memmove(data + selStart, data + selEnd, std::size_t(len - selEnd + 1));
        curPos = selStart;
    }
}

// Keeps selStart <= selEnd whichever side of the anchor the cursor is on; the drawing and deleting
// code depends on that order.
void TInputLine::adjustSelectBlock(int anchor) {
    if (curPos < anchor) {
        selStart = curPos;
        selEnd = anchor;
    } else {
        selStart = anchor;
        selEnd = curPos;
    }
}

void TInputLine::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    if (!(state & sfSelected)) return;
    if (event.what == evMouseDown) {
        int delta = mouseDelta(event);
        // A press on an edge that can scroll goes on scrolling while the button is held; elsewhere
        // it selects.
        if (canScroll(delta)) {
            do {
                if (canScroll(delta)) {
                    firstPos += delta;
                    drawView();
                }
            } while (mouseEvent(event, evMouseAuto));
        } else if (event.mouse.doubleClick) {
            selectAll(true);
        } else {
            int anchor = mousePos(event);
            do {
                // Only the timed repeat scrolls, so the speed past an edge does not depend on how
                // much the mouse moves.
                if (event.what == evMouseAuto) {
                    delta = mouseDelta(event);
                    if (canScroll(delta)) firstPos += delta;
                }
                curPos = mousePos(event);
                adjustSelectBlock(anchor);
                drawView();
            } while (mouseEvent(event, evMouseMove | evMouseAuto));
        }
        clearEvent(event);
        return;
    }
    if (event.what != evKeyDown) return;

    event.keyDown.keyCode = ctrlToArrow(event.keyDown.keyCode);
    bool extendBlock = false;
    int anchor = 0;
    ushort scan = event.keyDown.keyCode & 0xFF00;
    if ((event.keyDown.controlKeyState & kbShift) &&
        (scan == (kbHome & 0xFF00) || scan == (kbLeft & 0xFF00) || scan == (kbRight & 0xFF00) ||
         scan == (kbEnd & 0xFF00) || scan == (kbCtrlLeft & 0xFF00) ||
         scan == (kbCtrlRight & 0xFF00))) {
        // The character shares storage with keyCode. Clearing it lets a shifted keypad key that
        // carries a digit match the plain arrow codes in the switch instead of typing the digit.
        event.keyDown.charScan.charCode = 0;
        anchor = (curPos == selEnd) ? selStart : selEnd;
        extendBlock = true;
    }
    int len = int(std::strlen(data));
    switch (event.keyDown.keyCode) {
        case kbLeft:
            if (curPos > 0) --curPos;
            break;
        case kbRight:
            if (curPos < len) ++curPos;
            break;
        case kbHome:
            curPos = 0;
            break;
        case kbEnd:
            curPos = len;
            break;
        case kbBack:
            if (curPos > 0) {
                std::memmove(data + curPos - 1, data + curPos, std::size_t(len - curPos + 1));
                --curPos;
                // Scrolling back with the cursor keeps it in the same column: position 12 with
                // firstPos 5 and position 11 with firstPos 4 are both column 8.
                if (firstPos > 0) --firstPos;
            }
            break;
        case kbDel:
            // With nothing selected, the character at the cursor becomes a selection of one, so
            // both cases share deleteSelect.
            if (selStart == selEnd && curPos < len) {
                selStart = curPos;
                selEnd = curPos + 1;
            }
            deleteSelect();
            break;
        case kbIns:
            setState(sfCursorIns, !(state & sfCursorIns));
            break;
        default: {
            // Unsigned, so that the CP866 letters from 0x80 up count as printable.
            uchar c = event.keyDown.charScan.charCode;
            if (c >= ' ') {
                deleteSelect();
                len = int(std::strlen(data));
                // With sfCursorIns set, typing replaces: the character under the cursor is removed
                // first, which also lets a full field be overtyped.
                if ((state & sfCursorIns) && curPos < len) {
                    std::memmove(data + curPos, data + curPos + 1, std::size_t(len - curPos));
                    --len;
                }
                // In a full field the character is dropped, but the key is still consumed.
                if (len < maxLen) {
                    if (firstPos > curPos) firstPos = curPos;
                    std::memmove(data + curPos + 1, data + curPos, std::size_t(len - curPos + 1));
                    data[curPos++] = char(c);
                }
            } else if (c == kbCtrlY) {
                *data = 0;
                curPos = 0;
            } else {
                // Left uncleared, so that Esc and Enter get back to TDialog::handleEvent.
                return;
            }
        }
    }
    if (extendBlock)
        adjustSelectBlock(anchor);
    else
        selStart = selEnd = 0;
    if (firstPos > curPos) firstPos = curPos;
    // Scrolls just enough to keep the cursor in view: at width 10, position 12 needs firstPos 4,
    // which puts the cursor in column 9, the last.
    firstPos = std::max(firstPos, curPos - size.x + 2);
    drawView();
    clearEvent(event);
}

// Disabling does more than drop the selection: the cursor and the view go back to the start as
// well.
void TInputLine::selectAll(bool enable) {
    selStart = 0;
    curPos = selEnd = enable ? int(std::strlen(data)) : 0;
    firstPos = std::max(0, curPos - size.x + 2);
    drawView();
}

void TInputLine::setData(void* rec) {
    // Stops at the source's terminator instead of reading past it.
    const char* s = static_cast<const char*>(rec);
    int n = 0;
    while (n < maxLen && s[n]) {
        data[n] = s[n];
        ++n;
    }
    // Clears the tail, at least the one byte of the terminator, so a shorter value leaves nothing
    // of the previous one for getData to copy.
    std::memset(data + n, 0, std::size_t(maxLen + 1 - n));
    selectAll(true);
}

void TInputLine::setState(ushort aState, bool enable) {
    TView::setState(aState, enable);
    // Entering the field selects all its text, so the first character typed replaces it.
    if (aState == sfSelected || (aState == sfActive && (state & sfSelected)))
        selectAll(enable);
    else if (aState == sfFocused)
        drawView();  // the focused colour shows at once
}

bool TInputLine::valid(ushort) {
    return true;
}

// ------------------------------------------------------------------ TSItem

TSItem::TSItem(const char* aValue, TSItem* aNext) : value(newStr(aValue)), next(aNext) {}
// The next item is not deleted with this one; the TCluster constructor walks the list and frees
// each item.
TSItem::~TSItem() {
    delete[] value;
}

// ---------------------------------------------------------------- TCluster

TCluster::TCluster(const TRect& bounds, TSItem* aStrings) : TView(bounds) {
    // Pre- and post-processing let the cluster see keys while another view has the focus, which
    // its hot keys need.
    options |= ofSelectable | ofFirstClick | ofPreProcess | ofPostProcess;
    for (TSItem* p = aStrings; p;) {
        strings.push_back(newStr(p->value ? p->value : ""));
        // Read before the item that holds it is deleted. The caller's list is used up here and
        // must not be touched again.
        TSItem* n = p->next;
        delete p;
        p = n;
    }
    setCursor(2, 0);
    showCursor();
}

TCluster::~TCluster() {
    for (char* s : strings)
        delete[] s;
}

ushort TCluster::dataSize() {
    return 2;
}

void TCluster::drawBox(const char* icon, char marker) {
    char s[3] = {' ', marker, 0};
    drawMultiBox(icon, s);
}

void TCluster::drawMultiBox(const char* icon, const char* marker) {
    // The low byte colours plain text, the high byte the hot-key letter marked in the label.
    ushort cNorm = getColor(0x0301);
    ushort cSel = getColor(0x0402);
    ushort cDis = getColor(0x0505);
    int n = int(strings.size());
    int h = std::max(size.y, 1);
    int w = std::max(size.x, 0);
    TDrawBuffer b;
    for (int i = 0; i < size.y; ++i) {
        b.moveChar(0, ' ', uchar(cNorm), ushort(w));
        for (int j = 0; j <= (n - 1) / h + 1; ++j) {
            // Items run down the columns: with 5 items and 3 rows, row 1 shows items 1 and 4, and
            // 7 is skipped.
            int cur = j * h + i;
            if (cur >= n) continue;
            int col = column(cur);
            if (col >= w || col + cstrlen(strings[std::size_t(cur)]) + 5 >= TDrawBuffer::capacity)
                continue;
            ushort color = !buttonState(cur)                      ? cDis
                           : (cur == sel && (state & sfSelected)) ? cSel
                                                                  : cNorm;
            b.moveChar(ushort(col), ' ', uchar(color), ushort(w - col));
            b.moveCStr(ushort(col), icon, color);
            // The icon takes five cells with its mark in the third; the label follows at col + 5.
            b.putChar(ushort(col + 2), marker[multiMark(cur)]);
            b.moveCStr(ushort(col + 5), strings[std::size_t(cur)], color);
            if (showMarkers && (state & sfSelected) && cur == sel) {
                b.putChar(ushort(col), '\xAF');
                int e = column(cur + h) - 1;
                if (e >= 0) b.putChar(ushort(e), '\xAE');
            }
        }
        writeBuf(0, i, w, 1, b);
    }
    setCursor(column(sel) + 2, row(sel));
}

void TCluster::getData(void* rec) {
    // Only the low 16 bits of value go into the record, to match dataSize().
    ushort v = ushort(value);
    std::memcpy(rec, &v, 2);
    drawView();
}

ushort TCluster::getHelpCtx() {
    if (helpCtx == hcNoContext) return hcNoContext;
    return ushort(helpCtx + sel);
}

TPalette& TCluster::getPalette() const {
    static TPalette palette(cpCluster, sizeof(cpCluster) - 1);
    return palette;
}

// i is the number of steps the search took. More steps than items means that no item is enabled,
// and the selection stays where it was.
void TCluster::moveSel(int i, int s) {
    if (i <= int(strings.size())) {
        sel = s;
        movedTo(sel);
        drawView();
    }
}

void TCluster::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    if (!(options & ofSelectable)) return;
    int n = int(strings.size());
    if (event.what == evMouseDown) {
        TPoint mouse = makeLocal(event.mouse.where);
        int i = findSel(mouse);
        // A press outside the items or on a disabled one leaves the selection alone.
        if (i != -1 && buttonState(i)) sel = i;
        drawView();
        do {
            mouse = makeLocal(event.mouse.where);
            if (findSel(mouse) == sel)
                showCursor();
            else
                hideCursor();
        } while (mouseEvent(event, evMouseMove));
        showCursor();
        mouse = makeLocal(event.mouse.where);
        // The item is pressed only if the button is released over it, so dragging away calls the
        // press off.
        if (findSel(mouse) == sel && buttonState(sel)) {
            press(sel);
            drawView();
        }
        clearEvent(event);
    } else if (event.what == evKeyDown) {
        if (n == 0) return;
        int s = sel;
        switch (ctrlToArrow(event.keyDown.keyCode)) {
            case kbUp:
                // Keys also come here in the pre- and post-process phases; without this check the
                // arrows would be taken from the focused view.
                if (state & sfFocused) {
                    int i = 0;
                    do {
                        ++i;
                        if (--s < 0) s = n - 1;
                    } while (!(buttonState(s) || i > n));
                    moveSel(i, s);
                    clearEvent(event);
                }
                break;
            case kbDown:
                if (state & sfFocused) {
                    int i = 0;
                    do {
                        ++i;
                        if (++s >= n) s = 0;
                    } while (!(buttonState(s) || i > n));
                    moveSel(i, s);
                    clearEvent(event);
                }
                break;
            case kbLeft:
            case kbRight:
                // The original computes the neighbouring column but never
                // moves there: the key is only consumed.
                if (state & sfFocused) clearEvent(event);
                break;
            default:
                for (int i = 0; i < n; ++i) {
                    char c = hotKey(strings[std::size_t(i)]);
                    if (!c) continue;
                    // Alt with the letter works in every phase, the bare letter only when focused
                    // or after the focused view has left the key unused, so typing in a field does
                    // not set off a cluster.
                    bool altMatch = getAltCode(c) == event.keyDown.keyCode;
                    bool plainMatch =
                        (owner && owner->phase == phPostProcess) || (state & sfFocused);
                    plainMatch = plainMatch && event.keyDown.charScan.charCode &&
                                 toUpperCp866(char(event.keyDown.charScan.charCode)) == c;
                    if (altMatch || plainMatch) {
                        // A disabled item's key is not consumed, and the search ends with it: a
                        // later item with the same letter is not tried.
                        if (buttonState(i)) {
                            if (focus()) {
                                sel = i;
                                movedTo(sel);
                                press(sel);
                                drawView();
                            }
                            clearEvent(event);
                        }
                        return;
                    }
                }
                if (event.keyDown.charScan.charCode == ' ' && (state & sfFocused)) {
                    press(sel);
                    drawView();
                    clearEvent(event);
                }
        }
    }
}

bool TCluster::mark(int) {
    return false;
}
// The result is an index into the marker string of drawMultiBox: 0 is the blank, 1 the mark.
uchar TCluster::multiMark(int item) {
    return mark(item) ? 1 : 0;
}
void TCluster::movedTo(int) {}
void TCluster::press(int) {}

void TCluster::setData(void* rec) {
    ushort v;
    std::memcpy(&v, rec, 2);
    value = v;
    drawView();
}

void TCluster::setState(ushort aState, bool enable) {
    TView::setState(aState, enable);
    if (aState == sfSelected) drawView();
}

void TCluster::setButtonState(unsigned long aMask, bool enable) {
    if (enable)
        enableMask |= aMask;
    else
        enableMask &= ~aMask;
    int n = int(strings.size());
    // Three items test against mask 7, so bits beyond the last item do not count. The bound keeps
    // the shift within a 32-bit long. Once every item is disabled, the cluster can no longer be
    // selected and handleEvent ignores its input.
    if (n < 32) {
        unsigned long testMask = (1ul << n) - 1;
        if (enableMask & testMask)
            options |= ofSelectable;
        else
            options &= ~ofSelectable;
    }
    drawView();
}

bool TCluster::buttonState(int item) {
    // The mask is used for 32 items; those above count as disabled.
    if (item < 0 || item >= 32) return false;
    return (enableMask & (1ul << item)) != 0;
}

// Each column is as wide as its longest label plus 6: five cells of icon and a gap. With 2 rows
// and labels of 4, 7 and 3 cells, item 2 is at 7 + 6 = 13. Starting col at -6 makes the first
// column 0.
int TCluster::column(int item) {
    int h = std::max(size.y, 1);
    if (item < h) return 0;
    int width = 0, col = -6, l = 0;
    for (int i = 0; i <= item; ++i) {
        if (i % h == 0) {
            col += width + 6;
            width = 0;
        }
        // Beyond the last item l keeps its last value, so positions still grow, which findSel
        // needs for its loop to end and drawMultiBox for its right marker.
        if (i < int(strings.size())) l = cstrlen(strings[std::size_t(i)]);
        if (l > width) width = l;
    }
    return col;
}

int TCluster::findSel(TPoint p) {
    TRect r = getExtent();
    if (!r.contains(p)) return -1;
    int h = std::max(size.y, 1);
    int i = 0;
    while (p.x >= column(i + h))
        i += h;
    // The last column may be partly filled: with 3 items in 2 rows, the cell under item 2 gives 3,
    // which is no item.
    int s = i + p.y;
    return s < int(strings.size()) ? s : -1;
}

int TCluster::row(int item) {
    return item % std::max(size.y, 1);
}

// ---------------------------------------------------------- TRadioButtons

void TRadioButtons::draw() {
    drawBox(" ( ) ", '\x07');
}
bool TRadioButtons::mark(int item) {
    return item == int(value);
}
// Moving the highlight also chooses the item, unlike in check boxes, where movedTo does nothing
// and only press changes the value.
void TRadioButtons::movedTo(int item) {
    value = ushort(item);
}
void TRadioButtons::press(int item) {
    value = ushort(item);
}

void TRadioButtons::setData(void* rec) {
    TCluster::setData(rec);
    // The record holds the index of the chosen item, so the highlight follows it.
    sel = int(value);
    drawView();  // show the highlight on the new item too
}

// ------------------------------------------------------------ TCheckBoxes

void TCheckBoxes::draw() {
    drawBox(" [ ] ", 'X');
}
bool TCheckBoxes::mark(int item) {
    // One bit for each item: value 5 marks items 0 and 2, and pressing item 1 makes it 7.
    return item < 32 && (value & (1ul << item));
}
void TCheckBoxes::press(int item) {
    if (item < 32) value ^= 1ul << item;
}
