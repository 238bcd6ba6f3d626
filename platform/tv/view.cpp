/*
 * Places, draws and focuses views and passes their events along. A write climbs the owner chain in
 * visibleSpans, which removes columns hidden by views in front and marks shadowed ones; writeCells
 * then stores what is left in the screen's cells. Moving, hiding or restacking a view makes its
 * owner redraw the affected rectangle. Requests for events go up through the owners, and a handler
 * answers by clearing the event. Flags are changed through setState, because it carries out the
 * redraws and broadcasts that belong to them.
 */
#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/tv/app.h"
#include "platform/tv/views.h"

namespace {
TCommandSet initialCommands() {
    TCommandSet s;
    for (int i = 0; i < 256; ++i)
        s.enableCmd(i);
    // These window commands start disabled, so they stay unavailable until some code enables them.
    s.disableCmd(cmZoom);
    s.disableCmd(cmClose);
    s.disableCmd(cmResize);
    s.disableCmd(cmNext);
    s.disableCmd(cmPrev);
    return s;
}

int range(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
}  // namespace

// The view execView is running (the top view), shared with TGroup.
TView* theTopView = nullptr;

// Set below when a change really alters the command set, and not reset here.
bool TView::commandSetChanged = false;
// Counts the waits now running inside mouseEvent(); it is a counter and not a flag so that nested
// waits balance.
int TView::mouseTracking = 0;
// One set shared by all views: enabling a command through any view enables it everywhere.
TCommandSet TView::curCommandSet = initialCommands();
bool TView::showMarkers = false;
uchar TView::errorAttr = 0xCF;
TPoint TView::shadowSize = {2, 1};
uchar TView::shadowAttr = 0x08;

// The bounds are stored without drawing, since the view has no owner yet.
TView::TView(const TRect& bounds) {
    setBounds(bounds);
}

TView::~TView() {
    // A view deleted without destroy() must not stay linked into its owner.
    if (owner) {
        // The owner's current pointer is cleared first so that it does not outlive the view.
        if (owner->current == this) owner->current = nullptr;
        owner->removeView(this);
    }
}

void TView::sizeLimits(TPoint& min, TPoint& max) {
    min = {0, 0};
    // A view may not outgrow its owner unless gfFixed is set. Without an owner the maximum is
    // INT_MAX, in effect no limit.
    if (owner && !(growMode & gfFixed))
        max = owner->size;
    else
        max = {INT_MAX, INT_MAX};
}

TRect TView::getBounds() const {
    return TRect(origin.x, origin.y, origin.x + size.x, origin.y + size.y);
}

TRect TView::getExtent() const {
    return TRect(0, 0, size.x, size.y);
}

TRect TView::getClipRect() const {
    TRect c = getBounds();
    if (owner) c.intersect(owner->clip);
    // The intersection was made in the owner's coordinates; the shift turns it into the view's
    // own, where its top left cell is (0, 0).
    c.move(-origin.x, -origin.y);
    return c;
}

bool TView::mouseInView(TPoint mouse) {
    mouse = makeLocal(mouse);
    return getExtent().contains(mouse);
}

bool TView::containsMouse(TEvent& event) {
    return (state & sfVisible) && mouseInView(event.mouse.where);
}

// Adjusts the caller's bounds as well: the size is clamped while the corner a stays put. Unchanged
// bounds return early and cause no redraw.
void TView::locate(TRect& bounds) {
    TPoint min, max;
    sizeLimits(min, max);
    bounds.b.x = bounds.a.x + range(bounds.b.x - bounds.a.x, min.x, max.x);
    bounds.b.y = bounds.a.y + range(bounds.b.y - bounds.a.y, min.y, max.y);
    TRect r = getBounds();
    if (bounds == r) return;
    changeBounds(bounds);
    if (owner && (state & sfVisible)) {
        // The area to redraw covers the old and the new place, so that the cells the view has left
        // are painted over. The shadow reaches beyond b and is added for the same reason.
        r.Union(bounds);
        if (state & sfShadow) r.b += shadowSize;
        drawUnderRect(r, nullptr);
    }
}

// `grow` picks the size or the position, and the mode must allow the one picked; otherwise nothing
// changes.
void TView::change(uchar mode, TPoint delta, TPoint& p, TPoint& s, bool grow) {
    if ((mode & dmDragGrow) && grow)
        s += delta;
    else if ((mode & dmDragMove) && !grow)
        p += delta;
}

void TView::moveGrow(TPoint p, TPoint s, TRect& limits, TPoint minSize, TPoint maxSize,
                     uchar mode) {
    // The size is clamped first because the position limits below depend on it.
    s.x = std::min(std::max(s.x, minSize.x), maxSize.x);
    s.y = std::min(std::max(s.y, minSize.y), maxSize.y);
    // One column must stay within the limits: with limits from 0 to 80 and a width of 10, p.x may
    // run from -9 to 79.
    p.x = std::min(std::max(p.x, limits.a.x - s.x + 1), limits.b.x - 1);
    p.y = std::min(std::max(p.y, limits.a.y - s.y + 1), limits.b.y - 1);
    if (mode & dmLimitLoX) p.x = std::max(p.x, limits.a.x);
    if (mode & dmLimitLoY) p.y = std::max(p.y, limits.a.y);
    // Runs after the low limit and so wins when the view is wider than the limits: width 90 in
    // 0..80 gives p.x = -10.
    if (mode & dmLimitHiX) p.x = std::min(p.x, limits.b.x - s.x);
    if (mode & dmLimitHiY) p.y = std::min(p.y, limits.b.y - s.y);
    TRect r(p.x, p.y, p.x + s.x, p.y + s.y);
    locate(r);
}

void TView::dragView(TEvent& event, uchar mode, TRect& limits, TPoint minSize, TPoint maxSize) {
    // While this flag is set, getHelpCtx() reports hcDragging.
    setState(sfDragging, true);
    if (event.what == evMouseDown) {
        // The origin (moving) or the size (growing) keeps its offset from
        // the mouse.
        bool move = (mode & dmDragMove) != 0;
        // Example: with origin.x 10 and the mouse at 12 the offset is -2, so a mouse at 20 puts
        // the view at 18. The first pass adds the offset to the press itself and therefore causes
        // no jump.
        TPoint p = (move ? origin : size) - event.mouse.where;
        do {
            // mouseEvent() refills `where` with a screen position before each further pass, so the
            // offset is added once per event.
            event.mouse.where += p;
            if (move)
                moveGrow(event.mouse.where, size, limits, minSize, maxSize, mode);
            else
                moveGrow(origin, event.mouse.where, limits, minSize, maxSize, mode);
        } while (mouseEvent(event, evMouseMove));
    } else {
        // Kept so that Esc can restore the place and size from before the drag; Enter keeps the
        // new ones.
        TRect saveBounds = getBounds();
        do {
            // Read anew for each key, because moveGrow() may have clamped the previous step.
            TPoint p = origin, s = size;
            keyEvent(event);
            bool shift = event.keyDown.controlKeyState & kbShift;
            // The scan code alone is compared, so a character in the low byte does not hide a
            // cursor key.
            const ushort k = event.keyDown.keyCode & 0xFF00;
            // The arrows step one cell, Ctrl with the side arrows eight.
            static constexpr struct {
                ushort key;
                TPoint step;
            } kSteps[] = {{kbLeft, {-1, 0}}, {kbRight, {1, 0}},     {kbUp, {0, -1}},
                          {kbDown, {0, 1}},  {kbCtrlLeft, {-8, 0}}, {kbCtrlRight, {8, 0}}};
            for (const auto& step : kSteps)
                if (k == step.key) change(mode, step.step, p, s, shift);
            // Home, End, PgUp and PgDn go to the edges of the limits.
            if (k == kbHome) p.x = limits.a.x;
            if (k == kbEnd) p.x = limits.b.x - s.x;
            if (k == kbPgUp) p.y = limits.a.y;
            if (k == kbPgDn) p.y = limits.b.y - s.y;
            moveGrow(p, s, limits, minSize, maxSize, mode);
        } while (event.keyDown.keyCode != kbEsc && event.keyDown.keyCode != kbEnter);
        if (event.keyDown.keyCode == kbEsc) locate(saveBounds);
    }
    setState(sfDragging, false);
}

// delta is the change in the owner's size, and owner->size already holds the new one, so s - d is
// the old size.
void TView::calcBounds(TRect& bounds, TPoint delta) {
    bounds = getBounds();
    auto grow = [&](int& i, int s, int d) {
        // Scales with rounding: an edge at 20, when the owner grows from 80 to 120 columns,
        // becomes (20 * 120 + 40) / 80 = 30. The test on s - d keeps the divisor positive;
        // otherwise the edge just moves by d.
        if ((growMode & gfGrowRel) && s - d > 0)
            i = (i * s + ((s - d) >> 1)) / (s - d);
        else
            i += d;
    };
    if (owner) {
        int s = owner->size.x, d = delta.x;
        if (growMode & gfGrowLoX) grow(bounds.a.x, s, d);
        if (growMode & gfGrowHiX) grow(bounds.b.x, s, d);
        s = owner->size.y, d = delta.y;
        if (growMode & gfGrowLoY) grow(bounds.a.y, s, d);
        if (growMode & gfGrowHiY) grow(bounds.b.y, s, d);
    }
    TPoint minLim, maxLim;
    sizeLimits(minLim, maxLim);
    bounds.b.x = bounds.a.x + range(bounds.b.x - bounds.a.x, minLim.x, maxLim.x);
    bounds.b.y = bounds.a.y + range(bounds.b.y - bounds.a.y, minLim.y, maxLim.y);
}

// Redraws the view in its new place but not the area it has left; locate() takes care of that.
void TView::changeBounds(const TRect& bounds) {
    setBounds(bounds);
    drawView();
}

void TView::growTo(int x, int y) {
    TRect r(origin.x, origin.y, origin.x + x, origin.y + y);
    locate(r);
}

void TView::moveTo(int x, int y) {
    TRect r(x, y, x + size.x, y + size.y);
    locate(r);
}

// Stores the bounds without limits or redraw. Code that moves a visible view goes through
// locate().
void TView::setBounds(const TRect& bounds) {
    origin = bounds.a;
    size = bounds.b - bounds.a;
}

// Adds the origins from this view up to the root; makeLocal() subtracts the same ones and so
// undoes it.
TPoint TView::makeGlobal(TPoint source) {
    for (TView* v = this; v; v = v->owner)
        source += v->origin;
    return source;
}

TPoint TView::makeLocal(TPoint source) {
    for (TView* v = this; v; v = v->owner)
        source -= v->origin;
    return source;
}

ushort TView::getHelpCtx() {
    return (state & sfDragging) ? hcDragging : helpCtx;
}
bool TView::valid(ushort) {
    return true;
}
// A size of 0 goes with the empty getData() and setData() below: the base view transfers no data.
ushort TView::dataSize() {
    return 0;
}
void TView::getData(void*) {}
void TView::setData(void*) {}

// The test avoids a second redraw when the view is already hidden; show() does likewise.
void TView::hide() {
    if (state & sfVisible) setState(sfVisible, false);
}

void TView::show() {
    if (!(state & sfVisible)) setState(sfVisible, true);
}

void TView::draw() {
    TDrawBuffer b;
    // One blank line is built and writeLine() repeats it over all the rows.
    b.moveChar(0, ' ', getColor(1), ushort(std::max(size.x, 0)));
    writeLine(0, 0, size.x, size.y, b);
}

void TView::drawView() {
    // Skips the work of draw() when no cell would reach the screen.
    if (exposed()) {
        draw();
        drawCursor();
    }
}

namespace {
// Removes [a, b) from the spans.
void cut(std::vector<TView::Span>& spans, int a, int b) {
    // Spans are half-open, and an empty range leaves them alone. visibleSpans() relies on this
    // when a clip edge or a shadow leaves nothing to cut.
    if (a >= b) return;
    for (std::size_t i = 0; i < spans.size();) {
        TView::Span& s = spans[i];
        if (s.b <= a || s.a >= b) {
            ++i;
        } else if (s.a >= a && s.b <= b) {
            // i stays where it is, since the next span has moved into this slot.
            spans.erase(spans.begin() + long(i));
        } else if (s.a < a && s.b > b) {
            // The cut lies inside the span and splits it: [0, 10) without [3, 6) leaves [0, 3) and
            // [6, 10). Both halves are then stepped over.
            TView::Span right{b, s.b, s.shadow};
            s.b = a;
            spans.insert(spans.begin() + long(i) + 1, right);
            i += 2;
        } else if (s.a < a) {
            s.b = a;
            ++i;
        } else {
            s.a = b;
            ++i;
        }
    }
}

// Marks [a, b) of the spans as shadowed.
void shade(std::vector<TView::Span>& spans, int a, int b) {
    if (a >= b) return;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        TView::Span s = spans[i];
        // A span already in shadow is left as it is, so overlapping shadows do not add up.
        if (s.shadow || s.b <= a || s.a >= b) continue;
        int sa = std::max(s.a, a), sb = std::min(s.b, b);
        std::vector<TView::Span> parts;
        // The span is replaced by up to three parts: [0, 10) shaded over [8, 12) becomes a plain
        // [0, 8) and a shadowed [8, 10).
        if (s.a < sa) parts.push_back({s.a, sa, false});
        parts.push_back({sa, sb, true});
        if (sb < s.b) parts.push_back({sb, s.b, false});
        spans.erase(spans.begin() + long(i));
        spans.insert(spans.begin() + long(i), parts.begin(), parts.end());
        i += parts.size() - 1;
    }
}
}  // namespace

