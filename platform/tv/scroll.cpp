/*
 * Implements scroll bars and the scrolling view that follows them. Clicks, drags and keys on a bar
 * all end in setParams(), which clamps the value, redraws the bar and, if the value changed,
 * broadcasts through the owner. A TScroller picks up that broadcast from its own bars and compares
 * their values with delta, its current offset. Its drawLock counter holds back redraws while
 * several changes are made, and drawFlag records that one is due.
 */
#include <algorithm>
#include <cstring>

#include "platform/tv/views.h"

namespace {
// Indexed by drawPos(): first arrow, last arrow, track, thumb, and the track when there is nothing
// to scroll.
const char kVChars[5] = {'\x1E', '\x1F', '\xB1', '\xFE', '\xB2'};
const char kHChars[5] = {'\x11', '\x10', '\xB1', '\xFE', '\xB2'};
}  // namespace

TScrollBar::TScrollBar(const TRect& bounds) : TView(bounds) {
    // A width of 1 means vertical throughout this class. A vertical bar stays on the owner's right
    // edge and stretches in height; a horizontal one stays at the bottom and stretches in width.
    if (size.x == 1) {
        growMode = gfGrowLoX | gfGrowHiX | gfGrowHiY;
        std::memcpy(chars, kVChars, 5);
    } else {
        growMode = gfGrowLoY | gfGrowHiX | gfGrowHiY;
        std::memcpy(chars, kHChars, 5);
    }
}

void TScrollBar::draw() {
    drawPos(getPos());
}

// Takes the thumb cell as an argument so that dragging can show a position before the value
// changes.
void TScrollBar::drawPos(int pos) {
    TDrawBuffer b;
    int s = getSize() - 1;
    b.moveChar(0, chars[0], getColor(2), 1);
    // With an empty range there is no thumb, just the plain track.
    if (maxVal == minVal) {
        b.moveChar(1, chars[4], getColor(1), ushort(s - 1));
    } else {
        b.moveChar(1, chars[2], getColor(1), ushort(s - 1));
        b.moveChar(ushort(pos), chars[3], getColor(3), 1);
    }
    b.moveChar(ushort(s), chars[1], getColor(2), 1);
    writeBuf(0, 0, size.x, size.y, b);
}

TPalette& TScrollBar::getPalette() const {
    static TPalette palette(cpScrollBar, sizeof(cpScrollBar) - 1);
    return palette;
}

// Maps the value to a track cell from 1 to size - 2, rounding to nearest. With 12 cells and range
// 0 to 100, value 50 gives (50 * 9 + 50) / 100 + 1 = 6, and 100 gives 10. The wide type keeps the
// product from overflowing, and the zero check avoids a division by zero.
int TScrollBar::getPos() {
    int r = maxVal - minVal;
    if (r == 0) return 1;
    return int((static_cast<long long>(value - minVal) * (getSize() - 3) + (r >> 1)) / r) + 1;
}

int TScrollBar::getSize() {
    int s = size.x == 1 ? size.y : size.x;
    // Room for two arrows and one track cell, so getSize() - 3 cannot go negative.
    return std::max(3, s);
}

// p is the thumb cell and s the last cell. Returns -1 for a point outside extent.
int TScrollBar::getPartCode(TPoint mouse, TRect extent, int p, int s) {
    int part = -1;
    if (extent.contains(mouse)) {
        int mark = size.x == 1 ? mouse.y : mouse.x;
        if (mark == p) {
            part = sbIndicator;
        } else {
            if (mark < 1)
                part = sbLeftArrow;
            else if (mark < p)
                part = sbPageLeft;
            else if (mark < s)
                part = sbPageRight;
            else
                part = sbRightArrow;
            // Turns the horizontal codes into their vertical counterparts; scrollStep() reads just
            // the two low bits, so the step stays the same.
            if (size.x == 1) part += 4;
        }
    }
    return part;
}

