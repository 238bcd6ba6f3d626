/*
 * Draws window borders and turns mouse, key and command events into moves, resizes, zooms and
 * closes. The frame is a subview of its window and reads flags, title and number through owner. A
 * click on it either runs a drag at once or posts cmClose or cmZoom with the window as infoPtr,
 * which TWindow::handleEvent later carries out. Selecting a window goes through TWindow::setState,
 * which activates the frame and enables the commands the window's flags allow. The window's frame
 * pointer is cleared before teardown, so later state changes cannot reach a dead frame.
 */
#include <algorithm>
#include <cstring>

#include "platform/tv/views.h"

namespace {
// Frame characters by connection mask: 1 up, 2 right, 4 down, 8 left,
// 16 double line.
const uchar kFrameChars[32] = {' ',  ' ',  ' ',  0xC0, ' ',  0xB3, 0xDA, 0xC3, ' ',  0xD9, 0xC4,
                               0xC1, 0xBF, 0xB4, 0xC2, 0xC5, ' ',  ' ',  ' ',  0xC8, ' ',  0xBA,
                               0xC9, 0xC7, ' ',  0xBC, 0xCD, 0xCF, 0xBB, 0xB6, 0xD1, ' '};
// Left, fill and right masks of the top, middle and bottom rows; single
// lines first, then double.
const uchar kInitFrame[18] = {0x06, 0x0A, 0x0C, 0x05, 0x00, 0x05, 0x03, 0x0A, 0x09,
                              0x16, 0x1A, 0x1C, 0x15, 0x00, 0x15, 0x13, 0x1A, 0x19};
}  // namespace

TFrame::TFrame(const TRect& bounds) : TView(bounds) {
    growMode = gfGrowHiX | gfGrowHiY;
    eventMask |= evBroadcast | evMouseUp;
}

// Builds a row as connection masks, then ORs in those of each visible ofFramed sibling so the
// lines join. A double top edge 0x1A meeting a sibling corner 0x0C becomes 0x1E, which picks the
// joined character from kFrameChars.
void TFrame::frameLine(TDrawBuffer& b, short y, short n, uchar color) {
    int w = size.x;
    if (w <= 0) return;
    std::vector<uchar> mask(std::size_t(w), kInitFrame[n + 1]);
    mask[0] = kInitFrame[n];
    mask[std::size_t(w - 1)] = kInitFrame[n + 2];
    if (owner && owner->last) {
        TView* v = owner->last->next;
        while (true) {
            if (v != this && (v->options & ofFramed) && (v->state & sfVisible)) {
                TRect r = v->getBounds();
                auto orAt = [&](int x, uchar m) {
                    if (x >= 0 && x < w) mask[std::size_t(x)] |= m;
                };
                // Sibling bounds are used as frame columns unshifted, so the frame must sit at the
                // owner's origin. A sibling (5,3)-(10,6) is outlined just outside itself: rows 2
                // and 6 are its edges, and rows 3 to 5 get 0x05 at columns 4 and 10.
                if (y == r.a.y - 1 || y == r.b.y) {
                    bool top = y == r.a.y - 1;
                    orAt(r.a.x - 1, top ? 0x06 : 0x03);
                    for (int x = r.a.x; x < r.b.x; ++x)
                        orAt(x, 0x0A);
                    orAt(r.b.x, top ? 0x0C : 0x09);
                } else if (y >= r.a.y && y < r.b.y) {
                    orAt(r.a.x - 1, 0x05);
                    orAt(r.b.x, 0x05);
                }
            }
            if (v == owner->last) break;
            v = v->next;
        }
    }
    for (int x = 0; x < w && x < TDrawBuffer::capacity; ++x) {
        b.data[x].ch = kFrameChars[mask[std::size_t(x)] & 0x1F];
        b.data[x].attr = color;
    }
}