// Finds which columns x0..x1 of row y can be seen, by climbing from the view to the application
// and narrowing the spans at each owner. On success the spans are in screen columns, gy is the
// screen row, and a screen column minus dx is the view's own column. On failure the outputs may be
// partly filled and must not be used.
bool TView::visibleSpans(int y, int x0, int x1, std::vector<Span>& spans, int& gy, int& dx,
                         bool ignoreLock) const {
    spans.clear();
    x0 = std::max(x0, 0);
    x1 = std::min(x1, size.x);
    if (y < 0 || y >= size.y || x0 >= x1) return false;
    spans.push_back({x0, x1, false});
    dx = 0;
    const TView* cur = this;
    while (cur->owner) {
        const TGroup* g = cur->owner;
        if (!(cur->state & sfVisible)) return false;
        // Into the owner's coordinates.
        y += cur->origin.y;
        for (Span& s : spans)
            s.a += cur->origin.x, s.b += cur->origin.x;
        dx += cur->origin.x;
        if (y < g->clip.a.y || y >= g->clip.b.y) return false;
        // A locked group holds back the drawing of what lies inside it; the cursor asks with
        // ignoreLock and is placed all the same.
        if (g->lockFlag && !ignoreLock) return false;
        cut(spans, INT_MIN, g->clip.a.x);
        cut(spans, g->clip.b.x, INT_MAX);
        // The views form a ring in which last->next is the front one. The walk stops at cur, so
        // only views in front of it can hide it.
        for (const TView* s = g->last->next; s != cur && !spans.empty(); s = s->next) {
            if (!(s->state & sfVisible)) continue;
            TRect r = s->getBounds();
            bool inRow = y >= r.a.y && y < r.b.y;
            if (inRow) cut(spans, r.a.x, r.b.x);
            if (s->state & sfShadow) {
                TRect sr = r;
                sr.move(shadowSize.x, shadowSize.y);
                if (y >= sr.a.y && y < sr.b.y) {
                    // On the view's own rows its shadow shows just beside it: a view in columns
                    // 5..15 with its shadow in 7..17 shades 15..17. On rows below the view the
                    // whole 7..17 is shaded.
                    if (inRow) {
                        shade(spans, sr.a.x, std::min(sr.b.x, r.a.x));
                        shade(spans, std::max(sr.a.x, r.b.x), sr.b.x);
                    } else {
                        shade(spans, sr.a.x, sr.b.x);
                    }
                }
            }
        }
        if (spans.empty()) return false;
        cur = g;
    }
    // A chain that does not end at the running application is not on the screen.
    if (cur != TProgram::application || !(cur->state & sfVisible)) return false;
    y += cur->origin.y;
    for (Span& s : spans)
        s.a += cur->origin.x, s.b += cur->origin.x;
    dx += cur->origin.x;
    if (y < 0 || y >= TScreen::screenHeight) return false;
    cut(spans, INT_MIN, 0);
    cut(spans, TScreen::screenWidth, INT_MAX);
    gy = y;
    return !spans.empty();
}