void TScrollBar::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    if (event.what == evMouseDown) {
        message(owner, evBroadcast, cmScrollBarClicked, this);
        TPoint mouse = makeLocal(event.mouse.where);
        TRect extent = getExtent();
        // One cell of tolerance around the bar, so a slightly straying mouse keeps its hold.
        extent.grow(1, 1);
        int p = getPos();
        int s = getSize() - 1;
        int clickPart = getPartCode(mouse, extent, p, s);
        if (clickPart != sbIndicator) {
            do {
                mouse = makeLocal(event.mouse.where);
                // Steps repeat while the button is held, but only with the mouse on the part first
                // pressed. Since p is refreshed, paging stops once the thumb reaches the pointer.
                if (getPartCode(mouse, extent, p, s) == clickPart)
                    setValue(value + scrollStep(clickPart));
                p = getPos();
            } while (clickPart >= 0 && mouseEvent(event, evMouseAuto));
        } else {
            // Dragging moves just the drawn thumb; the value, and so the broadcast, waits for the
            // release.
            bool tracking = true;
            do {
                mouse = makeLocal(event.mouse.where);
                tracking = extent.contains(mouse);
                // Off the bar the thumb goes back to where the value puts it.
                int i = getPos();
                if (tracking)
                    i = std::clamp(size.x == 1 ? mouse.y : mouse.x, 1, std::max(1, s - 1));
                if (i != p) {
                    p = i;
                    drawPos(p);
                }
            } while (mouseEvent(event, evMouseMove));
            // Inverse of getPos(): with 12 cells s goes from 11 to 9, and cell 6 in range 0 to 100
            // gives (5 * 100 + 4) / 9 = 56. A three-cell bar would divide by zero, hence s > 2.
            // Releasing off the bar keeps the old value.
            if (tracking && s > 2) {
                s -= 2;
                setValue(int((static_cast<long long>(p - 1) * (maxVal - minVal) + (s >> 1)) / s) +
                         minVal);
            }
        }
        clearEvent(event);
    } else if (event.what == evKeyDown && (state & sfVisible)) {
        // Doubles as "no step": the keys that jump to an end leave it unchanged and put the target
        // in i.
        int clickPart = sbIndicator;
        int i = 0;
        ushort key = ctrlToArrow(event.keyDown.keyCode);
        if (size.y == 1) {
            switch (key) {
                case kbLeft:
                    clickPart = sbLeftArrow;
                    break;
                case kbRight:
                    clickPart = sbRightArrow;
                    break;
                case kbCtrlLeft:
                    clickPart = sbPageLeft;
                    break;
                case kbCtrlRight:
                    clickPart = sbPageRight;
                    break;
                case kbHome:
                    i = minVal;
                    break;
                case kbEnd:
                    i = maxVal;
                    break;
                default:
                    // Leaves the event uncleared, so other views can still use the key.
                    return;
            }
        } else {
            switch (key) {
                case kbUp:
                    clickPart = sbUpArrow;
                    break;
                case kbDown:
                    clickPart = sbDownArrow;
                    break;
                case kbPgUp:
                    clickPart = sbPageUp;
                    break;
                case kbPgDn:
                    clickPart = sbPageDown;
                    break;
                case kbCtrlPgUp:
                    i = minVal;
                    break;
                case kbCtrlPgDn:
                    i = maxVal;
                    break;
                default:
                    return;
            }
        }
        message(owner, evBroadcast, cmScrollBarClicked, this);
        if (clickPart != sbIndicator) i = value + scrollStep(clickPart);
        setValue(i);
        clearEvent(event);
    }
}

void TScrollBar::scrollDraw() {
    message(owner, evBroadcast, cmScrollBarChanged, this);
}

// Bit 1 chooses page or arrow step, bit 0 the direction: part 3 gives +pgStep, part 0 gives
// -arStep.
int TScrollBar::scrollStep(int part) {
    int step = (part & 2) ? pgStep : arStep;
    return (part & 1) ? step : -step;
}

void TScrollBar::setParams(int aValue, int aMin, int aMax, int aPgStep, int aArStep) {
    // std::clamp needs ordered limits, so a maximum below the minimum is raised to it.
    aMax = std::max(aMax, aMin);
    aValue = std::clamp(aValue, aMin, aMax);
    int sValue = value;
    if (sValue != aValue || minVal != aMin || maxVal != aMax) {
        value = aValue;
        minVal = aMin;
        maxVal = aMax;
        drawView();
        // Sent after the fields are stored, because receivers read value from the bar. Shrinking
        // the range to 0..30 at value 50 stores 30 and broadcasts; changing just the limits
        // redraws without a broadcast.
        if (sValue != aValue) scrollDraw();
    }
    pgStep = aPgStep;
    arStep = aArStep;
}

