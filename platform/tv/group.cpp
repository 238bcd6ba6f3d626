/*
 * Runs a set of child views as one view: links them, passes them events and state changes, draws
 * them, and moves their data to and from a flat record. The children form a ring through next, in
 * which last is the back view and last->next the front one; an empty group has a null last.
 * Drawing and event delivery go front to back, data transfer back to front. Focused events go to
 * current, which setCurrent changes together with the selected and focused flags.
 */
#include <cstring>

#include "platform/tv/views.h"

extern TView* theTopView;

namespace {
// The first subview, front to back, for which pred is true (null when none).
// Safe against pred removing the view it is given.
template <class Pred>
TView* firstSubView(const TGroup& g, Pred pred) {
    if (!g.last) return nullptr;
    TView* term = g.last;
    TView* p = term->next;
    while (true) {
        // Read before pred runs, because TGroup::remove clears next on the view it takes out.
        TView* nxt = p->next;
        bool end = p == term;
        if (pred(p)) return p;
        if (end || !g.last) return nullptr;
        p = nxt;
    }
}

// Visits every subview front to back, with the same safety.
template <class F>
void eachSubView(const TGroup& g, F f) {
    firstSubView(g, [&](TView* p) {
        f(p);
        return false;
    });
}
}  // namespace

TGroup::TGroup(const TRect& bounds) : TView(bounds) {
    options |= ofSelectable | ofBuffered;
    eventMask = 0xFFFF;
    clip = getExtent();
}

TGroup::~TGroup() {}

void TGroup::shutDown() {
    TView* p = last;
    if (p) {
        do {
            p->hide();
            p = p->prev();
        } while (p != last);
        while (last)
            destroy(last);
    }
    current = nullptr;
    TView::shutDown();
}

ushort TGroup::execView(TView* p) {
    if (!p) return cmCancel;
    ushort saveOptions = p->options;
    TGroup* saveOwner = p->owner;
    TView* saveTopView = theTopView;
    TView* saveCurrent = current;
    TCommandSet saveCommands;
    getCommands(saveCommands);
    theTopView = p;
    p->options &= ~ofSelectable;
    p->setState(sfModal, true);
    // enterSelect leaves the old current view marked as selected, so the leaveSelect call below
    // only has to deselect p.
    setCurrent(p, enterSelect);
    if (!saveOwner) insert(p);
    ushort retval = p->execute();
    // Leave before removing, so the group never keeps a removed view as
    // its current.
    setCurrent(saveCurrent, leaveSelect);
    if (!saveOwner) remove(p);
    p->setState(sfModal, false);
    p->options = saveOptions;
    theTopView = saveTopView;
    setCommands(saveCommands);
    return retval;
}

ushort TGroup::execute() {
    do {
        // Cleared for each round: a non-zero command from endModal ends the inner loop, and if
        // valid refuses it, the group goes back to reading events.
        endState = 0;
        do {
            TEvent e;
            getEvent(e);
            handleEvent(e);
            if (e.what != evNothing) eventError(e);
        } while (endState == 0);
    } while (!valid(endState));
    return endState;
}

// With a target, p goes just in front of it; without one, p goes to the back and becomes last. If
// the target is the front view, p is linked after last, but last stays as it is.
void TGroup::insertView(TView* p, TView* target) {
    p->owner = this;
    if (target) {
        target = target->prev();
        p->next = target->next;
        target->next = p;
    } else {
        if (!last)
            p->next = p;
        else {
            p->next = last->next;
            last->next = p;
        }
        last = p;
    }
}

void TGroup::remove(TView* p) {
    if (!p || p->owner != this) return;
    // Saved before hide clears sfVisible, so that the detached view keeps the flag and
    // insertBefore shows it when it is inserted again.
    ushort saveState = p->state;
    p->hide();
    removeView(p);
    if (current == p) current = nullptr;
    p->owner = nullptr;
    p->next = nullptr;
    if (saveState & sfVisible) p->state |= sfVisible;
}

void TGroup::removeView(TView* p) {
    if (!last || !p) return;
    TView* s = last;
    while (s->next != p) {
        s = s->next;
        if (s == last) return;  // not in this group
    }
    s->next = p->next;
    // A lone view points to itself, so removing it empties the ring; otherwise its predecessor
    // becomes the back view.
    if (p == last) last = (p->next == p) ? nullptr : s;
}