// Asks for a row one cell wide, so a true result means exactly one span, whose start is the screen
// column.
bool TView::cellVisible(int x, int y, int& gx, int& gy, bool& shadow, bool ignoreLock) const {
    static std::vector<Span> spans;
    int dx;
    shadow = false;
    if (!visibleSpans(y, x, x + 1, spans, gy, dx, ignoreLock)) return false;
    gx = spans.front().a;
    shadow = spans.front().shadow;
    return true;
}

bool TView::exposed() {
    // Cheap tests come first; the row scan then stops at the first row with a visible cell.
    if (!(state & sfExposed) || size.x <= 0 || size.y <= 0) return false;
    static std::vector<Span> spans;
    int gy, dx;
    for (int y = 0; y < size.y; ++y)
        if (visibleSpans(y, 0, size.x, spans, gy, dx, false)) return true;
    return false;
}

bool TView::focus() {
    bool result = true;
    if (!(state & (sfSelected | sfModal)) && owner) {
        // The owners are focused first, from the top down. A refusal by one of them, or by a
        // current view with ofValidate, leaves this view unselected.
        result = owner->focus();
        if (result) {
            TView* c = owner->current;
            if (!c || !(c->options & ofValidate) || c->valid(cmReleasedFocus))
                select();
            else
                return false;
        }
    }
    return result;
}