void TFrame::draw() {
    auto* w = dynamic_cast<TWindow*>(owner);
    uchar flags = w ? w->flags : 0;
    ushort cFrame, cTitle;
    short f;
    // Dragging is tested first, so an active window shows single lines while it is dragged. f is
    // the kInitFrame offset: 0 single, 9 double.
    if (state & sfDragging) {
        cFrame = 0x0505, cTitle = 0x0005, f = 0;
    } else if (!(state & sfActive)) {
        cFrame = 0x0101, cTitle = 0x0002, f = 0;
    } else {
        cFrame = 0x0503, cTitle = 0x0004, f = 9;
    }
    cFrame = getColor(cFrame);
    cTitle = getColor(cTitle);
    int width = size.x;
    int l = width - 10;
    if (flags & (wfClose | wfZoom)) l -= 6;
    TDrawBuffer b;
    frameLine(b, 0, f, uchar(cFrame));
    if (w && w->number > 0 && w->number < 10) {  // only 1..9 are shown
        l -= 4;
        // With a zoom icon in columns width - 5 to width - 3, the digit moves left to width - 7.
        int i = (flags & wfZoom) ? 7 : 3;
        if (width - i >= 0) b.putChar(ushort(width - i), char('0' + w->number));
    }
    const char* title = w ? w->getTitle(short(l)) : nullptr;
    if (title) {
        // Below ten columns width - 10 is negative, hence the clamp to zero. With width 40 and an
        // 11-character title, i is 14 and the blanks go to columns 13 and 25.
        int len = std::min(int(std::strlen(title)), width - 10);
        len = std::max(len, 0);
        int i = (width - len) >> 1;
        if (i >= 1) b.putChar(ushort(i - 1), ' ');
        if (i >= 0) {
            b.moveBuf(ushort(i), title, cTitle, ushort(len));
            b.putChar(ushort(i + len), ' ');
        }
    }
    if (state & sfActive) {
        // The icon fills columns 2 to 4, since the tildes only switch colour. These columns, and
        // those of the zoom and grow marks, must match the hit tests in handleEvent.
        if ((flags & wfClose) && width >= 5) b.moveCStr(2, "[~\xFE~]", cFrame);
        if ((flags & wfZoom) && width >= 5) {
            TPoint min, max;
            w->sizeLimits(min, max);
            b.moveCStr(ushort(width - 5), w->size == max ? "[~\x12~]" : "[~\x18~]", cFrame);
        }
    }
    // One buffer serves all rows, so each must be written before frameLine refills it.
    writeLine(0, 0, size.x, 1, b);
    for (int i = 1; i <= size.y - 2; ++i) {
        frameLine(b, short(i), short(f + 3), uchar(cFrame));
        writeLine(0, i, size.x, 1, b);
    }
    if (size.y >= 2) {
        frameLine(b, short(size.y - 1), short(f + 6), uchar(cFrame));
        if ((state & sfActive) && (flags & wfGrow) && width >= 2)
            b.moveCStr(ushort(width - 2), "~\xC4\xD9~", cFrame);
        writeLine(0, size.y - 1, size.x, 1, b);
    }
}

TPalette& TFrame::getPalette() const {
    static TPalette palette(cpFrame, sizeof(cpFrame) - 1);
    return palette;
}

// Drags the window rather than the frame. The limits come from the window's owner, so a window
// without one cannot be dragged.
void TFrame::dragWindow(TEvent& event, uchar mode) {
    auto* w = dynamic_cast<TWindow*>(owner);
    if (!w || !w->owner) return;
    TRect limits = w->owner->getExtent();
    TPoint min, max;
    w->sizeLimits(min, max);
    w->dragView(event, uchar(w->dragMode | mode), limits, min, max);
    clearEvent(event);
}

void TFrame::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    auto* w = dynamic_cast<TWindow*>(owner);
    if (!w || event.what != evMouseDown) return;
    TPoint mouse = makeLocal(event.mouse.where);
    if (mouse.y == 0) {
        if ((w->flags & wfClose) && (state & sfActive) && mouse.x >= 2 && mouse.x <= 4) {
            // The empty loop follows the mouse until tracking ends. Only then is the position
            // tested again, so sliding off the icon cancels the close.
            while (mouseEvent(event, evMouseMove)) {
            }
            mouse = makeLocal(event.mouse.where);
            if (mouse.y == 0 && mouse.x >= 2 && mouse.x <= 4)
                postMessage(event, evCommand, cmClose, w);
            else
                clearEvent(event);
        } else if ((w->flags & wfZoom) && (state & sfActive) &&
                   ((mouse.x >= size.x - 5 && mouse.x <= size.x - 3) || event.mouse.doubleClick)) {
            postMessage(event, evCommand, cmZoom, w);
        } else if (w->flags & wfMove) {
            dragWindow(event, dmDragMove);
        }
    } else if ((state & sfActive) && mouse.x >= size.x - 2 && mouse.y >= size.y - 1 &&
               (w->flags & wfGrow)) {
        dragWindow(event, dmDragGrow);
    }
}

void TFrame::setState(ushort aState, bool enable) {
    TView::setState(aState, enable);
    // Only these two bits change what draw produces.
    if (aState & (sfActive | sfDragging)) drawView();
}

TWindowInit::TWindowInit(TFrame* (*cFrame)(TRect)) : createFrame(cFrame) {}
TWindowInit::TWindowInit() : createFrame(&TWindow::initFrame) {}

TWindow::TWindow(const TRect& bounds, const char* aTitle, short aNumber)
    : TGroup(bounds),
      flags(wfMove | wfGrow | wfClose | wfZoom),
      zoomRect(getBounds()),
      number(aNumber),
      palette(wpBlueWindow) {
    ownTitle = newStr(aTitle);
    title = ownTitle;
    state |= sfShadow;
    options |= ofSelectable | ofTopSelect;
    growMode = gfGrowAll | gfGrowRel;
    // The frame gets the full extent, which puts it at the window's origin as frameLine needs.
    if (createFrame && (frame = createFrame(getExtent())) != nullptr) insert(frame);
}