void TGroup::resetCurrent() {
    setCurrent(firstMatch(sfVisible, ofSelectable), normalSelect);
}

// The old view loses focus before the new one gains it. current changes only after the state
// calls, so during them it still names the old view.
void TGroup::setCurrent(TView* p, selectMode mode) {
    if (current == p) return;
    lock();
    if (current && (state & sfFocused)) current->setState(sfFocused, false);
    if (mode != enterSelect && current) current->setState(sfSelected, false);
    if (mode != leaveSelect && p) p->setState(sfSelected, true);
    if ((state & sfFocused) && p) p->setState(sfFocused, true);
    current = p;
    unlock();
}

// Walks the ring from current to the first view that is visible, enabled and selectable. Returns
// null when the walk comes back to current; focusNext counts that as success.
TView* TGroup::findNext(bool forwards) {
    if (!current) return nullptr;
    TView* p = current;
    do {
        p = forwards ? p->next : p->prev();
    } while (
        !(((p->state & (sfVisible | sfDisabled)) == sfVisible) && (p->options & ofSelectable)) &&
        p != current);
    return p != current ? p : nullptr;
}

void TGroup::selectNext(bool forwards) {
    if (TView* p = findNext(forwards)) p->select();
}

bool TGroup::focusNext(bool forwards) {
    TView* p = findNext(forwards);
    return p ? p->focus() : true;
}

TView* TGroup::firstThat(bool (*func)(TView*, void*), void* args) {
    return firstSubView(*this, [&](TView* p) { return func(p, args); });
}

void TGroup::forEach(void (*func)(TView*, void*), void* args) {
    eachSubView(*this, [&](TView* p) { func(p, args); });
}

void TGroup::insert(TView* p) {
    insertBefore(p, first());
}

// Ignores a null view, one that already has an owner, and a target from another group. p stays
// hidden until it is linked in. Centring a view 31 wide in a group of 80 gives x = 49 / 2 = 24.
void TGroup::insertBefore(TView* p, TView* target) {
    if (!p || p->owner || (target && target->owner != this)) return;
    if (p->options & ofCenterX) p->origin.x = (size.x - p->size.x) / 2;
    if (p->options & ofCenterY) p->origin.y = (size.y - p->size.y) / 2;
    ushort saveState = p->state;
    p->hide();
    insertView(p, target);
    if (saveState & sfVisible) p->show();
    if (saveState & sfActive) p->setState(sfActive, true);
}

// Index 0 gives the back view and 1 the front one. With three views at(3) wraps round to last,
// which matches indexOf, where the back view is number 3 and 0 means not found.
TView* TGroup::at(short index) {
    TView* t = last;
    while (t && index-- > 0)
        t = t->next;
    return t;
}

// The search starts at last and only then goes on from the front, so resetCurrent prefers a
// matching back view to those in front of it.
TView* TGroup::firstMatch(ushort aState, ushort aOptions) {
    if (!last) return nullptr;
    TView* t = last;
    while (true) {
        if ((t->state & aState) == aState && (t->options & aOptions) == aOptions) return t;
        t = t->next;
        if (t == last) return nullptr;
    }
}

short TGroup::indexOf(TView* p) {
    if (!last) return 0;
    short index = 0;
    TView* t = last;
    do {
        ++index;
        t = t->next;
    } while (t != p && t != last);
    return t == p ? index : 0;
}

TView* TGroup::first() {
    return last ? last->next : nullptr;
}

void TGroup::changeBounds(const TRect& bounds) {
    TPoint d = {(bounds.b.x - bounds.a.x) - size.x, (bounds.b.y - bounds.a.y) - size.y};
    if (d.x == 0 && d.y == 0) {
        setBounds(bounds);
        drawView();
        return;
    }
    setBounds(bounds);
    clip = getExtent();
    lock();
    eachSubView(*this, [&](TView* p) {
        TRect r;
        p->calcBounds(r, d);
        p->changeBounds(r);
    });
    unlock();
    if (!(options & ofBuffered)) drawView();
}

ushort TGroup::dataSize() {
    ushort n = 0;
    if (last) {
        TView* v = last;
        do {
            n = ushort(n + v->dataSize());
            v = v->prev();
        } while (v != last);
    }
    return n;
}