void TView::hideCursor() {
    setState(sfCursorVis, false);
}
void TView::showCursor() {
    setState(sfCursorVis, true);
}
void TView::blockCursor() {
    setState(sfCursorIns, true);
}
void TView::normalCursor() {
    setState(sfCursorIns, false);
}

void TView::drawHide(TView* lastView) {
    // sfVisible is already clear here, so a focused view's cursor is turned off before the owner
    // paints over the area.
    drawCursor();
    drawUnderView((state & sfShadow) != 0, lastView);
}

void TView::drawShow(TView* lastView) {
    drawView();
    if (state & sfShadow) drawUnderView(true, lastView);
}

void TView::drawUnderRect(TRect& r, TView* lastView) {
    if (!owner) return;
    // The clip is narrowed for this one redraw and must be restored, or later drawing in the owner
    // would stay confined to the rectangle.
    TRect save = owner->clip;
    owner->clip.intersect(r);
    // Cells are checked for covering views when written, so redrawing every
    // view of the owner inside the rectangle is always correct.
    (void)lastView;
    owner->drawSubViews(owner->first(), nullptr);
    owner->clip = save;
}

void TView::drawUnderView(bool doShadow, TView* lastView) {
    TRect r = getBounds();
    if (doShadow) r.b += shadowSize;
    drawUnderRect(r, lastView);
}

