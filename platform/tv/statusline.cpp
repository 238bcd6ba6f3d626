/*
 * Shows a row of key hints that depends on the current help context and turns clicks and keys into
 * commands. The definitions form a chain, each with a help-context range and its own items;
 * findItems() picks the list in force, and update() repeats that when the context changes. Drawing
 * and mouse hit-testing walk the list with the same spacing, so they must change together.
 */
#include <algorithm>
#include <cstring>

#include "platform/tv/menus.h"

TStatusItem::TStatusItem(const char* aText, ushort key, ushort cmd, TStatusItem* aNext)
    : next(aNext), text(newStr(aText)), keyCode(key), command(cmd) {}

// Leaves next alone; disposeItems() frees the chain one item at a time.
TStatusItem::~TStatusItem() {
    delete[] text;
}

TStatusDef::TStatusDef(ushort aMin, ushort aMax, TStatusItem* someItems, TStatusDef* aNext)
    : next(aNext), min(aMin), max(aMax), items(someItems) {}

// Adds to the last definition of the chain but returns the first, so in a + b + item the item
// belongs to b.
TStatusDef& operator+(TStatusDef& s1, TStatusItem& s2) {
    TStatusDef* def = &s1;
    while (def->next)
        def = def->next;
    if (!def->items) {
        def->items = &s2;
    } else {
        TStatusItem* cur = def->items;
        while (cur->next)
            cur = cur->next;
        cur->next = &s2;
    }
    return s1;
}

TStatusDef& operator+(TStatusDef& s1, TStatusDef& s2) {
    TStatusDef* def = &s1;
    while (def->next)
        def = def->next;
    def->next = &s2;
    return s1;
}

TStatusLine::TStatusLine(const TRect& bounds, TStatusDef& aDefs) : TView(bounds), defs(&aDefs) {
    options |= ofPreProcess;
    eventMask |= evBroadcast;
    growMode = gfGrowLoY | gfGrowHiX | gfGrowHiY;
    // Needs defs, which the initialiser list has already set.
    findItems();
}

void TStatusLine::disposeItems(TStatusItem* item) {
    while (item) {
        TStatusItem* t = item;
        // Read before the delete, as the link is part of the freed item.
        item = item->next;
        delete t;
    }
}

// Frees every definition's items. The items member points into one of those lists, so it must not
// be freed separately.
TStatusLine::~TStatusLine() {
    while (defs) {
        TStatusDef* t = defs;
        defs = defs->next;
        disposeItems(t->items);
        delete t;
    }
}

void TStatusLine::draw() {
    drawSelect(nullptr);
}

// Paints the whole row, with the item under the pressed mouse highlighted; null highlights none.
void TStatusLine::drawSelect(TStatusItem* selected) {
    ushort cNormal = getColor(0x0301), cSelect = getColor(0x0604);
    ushort cNormDisabled = getColor(0x0202), cSelDisabled = getColor(0x0505);
    TDrawBuffer b;
    b.moveChar(0, ' ', cNormal, ushort(std::max(size.x, 0)));
    int i = 0;
    for (TStatusItem* t = items; t; t = t->next) {
        if (!t->text) continue;
        int l = cstrlen(t->text);
        if (i + l < size.x) {
            // Asks for the command state at each draw, so no stored flag can go stale.
            ushort color = commandEnabled(t->command)
                               ? (t == selected ? cSelect : cNormal)
                               : (t == selected ? cSelDisabled : cNormDisabled);
            b.moveChar(ushort(i), ' ', color, 1);
            b.moveCStr(ushort(i + 1), t->text, color);
            b.moveChar(ushort(i + l + 1), ' ', color, 1);
        }
        // Counts items that did not fit too, so positions agree with itemMouseIsIn().
        i += l + 2;
    }
    // Draws the hint only if there is room for the two-cell divider and at least one character.
    if (i < size.x - 2) {
        const char* h = hint(helpCtx);
        if (h && *h) {
            b.moveStr(ushort(i), "\xB3 ", uchar(cNormal));
            i += 2;
            b.moveStr(ushort(i), h, uchar(cNormal));
        }
    }
    writeLine(0, 0, size.x, 1, b);
}

// The first range containing helpCtx wins, so a narrow range must come before a broad one that
// includes it. Without a match the line is empty.
void TStatusLine::findItems() {
    TStatusDef* p = defs;
    while (p && (helpCtx < p->min || helpCtx > p->max))
        p = p->next;
    items = p ? p->items : nullptr;
}

TPalette& TStatusLine::getPalette() const {
    static TPalette palette(cpStatusLine, sizeof(cpStatusLine) - 1);
    return palette;
}

TStatusItem* TStatusLine::itemMouseIsIn(TPoint mouse) {
    if (mouse.y != 0) return nullptr;
    int i = 0;
    for (TStatusItem* t = items; t; t = t->next) {
        if (!t->text) continue;
        // Text plus a blank on each side: an 8-cell text covers columns 0 to 9, and the next item
        // starts at 10.
        int k = i + cstrlen(t->text) + 2;
        if (mouse.x >= i && mouse.x < k) return t;
        i = k;
    }
    return nullptr;
}

void TStatusLine::handleEvent(TEvent& event) {
    TView::handleEvent(event);
    switch (event.what) {
        case evMouseDown: {
            TStatusItem* t = nullptr;
            do {
                TPoint mouse = makeLocal(event.mouse.where);
                TStatusItem* m = itemMouseIsIn(mouse);
                // Redraws only when the mouse moves onto a different item, or off them all.
                if (t != m) drawSelect(t = m);
            } while (mouseEvent(event, evMouseMove));
            // The item under the mouse at release counts, so sliding off before letting go
            // cancels.
            t = itemMouseIsIn(makeLocal(event.mouse.where));
            if (t && commandEnabled(t->command))
                postMessage(event, evCommand, t->command, nullptr);
            else
                clearEvent(event);
            // Removes the highlight left by the tracking loop.
            drawView();
            break;
        }
        case evKeyDown:
            for (TStatusItem* t = items; t; t = t->next) {
                if (event.keyDown.keyCode == t->keyCode && commandEnabled(t->command)) {
                    // Rewrites the key into a command in place and leaves it uncleared, so views
                    // that handle the event afterwards receive the command. This relies on
                    // pre-processing, which brings the key here before the focused view.
                    event.what = evCommand;
                    event.message.command = t->command;
                    event.message.infoPtr = nullptr;
                    return;
                }
            }
            break;
        case evBroadcast:
            if (event.message.command == cmCommandSetChanged) drawView();
            break;
    }
}

// Override to supply text for a help context; the empty string suppresses the divider as well.
const char* TStatusLine::hint(ushort) {
    return "";
}

// Takes the context from the top view, such as a running menu with its highlighted item. An
// unchanged context costs no redraw, so frequent calls are cheap.
void TStatusLine::update() {
    TView* p = TopView();
    ushort h = p ? p->getHelpCtx() : hcNoContext;
    if (helpCtx != h) {
        helpCtx = h;
        findItems();
        drawView();
    }
}