// The data record holds each subview's data in turn, from the last
// inserted view to the first.
namespace {
template <class Move>
void forEachData(TView* last, void* rec, Move move) {
    if (!last) return;
    // Views added with insert() in the order A, B, C, with sizes 2, 21 and 4, have their data at
    // offsets 0, 2 and 23.
    std::size_t i = 0;
    TView* v = last;
    do {
        move(v, static_cast<char*>(rec) + i);
        i += v->dataSize();
        v = v->prev();
    } while (v != last);
}
}  // namespace

void TGroup::getData(void* rec) {
    forEachData(last, rec, [](TView* v, char* at) { v->getData(at); });
}

void TGroup::setData(void* rec) {
    forEachData(last, rec, [](TView* v, char* at) { v->setData(at); });
}

void TGroup::draw() {
    redraw();
}

void TGroup::redraw() {
    drawSubViews(first(), nullptr);
}

void TGroup::drawSubViews(TView* p, TView* bottom) {
    while (p && p != bottom) {
        p->drawView();
        p = p->nextView();
    }
}

void TGroup::endModal(ushort command) {
    if (state & sfModal)
        endState = command;
    else
        TView::endModal(command);
}

void TGroup::eventError(TEvent& event) {
    if (owner) owner->eventError(event);
}

ushort TGroup::getHelpCtx() {
    ushort h = current ? current->getHelpCtx() : hcNoContext;
    if (h == hcNoContext) h = TView::getHelpCtx();
    return h;
}

// Disabled views miss mouse and focused events but still get the rest, such as broadcasts. Once a
// handler clears the event to evNothing, the mask test fails for the views after it.
void TGroup::dispatch(TView* p, TEvent& event) {
    if (!p) return;
    if ((p->state & sfDisabled) && (event.what & (positionalEvents | focusedEvents))) return;
    if (phase == phPreProcess && !(p->options & ofPreProcess)) return;
    if (phase == phPostProcess && !(p->options & ofPostProcess)) return;
    if (event.what & p->eventMask) p->handleEvent(event);
}

namespace {
bool hasMouse(TView* p, void* s) {
    return p->containsMouse(*static_cast<TEvent*>(s));
}
}  // namespace

void TGroup::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    auto each = [&](phaseType ph) {
        phase = ph;
        eachSubView(*this, [&](TView* p) { dispatch(p, event); });
    };
    // The current view gets the event in the middle phase whatever its options, so with
    // ofPreProcess or ofPostProcess set it is offered an event that stays uncleared more than
    // once.
    if (event.what & focusedEvents) {
        each(phPreProcess);
        phase = phFocused;
        dispatch(current, event);
        each(phPostProcess);
    } else if (event.what & positionalEvents) {
        phase = phFocused;
        dispatch(firstThat(hasMouse, &event), event);
    } else {
        each(phFocused);
    }
    phase = phFocused;
}

void TGroup::setState(ushort aState, bool enable) {
    TView::setState(aState, enable);
    if (aState & (sfActive | sfDragging)) {
        lock();
        eachSubView(*this, [&](TView* p) { p->setState(aState, enable); });
        unlock();
    }
    if ((aState & sfFocused) && current) current->setState(sfFocused, enable);
    if (aState & sfExposed)
        eachSubView(*this, [&](TView* p) {
            if (p->state & sfVisible) p->setState(sfExposed, enable);
        });
}

bool TGroup::valid(ushort command) {
    if (command == cmReleasedFocus) {
        if (current && (current->options & ofValidate)) return current->valid(command);
        return true;
    }
    // Stops at the first subview that refuses, so those behind it are not asked; an empty group is
    // valid.
    return !firstSubView(*this, [&](TView* p) { return !p->valid(command); });
}

void TGroup::resetCursor() {
    if (current)
        current->resetCursor();
    else
        TView::resetCursor();
}

// Locks nest: after two counted locks only the second unlock draws. Without ofBuffered an unlocked
// group is not counted, and unlock at zero does nothing, so the pairs still balance.
void TGroup::lock() {
    if ((options & ofBuffered) || lockFlag) ++lockFlag;
}

void TGroup::unlock() {
    if (lockFlag && --lockFlag == 0) drawView();
}