void TView::resetCursor() {
    if ((state & (sfVisible | sfCursorVis | sfFocused)) == (sfVisible | sfCursorVis | sfFocused)) {
        int gx, gy;
        bool sh;
        // The cursor must not show through a view in front, so a covered cell hides it instead.
        if (cellVisible(cursor.x, cursor.y, gx, gy, sh, true)) {
            TScreen::setCursor(gx, gy, true, (state & sfCursorIns) != 0);
            return;
        }
    }
    TScreen::hideCursor();
}

void TView::setCursor(int x, int y) {
    cursor = {x, y};
    drawCursor();
}

void TView::drawCursor() {
    // An unfocused view must stay out of this, or it would hide the cursor of the view that has
    // the focus.
    if (state & sfFocused) resetCursor();
}

void TView::clearEvent(TEvent& event) {
    event.what = evNothing;
    // The pointer tells the caller of message() which view handled the event.
    event.message.infoPtr = this;
}

bool TView::eventAvail() {
    TEvent e;
    getEvent(e);
    // The event has been taken to look at it, so it is given back for the next getEvent().
    if (e.what != evNothing) putEvent(e);
    return e.what != evNothing;
}

void TView::getEvent(TEvent& event) {
    if (owner)
        owner->getEvent(event);
    else
        event.what = evNothing;
}