void TScrollBar::setRange(int aMin, int aMax) {
    setParams(value, aMin, aMax, pgStep, arStep);
}
void TScrollBar::setStep(int aPgStep, int aArStep) {
    setParams(value, minVal, maxVal, aPgStep, aArStep);
}
void TScrollBar::setValue(int aValue) {
    setParams(aValue, minVal, maxVal, pgStep, arStep);
}

// Either bar may be null. They are referenced here, not owned.
TScroller::TScroller(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar)
    : TView(bounds), hScrollBar(aHScrollBar), vScrollBar(aVScrollBar) {
    options |= ofSelectable;
    eventMask |= evBroadcast;
}

void TScroller::changeBounds(const TRect& bounds) {
    setBounds(bounds);
    // Holds back the redraw that new limits may request; the drawView() below covers it, so the
    // pending flag is dropped.
    ++drawLock;
    setLimit(limit.x, limit.y);
    --drawLock;
    drawFlag = false;
    drawView();
}

void TScroller::checkDraw() {
    if (drawLock == 0 && drawFlag) {
        drawFlag = false;
        drawView();
    }
}

TPalette& TScroller::getPalette() const {
    static TPalette palette(cpScroller, sizeof(cpScroller) - 1);
    return palette;
}

void TScroller::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    // The last test stops a broadcast with a null infoPtr from matching a bar that is absent.
    if (event.what == evBroadcast && event.message.command == cmScrollBarChanged &&
        (event.message.infoPtr == hScrollBar || event.message.infoPtr == vScrollBar) &&
        event.message.infoPtr)
        scrollDraw();
}

void TScroller::scrollDraw() {
    // A missing bar counts as offset 0.
    TPoint d = {hScrollBar ? hScrollBar->value : 0, vScrollBar ? vScrollBar->value : 0};
    if (d != delta) {
        // Shifts the cursor against the scroll so it stays on the same content: going from row 10
        // to 12 moves it from 5 to 3. This needs the old delta, so it precedes the assignment.
        setCursor(cursor.x + delta.x - d.x, cursor.y + delta.y - d.y);
        delta = d;
        if (drawLock)
            drawFlag = true;
        else
            drawView();
    }
}

// Each bar change comes back as its own broadcast; the lock merges them into one redraw.
void TScroller::scrollTo(int x, int y) {
    ++drawLock;
    if (hScrollBar) hScrollBar->setValue(x);
    if (vScrollBar) vScrollBar->setValue(y);
    --drawLock;
    checkDraw();
}

// x and y are the content size. For 100 rows in a view 20 high the bar runs from 0 to 80 and pages
// by 19, keeping one row in sight. Content smaller than the view gives a negative maximum, which
// setParams() raises to 0.
void TScroller::setLimit(int x, int y) {
    limit = {x, y};
    ++drawLock;
    if (hScrollBar)
        hScrollBar->setParams(hScrollBar->value, 0, x - size.x, size.x - 1, hScrollBar->arStep);
    if (vScrollBar)
        vScrollBar->setParams(vScrollBar->value, 0, y - size.y, size.y - 1, vScrollBar->arStep);
    --drawLock;
    checkDraw();
}

void TScroller::showSBar(TScrollBar* sBar) {
    if (!sBar) return;
    if (getState(sfActive | sfSelected))
        sBar->show();
    else
        sBar->hide();
}

void TScroller::setState(ushort aState, bool enable) {
    // Must run first, since showSBar() reads the updated state.
    TView::setState(aState, enable);
    if (aState & (sfActive | sfSelected)) {
        showSBar(hScrollBar);
        showSBar(vScrollBar);
    }
}

// Drops the references before the base class shuts down, so later calls take the null branches
// instead of touching bars that may be gone.
void TScroller::shutDown() {
    hScrollBar = nullptr;
    vScrollBar = nullptr;
    TView::shutDown();
}