TWindow::~TWindow() {
    delete[] ownTitle;
}

void TWindow::close() {
    if (valid(cmClose)) {
        frame = nullptr;
        destroy(this);
    }
}

TPalette& TWindow::getPalette() const {
    static TPalette set[3] = {cpBlueWindow, cpCyanWindow, cpGrayWindow};
    // set is indexed by palette, so its order has to follow the wp constants.
    static_assert(wpBlueWindow == 0 && wpCyanWindow == 1 && wpGrayWindow == 2);
    return choosePalette(set, palette, wpBlueWindow);
}

const char* TWindow::getTitle(short) {
    return title;
}

// Subviews see the event first; the window acts only on what they leave uncleared.
void TWindow::handleEvent(TEvent& event) {
    TGroup::handleEvent(event);
    if (event.what == evCommand) {
        void* info = event.message.infoPtr;
        switch (event.message.command) {
            case cmResize:
                if ((flags & (wfMove | wfGrow)) && owner) {
                    TRect limits = owner->getExtent();
                    TPoint min, max;
                    sizeLimits(min, max);
                    // The wf bits are passed as drag mode bits, which works only while wfMove and
                    // wfGrow equal dmDragMove and dmDragGrow.
                    dragView(event, uchar(dragMode | (flags & (wfMove | wfGrow))), limits, min,
                             max);
                    clearEvent(event);
                }
                break;
            case cmClose:
                // A null infoPtr addresses whichever window receives the command; the frame's own
                // posts name their window.
                if ((flags & wfClose) && (!info || info == this)) {
                    // Cleared before close, because no member may be used once the window is
                    // destroyed. A modal window is not destroyed here but sent cmCancel instead.
                    clearEvent(event);
                    if (!(state & sfModal)) {
                        close();  // may delete this
                        return;
                    }
                    postMessage(event, evCommand, cmCancel, nullptr);
                }
                break;
            case cmZoom:
                if ((flags & wfZoom) && (!info || info == this)) {
                    zoom();
                    clearEvent(event);
                }
                break;
        }
    } else if (event.what == evKeyDown) {
        if (event.keyDown.keyCode == kbTab) {
            focusNext(false);
            clearEvent(event);
        } else if (event.keyDown.keyCode == kbShiftTab) {
            focusNext(true);
            clearEvent(event);
        }
    } else if (event.what == evBroadcast && event.message.command == cmSelectWindowNum &&
               event.message.infoInt == number && (options & ofSelectable)) {
        select();
        clearEvent(event);
    }
}

TFrame* TWindow::initFrame(TRect r) {
    return new TFrame(r);
}

void TWindow::setState(ushort aState, bool enable) {
    TGroup::setState(aState, enable);
    if (aState & sfSelected) {
        // This nested call carries sfActive without sfSelected, so it does not enter this branch
        // again.
        setState(sfActive, enable);
        if (frame) frame->setState(sfActive, enable);
        TCommandSet windowCommands;
        windowCommands += cmNext;
        windowCommands += cmPrev;
        if (flags & (wfGrow | wfMove)) windowCommands += cmResize;
        if (flags & wfClose) windowCommands += cmClose;
        if (flags & wfZoom) windowCommands += cmZoom;
        // The command set is shared, so when selection moves, the old window must be deselected
        // before the new one is selected, or its disabling would undo the new window's commands.
        if (enable)
            enableCommands(windowCommands);
        else
            disableCommands(windowCommands);
    }
}

void TWindow::sizeLimits(TPoint& min, TPoint& max) {
    TView::sizeLimits(min, max);
    min = {16, 6};
}

// The bar lies on the border, clear of the corners. In a 40 by 12 window the vertical bar is
// (39,1)-(40,11) and the horizontal one (2,11)-(38,12).
TScrollBar* TWindow::standardScrollBar(ushort aOptions) {
    TRect r = getExtent();
    if (aOptions & sbVertical)
        r = TRect(r.b.x - 1, r.a.y + 1, r.b.x, r.b.y - 1);
    else
        r = TRect(r.a.x + 2, r.b.y - 1, r.b.x - 2, r.b.y);
    auto* s = new TScrollBar(r);
    insert(s);
    // Post-processing lets the bar see keys while another view has the focus.
    if (aOptions & sbHandleKeyboard) s->options |= ofPostProcess;
    return s;
}

// Toggles on size alone, not position. A window below the maximum saves its bounds and fills the
// area from (0,0); one already at the maximum returns to zoomRect, which the constructor set to
// the initial bounds.
void TWindow::zoom() {
    TPoint minSize, maxSize;
    sizeLimits(minSize, maxSize);
    if (size != maxSize) {
        zoomRect = getBounds();
        TRect r(0, 0, maxSize.x, maxSize.y);
        locate(r);
    } else {
        locate(zoomRect);
    }
}

void TWindow::shutDown() {
    // Cleared first because setState may still run while the group shuts down, and it uses frame
    // whenever it is not null.
    frame = nullptr;
    TGroup::shutDown();
}