void TView::handleEvent(TEvent& event) {
    if (event.what == evMouseDown && !(state & (sfSelected | sfDisabled)) &&
        (options & ofSelectable)) {
        // A click that gives the view focus is used up by that, unless ofFirstClick lets it
        // through. It is also cleared when the focus change is refused.
        if (!focus() || !(options & ofFirstClick)) clearEvent(event);
    }
}

void TView::putEvent(TEvent& event) {
    if (owner) owner->putEvent(event);
}

void TView::postMessage(TEvent& event, ushort what, ushort command, void* infoPtr) {
    event.what = what;
    event.message.command = command;
    event.message.infoPtr = infoPtr;
    putEvent(event);
    // Cleared after it has been passed on, so that the event now being handled is not processed
    // further.
    clearEvent(event);
}

// Waits for an event in the mask, a button release or a key, and drops the others. True means that
// the drag goes on.
bool TView::mouseEvent(TEvent& event, ushort mask) {
    // The destructor lowers the count on each way out of the inner block, even by an exception.
    struct Tracking {
        Tracking() { ++mouseTracking; }
        ~Tracking() { --mouseTracking; }
    };
    {
        Tracking t;
        do {
            getEvent(event);
        } while (!(event.what & (mask | evMouseUp | evKeyDown)));
    }
    if (event.what == evKeyDown) {
        // A key ends the drag as a release away from every view would (a
        // terminal can lose the release); Esc only cancels, any other key
        // is then handled as usual.
        if (event.keyDown.keyCode != kbEsc) putEvent(event);
        TProgram::endMouseTracking();
        // From here the mouse fields replace the key in the shared storage, so the key had to be
        // put back beforehand.
        event.what = evMouseUp;
        event.mouse.buttons = 0;
        event.mouse.doubleClick = false;
        event.mouse.where = TPoint{-1, -1};
        return false;
    }
    return event.what != evMouseUp;
}

// Events other than key presses that arrive while this waits are discarded.
void TView::keyEvent(TEvent& event) {
    do {
        getEvent(event);
    } while (event.what != evKeyDown);
}

bool TView::commandEnabled(ushort command) {
    // The set has no room for commands above 255, so they count as enabled: command 300 cannot be
    // disabled.
    return command > 255 || curCommandSet.has(command);
}

void TView::disableCommands(TCommandSet& commands) {
    // An overlap means that at least one command really goes from enabled to disabled.
    if (!(curCommandSet & commands).isEmpty()) commandSetChanged = true;
    curCommandSet.disableCmd(commands);
}

void TView::enableCommands(TCommandSet& commands) {
    // The flag is raised unless all the given commands were enabled before.
    if ((curCommandSet & commands) != commands) commandSetChanged = true;
    curCommandSet.enableCmd(commands);
}

void TView::disableCommand(ushort command) {
    if (curCommandSet.has(command)) commandSetChanged = true;
    curCommandSet.disableCmd(command);
}

void TView::enableCommand(ushort command) {
    // has() is false above 255, so without the range test such a command would raise the flag
    // though nothing changes.
    if (command < 256 && !curCommandSet.has(command)) commandSetChanged = true;
    curCommandSet.enableCmd(command);
}

void TView::getCommands(TCommandSet& commands) {
    commands = curCommandSet;
}

void TView::setCommands(TCommandSet& commands) {
    if (curCommandSet != commands) commandSetChanged = true;
    curCommandSet = commands;
}

void TView::setCmdState(TCommandSet& commands, bool enable) {
    if (enable)
        enableCommands(commands);
    else
        disableCommands(commands);
}

void TView::endModal(ushort command) {
    TView* top = TopView();
    // The request is passed to the modal view on top. If this view is that one, the base version
    // does nothing and an override has to end the loop.
    if (top && top != this) top->endModal(command);
}

ushort TView::execute() {
    return cmCancel;
}

// Maps one or two palette indexes: 0x0201 gives the attribute of colour 1 in the low byte and of
// colour 2 in the high byte, as moveCStr() takes them.
ushort TView::getColor(ushort color) {
    ushort res = 0;
    if (color & 0xFF00) res = ushort(mapColor(uchar(color >> 8)) << 8);
    return ushort(res | mapColor(uchar(color & 0xFF)));
}

TPalette& TView::getPalette() const {
    // Length 0 makes mapColor() pass the index through unchanged. The object is shared by the
    // views that use this default, so callers must not alter it.
    static TPalette empty(nullptr, 0);
    return empty;
}

uchar TView::mapColor(uchar index) {
    uchar color = index;
    for (const TView* v = this; v; v = v->owner) {
        const TPalette& p = v->getPalette();
        int len = p.length();
        if (len) {
            // Palettes count from 1, so 0 or an index past the end has no entry; errorAttr makes
            // it show on the screen.
            if (color < 1 || color > len) return errorAttr;
            color = p[color];
        }
        if (color == 0) return errorAttr;
    }
    return color;
}

bool TView::getState(ushort aState) const {
    // With several bits given, all must be set.
    return (state & aState) == aState;
}

void TView::select() {
    if (!(options & ofSelectable)) return;
    // A top-select view is brought to the front; makeFirst() leads to the owner's resetCurrent().
    // Others become current without a change in the stacking order.
    if (options & ofTopSelect)
        makeFirst();
    else if (owner)
        owner->setCurrent(this, normalSelect);
}

void TView::setState(ushort aState, bool enable) {
    if (enable)
        state |= aState;
    else
        state &= ~aState;
    // Without an owner there is nothing to redraw or notify, so the bit alone changes.
    if (!owner) return;
    // Compares the whole value, so redraws and broadcasts follow just when one flag is passed; a
    // combination changes the bits and nothing else.
    switch (aState) {
        case sfVisible:
            // Comes before the drawing, because exposed() and writeCells() test sfExposed. Under
            // an owner that is not exposed the flag is left alone.
            if (owner->state & sfExposed) setState(sfExposed, enable);
            if (enable)
                drawShow(nullptr);
            else
                drawHide(nullptr);
            if (options & ofSelectable) owner->resetCurrent();
            break;
        case sfCursorVis:
        case sfCursorIns:
            drawCursor();
            break;
        case sfShadow:
            // The shadow area is included even when the flag has just been cleared, so that the
            // old shadow is painted over.
            drawUnderView(true, nullptr);
            break;
        case sfFocused:
            resetCursor();
            message(owner, evBroadcast, enable ? cmReceivedFocus : cmReleasedFocus, this);
            break;
    }
}

void TView::makeFirst() {
    if (owner) putInFrontOf(owner->first());
}

void TView::putInFrontOf(TView* target) {
    // Nothing is done when the view already stands before target. A null target passes unless the
    // view is the last one, for which nextView() is null as well.
    if (!owner || target == this || target == nextView() || (target && target->owner != owner))
        return;
    // A hidden view changes its place in the ring without any redraw.
    if (!(state & sfVisible)) {
        owner->removeView(this);
        owner->insertView(this, target);
        return;
    }
    owner->removeView(this);
    owner->insertView(this, target);
    TRect r = getBounds();
    if (state & sfShadow) r.b += shadowSize;
    drawUnderRect(r, nullptr);
    if (options & ofSelectable) owner->resetCurrent();
}

TView* TView::TopView() {
    // The view that execView runs takes precedence; otherwise the nearest modal view among this
    // one and its owners is used, or null if there is none.
    if (theTopView) return theTopView;
    TView* p = this;
    while (p && !(p->state & sfModal))
        p = p->owner;
    return p;
}

void TView::writeCells(int x, int y, int w, const TScreenCell* cells) {
    if (!(state & sfExposed) || w <= 0) return;
    static std::vector<Span> spans;  // writes never nest
    int gy, dx;
    if (!visibleSpans(y, x, x + w, spans, gy, dx, false)) return;
    // The spans lie within the screen's row: its cells are walked in place.
    TScreenCell* const row = TScreen::cell(0, gy);
    // Without cells for the row there is nothing to write to.
    if (!row) return;
    for (const Span& s : spans) {
        for (int gx = s.a; gx < s.b; ++gx) {
            // Turns the screen column back into an index of the source. With dx = 10 and x = 2,
            // screen column 15 takes cells[3].
            TScreenCell n = cells[gx - dx - x];
            if (s.shadow) n.attr = shadowAttr;
            // Only a cell that differs is stored and marks the screen dirty, so redrawing the same
            // content does not.
            if (!(row[gx] == n)) {
                row[gx] = n;
                TScreen::dirty = true;
            }
        }
    }
}

// b holds h rows of w cells without gaps, and parts of it that are hidden are still skipped over
// correctly because the row offset uses the full w.
void TView::writeBuf(int x, int y, int w, int h, const void* b) {
    auto cells = static_cast<const TScreenCell*>(b);
    if (w <= 0) return;
    for (int i = 0; i < h; ++i)
        writeCells(x, y + i, w, cells + std::size_t(i) * std::size_t(w));
}

void TView::writeBuf(int x, int y, int w, int h, const TDrawBuffer& b) {
    // A draw buffer is one line: rows beyond it are not read.
    w = std::min(w, TDrawBuffer::capacity);
    // The rows must fit in the buffer together: a width of 80 leaves 1024 / 80 = 12 rows.
    h = std::min(h, std::max(1, TDrawBuffer::capacity / std::max(w, 1)));
    writeBuf(x, y, w, h, static_cast<const void*>(b.data));
}

// Writes the same w cells to each of the h rows, where writeBuf() advances through its source.
void TView::writeLine(int x, int y, int w, int h, const void* b) {
    auto cells = static_cast<const TScreenCell*>(b);
    for (int i = 0; i < h; ++i)
        writeCells(x, y + i, w, cells);
}

void TView::writeLine(int x, int y, int w, int h, const TDrawBuffer& b) {
    writeLine(x, y, std::min(w, TDrawBuffer::capacity), h, static_cast<const void*>(b.data));
}

void TView::writeChar(int x, int y, char c, uchar color, int count) {
    if (count <= 0) return;
    TDrawBuffer b;
    count = std::min(count, TDrawBuffer::capacity);
    // color is a palette index and is mapped here, while moveChar() takes the finished attribute.
    b.moveChar(0, c, mapColor(color), ushort(count));
    writeCells(x, y, count, b.data);
}

void TView::writeStr(int x, int y, const char* str, uchar color) {
    if (!str) return;
    TDrawBuffer b;
    // The count stops at the buffer's end, just as moveStr() does, so no unfilled cell is written.
    int n = int(std::min<std::size_t>(std::strlen(str), TDrawBuffer::capacity));
    b.moveStr(0, str, mapColor(color));
    writeCells(x, y, n, b.data);
}

TView* TView::nextView() {
    // The ring leads from last back to the front view, so the end has to be tested for.
    return (owner && this != owner->last) ? next : nullptr;
}

TView* TView::prevView() {
    return (owner && this != owner->first()) ? prev() : nullptr;
}

// The ring has links in one direction, so the predecessor is found by going all the way round. A
// view alone in its ring gets itself, an unlinked one too.
TView* TView::prev() {
    TView* res = this;
    if (!next) return res;
    while (res->next != this)
        res = res->next;
    return res;
}

void TView::shutDown() {
    // Hiding comes first, while the owner is still known and can repaint the area; afterwards the
    // view is unlinked.
    hide();
    if (owner) owner->remove(this);
    TObject::shutDown();
}

void* message(TView* receiver, ushort what, ushort command, void* infoPtr) {
    if (!receiver) return nullptr;
    TEvent e;
    e.what = what;
    e.message.command = command;
    e.message.infoPtr = infoPtr;
    receiver->handleEvent(e);
    // An event that was cleared returns the pointer left by clearEvent(), the view that handled
    // it. Null means that nobody did, or that there was no receiver.
    return e.what == evNothing ? e.message.infoPtr : nullptr;
}
