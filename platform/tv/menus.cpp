/*
 * Builds menu trees from linked items and runs them as nested modal views: a one-row bar at the
 * root and boxes below it. execute() fetches one event per pass, lets a handler record its
 * decision in a Run, then choose() either opens a submenu, whose own execute() runs inside the
 * same call, or accepts a command. A chosen command travels back as the return value of each
 * level, and each level closes in turn. An event that makes a level close without being consumed
 * is put back, so the parent's loop reads it next. Items, drawing and mouse hit-testing share one
 * layout rule, so draw() and getItemRect() must change together.
 */
#include "platform/tv/menus.h"

#include <algorithm>
#include <cstring>

// -------------------------------------------------------------- menu items

TMenuItem::TMenuItem(const char* aName, ushort aCommand, ushort aKeyCode, ushort aHelpCtx,
                     const char* p, TMenuItem* aNext)
    : next(aNext),
      name(newStr(aName)),
      command(aCommand),
      disabled(!TView::commandEnabled(aCommand)),
      keyCode(aKeyCode),
      helpCtx(aHelpCtx) {
    // param shares its storage with subMenu, and a nonzero command is what marks param as the live
    // member.
    param = newStr(p);
}

// Command 0 marks the union as holding subMenu; the destructor, drawing and searches all branch on
// it.
TMenuItem::TMenuItem(const char* aName, ushort aKeyCode, TMenu* aSubMenu, ushort aHelpCtx,
                     TMenuItem* aNext)
    : next(aNext),
      name(newStr(aName)),
      command(0),
      disabled(!TView::commandEnabled(0)),
      keyCode(aKeyCode),
      helpCtx(aHelpCtx) {
    subMenu = aSubMenu;
}

// Frees the union member that command selects, so command must not switch between zero and nonzero
// after construction. The next item is left alone because ~TMenu walks the chain itself.
TMenuItem::~TMenuItem() {
    delete[] name;
    if (command == 0)
        delete subMenu;
    else
        delete[] param;
}

// Links at the tail, so aNext may bring a whole chain with it. Appending an item already in this
// chain would close it into a loop, and the walks over next would not end.
void TMenuItem::append(TMenuItem* aNext) {
    TMenuItem* p = this;
    while (p->next)
        p = p->next;
    p->next = aNext;
}

TSubMenu::TSubMenu(const char* aName, ushort aKeyCode, ushort aHelpCtx)
    : TMenuItem(aName, aKeyCode, static_cast<TMenu*>(nullptr), aHelpCtx) {}

// Works on the last link of the chain: in a + b + item, the item lands in b's menu although the
// expression passes a along. That last link must be a submenu entry, since its union is read as
// subMenu.
TSubMenu& operator+(TSubMenu& s, TMenuItem& i) {
    TMenuItem* sub = &s;
    while (sub->next)
        sub = sub->next;
    if (!sub->subMenu) {
        // This TMenu constructor makes the first item the default as well.
        sub->subMenu = new TMenu(i);
    } else {
        TMenuItem* cur = sub->subMenu->items;
        if (!cur) {
            // An empty menu has no default yet, so its first item becomes one, as in the branch
            // above.
            sub->subMenu->items = sub->subMenu->deflt = &i;
        } else {
            while (cur->next)
                cur = cur->next;
            cur->next = &i;
        }
    }
    return s;
}

// Returns the head rather than s2, which keeps the whole chain reachable; the next + item still
// finds s2 by walking to the end.
TSubMenu& operator+(TSubMenu& s1, TSubMenu& s2) {
    s1.append(&s2);
    return s1;
}

// The null name is what marks a separator for drawing, searching and key movement. With command 0
// the destructor takes the subMenu branch and deletes a null pointer, which does nothing.
TMenuItem& newLine() {
    return *new TMenuItem(nullptr, 0, 0, hcNoContext, nullptr, nullptr);
}

TMenu::~TMenu() {
    // The head moves on before the delete because the link lives inside the item being freed.
    // Submenus go recursively through ~TMenuItem.
    while (items) {
        TMenuItem* t = items;
        items = items->next;
        delete t;
    }
}

// --------------------------------------------------------------- TMenuView

TMenuView::TMenuView(const TRect& bounds, TMenu* aMenu, TMenuView* aParent)
    : TView(bounds), parentMenu(aParent), menu(aMenu) {
    // Needed to receive cmCommandSetChanged, on which handleEvent() refreshes the disabled flags.
    eventMask |= evBroadcast;
}

// Leaves menu null; execute() then returns 0 at once and handleEvent() ignores events.
TMenuView::TMenuView(const TRect& bounds) : TView(bounds) {
    eventMask |= evBroadcast;
}

// Wraps from the last item to the first. current must not be null, which trackKey() checks
// beforehand.
void TMenuView::nextItem() {
    current = current->next ? current->next : menu->items;
}

// The list is singly linked, so the predecessor is found by a walk from the head. With items A, B,
// C: at B the walk stops at A; at A the target is null, so it stops at C, which gives the
// wraparound.
void TMenuView::prevItem() {
    TMenuItem* p = current == menu->items ? nullptr : current;
    TMenuItem* q = menu->items;
    while (q->next != p)
        q = q->next;
    current = q;
}

// Moves at least one step and passes over separators. Comparing with the start ends the loop when
// no item has a name.
void TMenuView::trackKey(bool findNext) {
    if (!current) return;
    TMenuItem* start = current;
    do {
        if (findNext)
            nextItem();
        else
            prevItem();
    } while (!current->name && current != start);
}

// True when the mouse is on the bar title that opened this box. A parent of height 1 is taken to
// be the bar, so for a box opened from another box this is false.
bool TMenuView::mouseInOwner(TEvent& e) {
    if (!parentMenu || parentMenu->size.y != 1 || !parentMenu->current) return false;
    TPoint mouse = parentMenu->makeLocal(e.mouse.where);
    return parentMenu->getItemRect(parentMenu->current).contains(mouse);
}

// Looks at the ancestors, not at this view itself.
bool TMenuView::mouseInMenus(TEvent& e) {
    TMenuView* p = parentMenu;
    while (p && !p->mouseInView(e.mouse.where))
        p = p->parentMenu;
    return p != nullptr;
}

// Leaves current null when no item is under the mouse. mouseActive is set but not reset here, so
// it remembers that the mouse has been on an item at some time during this execute().
void TMenuView::trackMouse(TEvent& e, bool& mouseActive) {
    TPoint mouse = makeLocal(e.mouse.where);
    for (current = menu->items; current; current = current->next) {
        if (getItemRect(current).contains(mouse)) {
            mouseActive = true;
            return;
        }
    }
}

TMenuView* TMenuView::topMenu() {
    TMenuView* p = this;
    while (p->parentMenu)
        p = p->parentMenu;
    return p;
}

ushort TMenuView::execute() {
    if (!menu) return 0;
    Run run;
    TEvent e;
    // Starts at the remembered item, which may be null for an empty menu.
    current = menu->deflt;
    TMenuItem* itemShown = current;
    drawView();  // the default item shows highlighted before the first event
    do {
        run.action = Run::doNothing;
        getEvent(e);
        switch (e.what) {
            case evMouseDown:
            case evMouseUp:
            case evMouseMove:
                mouseEvent(e, run);
                break;
            case evKeyDown:
                keyEvent(e, run);
                break;
            case evCommand:
                commandEvent(e, run);
                break;
        }
        // Must come before choose(), so the new highlight is on screen when a submenu opens over
        // it.
        if (itemShown != current) {
            itemShown = current;
            drawView();
        }
        choose(e, run);
    } while (run.action != Run::doReturn);
    // Hands an unconsumed event to the parent. Right arrow in a box closes it, the bar then reads
    // the same key, moves to the next title and, with autoSelect on, opens that box. The root puts
    // back only commands, for the program to handle.
    if (e.what != evNothing && (parentMenu || e.what == evCommand)) putEvent(e);
    // Remembers the last item for the next opening, then clears current so the view is redrawn
    // without a highlight.
    if (current) {
        menu->deflt = current;
        current = nullptr;
        drawView();
    }
    return run.result;
}

void TMenuView::mouseEvent(TEvent& e, Run& run) {
    switch (e.what) {
        case evMouseDown:
            if (mouseInView(e.mouse.where) || mouseInOwner(e)) {
                trackMouse(e, run.mouseActive);
                // Pressing on the bar makes titles open as soon as they become current.
                if (size.y == 1) run.autoSelect = true;
            } else {
                run.action = Run::doReturn;
            }
            break;
        case evMouseUp:
            trackMouse(e, run.mouseActive);
            // Releasing on the title that opened this box keeps the box open, on its default item.
            if (mouseInOwner(e)) {
                current = menu->deflt;
            } else if (current && current->name) {
                run.action = Run::doSelect;
            } else if (run.mouseActive) {
                // The mouse was on an item before but is now released off any named one, so the
                // menu is dismissed.
                run.action = Run::doReturn;
            } else {
                // The mouse has not touched an item yet, so the menu stays open and gets a
                // highlight for keyboard use.
                current = menu->deflt ? menu->deflt : menu->items;
                run.action = Run::doNothing;
            }
            break;
        case evMouseMove:
            if (e.mouse.buttons) {
                trackMouse(e, run.mouseActive);
                // Dragging out of this menu onto an ancestor closes it, and the ancestor then
                // tracks the same event. Dragging outside all menus leaves it open with nothing
                // current.
                if (!(mouseInView(e.mouse.where) || mouseInOwner(e)) && mouseInMenus(e))
                    run.action = Run::doReturn;
            }
            break;
    }
}

void TMenuView::keyEvent(TEvent& e, Run& run) {
    const ushort key = ctrlToArrow(e.keyDown.keyCode);
    switch (key) {
        case kbUp:
        case kbDown:
            // In a box these keys move the highlight. On the bar Down opens the current title
            // through autoSelect, and Up does nothing.
            if (size.y != 1)
                trackKey(key == kbDown);
            else if (key == kbDown)
                run.autoSelect = true;
            break;
        case kbLeft:
        case kbRight:
            // The root moves sideways itself. A box closes, and the key passes up level by level
            // until the root acts on it.
            if (!parentMenu)
                trackKey(key == kbRight);
            else
                run.action = Run::doReturn;
            break;
        case kbHome:
        case kbEnd:
            if (size.y != 1) {
                current = menu->items;
                // One step back from the first item wraps to the last named one.
                if (key == kbEnd) trackKey(false);
            }
            break;
        case kbEnter:
            // autoSelect stays on after the box closes, so later Left and Right keep opening
            // neighbouring titles.
            if (size.y == 1) run.autoSelect = true;
            run.action = Run::doSelect;
            break;
        case kbEsc:
            run.action = Run::doReturn;
            // In a box hanging from the bar the Esc is kept, so the bar reads it as well and both
            // close. With a box as parent it is cleared, and one level closes.
            if (!parentMenu || parentMenu->size.y != 1) clearEvent(e);
            break;
        default:
            letterKey(e, run);
    }
}

// A letter of this menu's items, an Alt letter for the bar, or a shortcut
// anywhere in the tree.
void TMenuView::letterKey(TEvent& e, Run& run) {
    TMenuView* target = this;
    char ch = getAltChar(e.keyDown.keyCode);
    // The second test covers titles reached by their own key code, for which getAltChar() gives no
    // letter.
    const bool alt = ch != 0 || topMenu()->findAltItem(e.keyDown.keyCode);
    TMenuItem* p;
    if (alt) {
        target = topMenu();
        p = target->findAltItem(e.keyDown.keyCode);
    } else {
        ch = char(e.keyDown.charScan.charCode);
        p = findItem(ch);
    }
    if (!p) {
        // With no matching letter, the key is looked up as a shortcut from the root. The result
        // makes choose() end this level, and each parent ends likewise when it receives the
        // command.
        p = topMenu()->hotKey(e.keyDown.keyCode);
        if (p && commandEnabled(p->command)) {
            run.result = p->command;
            run.action = Run::doReturn;
        }
    } else if (target == this) {
        if (size.y == 1) run.autoSelect = true;
        run.action = Run::doSelect;
        current = p;
    } else if (parentMenu != target || parentMenu->current != p) {
        run.action = Run::doReturn;
    }
}

void TMenuView::commandEvent(const TEvent& e, Run& run) {
    // Collapses open boxes back to the root, which stays active with automatic opening switched
    // off. Any other command ends every level.
    if (e.message.command == cmMenu) {
        run.autoSelect = false;
        if (parentMenu) run.action = Run::doReturn;
    } else {
        run.action = Run::doReturn;
    }
}

// After an event: open the current submenu or take the current command.
void TMenuView::choose(TEvent& e, Run& run) {
    if ((run.action == Run::doSelect || (run.action == Run::doNothing && run.autoSelect)) &&
        current && current->name) {
        if (current->command == 0) {
            if (current->subMenu) {
                // The submenu's loop reads this same mouse event first, so a press or drag carries
                // on into it without a break.
                if (e.what & (evMouseDown | evMouseMove)) putEvent(e);
                // Converts the item's rectangle to owner coordinates and places the box on the row
                // below, with the owner's far corner as the limit. For a bar at (0,0), a first
                // title in columns 1 to 6 gives (1,1), and the decrement moves the box to column
                // 0.
                TRect r = getItemRect(current);
                r.a.x += origin.x;
                r.a.y = r.b.y + origin.y;
                r.b = owner->size;
                if (size.y == 1) --r.a.x;
                TMenuView* target = topMenu()->newSubView(r, current->subMenu, this);
                // Runs the nested execute() to its end. The box can be destroyed right after,
                // because the menu data it showed belongs to the tree.
                run.result = owner->execView(target);
                destroy(target);
            }
        } else if (run.action == Run::doSelect) {
            run.result = current->command;
        }
    }
    // A disabled or zero result is dropped, so it cannot leak into the next pass, and the loop
    // goes on unless a handler asked to return.
    if (run.result && commandEnabled(run.result)) {
        run.action = Run::doReturn;
        clearEvent(e);
    } else {
        run.result = 0;
    }
}

// Compares the letter after the first '~' without regard to case, in code page 866. Separators and
// disabled items are skipped, and the first match wins.
TMenuItem* TMenuView::findItem(char ch) {
    if (!ch || !menu) return nullptr;
    ch = toUpperCp866(ch);
    for (TMenuItem* p = menu->items; p; p = p->next) {
        if (p->name && !p->disabled) {
            const char* c = std::strchr(p->name, '~');
            if (c && c[1] && toUpperCp866(c[1]) == ch) return p;
        }
    }
    return nullptr;
}

TMenuItem* TMenuView::findAltItem(ushort keyCode) {
    if (TMenuItem* p = findItem(getAltChar(keyCode))) return p;
    // A nonzero low byte means the key carries a character, so ordinary typing does not open a
    // submenu by key code.
    if (!menu || keyCode == kbNoKey || (keyCode & 0xFF)) return nullptr;
    for (TMenuItem* p = menu->items; p; p = p->next)
        if (p->name && p->command == 0 && !p->disabled && p->keyCode == keyCode) return p;
    return nullptr;
}

// An empty rectangle contains no point, so mouse tracking finds nothing until a derived class
// supplies its layout.
TRect TMenuView::getItemRect(TMenuItem*) {
    return TRect(0, 0, 0, 0);
}

// Climbs from this menu towards the root until a highlighted, named item has a help context of its
// own; failing that, the view's own helpCtx is used.
ushort TMenuView::getHelpCtx() {
    TMenuView* c = this;
    while (c && (!c->current || c->current->helpCtx == hcNoContext || !c->current->name))
        c = c->parentMenu;
    return c ? c->current->helpCtx : helpCtx;
}

TPalette& TMenuView::getPalette() const {
    // Built on the first call and then shared by all menu views through the returned reference.
    static TPalette palette(cpMenuView, sizeof(cpMenuView) - 1);
    return palette;
}

// Brings the stored disabled flags in line with the command set and reports whether any changed,
// so the caller redraws only when needed. The recursive call runs even when res is already true;
// otherwise later submenus would keep stale flags.
bool TMenuView::updateMenu(TMenu* m) {
    bool res = false;
    if (!m) return false;
    for (TMenuItem* p = m->items; p; p = p->next) {
        if (!p->name) continue;
        if (p->command == 0) {
            if (p->subMenu && updateMenu(p->subMenu)) res = true;
        } else {
            bool enabled = commandEnabled(p->command);
            // Equality means a mismatch, as the two flags have opposite senses.
            if (p->disabled == enabled) {
                p->disabled = !enabled;
                res = true;
            }
        }
    }
    return res;
}

// Puts the triggering event back first, so that execute() reads it as its first event and opens
// the right title. The chosen command is then posted, and a cancelled menu swallows the event.
void TMenuView::do_a_select(TEvent& event) {
    putEvent(event);
    ushort command = owner->execView(this);
    if (command && commandEnabled(command))
        postMessage(event, evCommand, command, nullptr);
    else
        clearEvent(event);
}

void TMenuView::handleEvent(TEvent& event) {
    if (!menu) return;
    switch (event.what) {
        case evMouseDown:
            do_a_select(event);
            break;
        case evKeyDown:
            if (findAltItem(event.keyDown.keyCode)) {
                do_a_select(event);
            } else {
                // A shortcut fires its command without opening the menu.
                TMenuItem* p = hotKey(event.keyDown.keyCode);
                if (p && commandEnabled(p->command))
                    postMessage(event, evCommand, p->command, nullptr);
            }
            break;
        case evCommand:
            if (event.message.command == cmMenu) do_a_select(event);
            break;
        case evBroadcast:
            if (event.message.command == cmCommandSetChanged && updateMenu(menu)) drawView();
            break;
    }
}

// Depth-first in item order, so the first enabled item with this key wins if several share it.
TMenuItem* TMenuView::findHotKey(TMenuItem* p, ushort keyCode) {
    for (; p; p = p->next) {
        if (!p->name) continue;
        if (p->command == 0) {
            if (p->subMenu)
                if (TMenuItem* t = findHotKey(p->subMenu->items, keyCode)) return t;
        } else if (!p->disabled && p->keyCode != kbNoKey && p->keyCode == keyCode) {
            return p;
        }
    }
    return nullptr;
}

TMenuItem* TMenuView::hotKey(ushort keyCode) {
    return menu ? findHotKey(menu->items, keyCode) : nullptr;
}

// The caller owns the new box and must destroy it; bounds is the space available, not the final
// size.
TMenuView* TMenuView::newSubView(const TRect& bounds, TMenu* aMenu, TMenuView* aParentMenu) {
    return new TMenuBox(bounds, aMenu, aParentMenu);
}

// ---------------------------------------------------------------- TMenuBar

TMenuBar::TMenuBar(const TRect& bounds, TMenu* aMenu) : TMenuView(bounds, aMenu) {
    growMode = gfGrowHiX;
    // Pre-processing lets the bar see keys before the focused view, which is what makes shortcuts
    // work from anywhere.
    options |= ofPreProcess;
}

TMenuBar::TMenuBar(const TRect& bounds, TSubMenu& aMenu) : TMenuView(bounds, new TMenu(aMenu)) {
    growMode = gfGrowHiX;
    options |= ofPreProcess;
}

TMenuBar::~TMenuBar() {
    // Frees the entire tree. Boxes have no such destructor, so closing one leaves its items
    // intact.
    delete menu;
}

void TMenuBar::draw() {
    // Each value packs two palette entries: the low byte for plain text, the high byte for the
    // part between tildes.
    ushort cNormal = getColor(0x0301), cSelect = getColor(0x0604);
    ushort cNormDisabled = getColor(0x0202), cSelDisabled = getColor(0x0505);
    TDrawBuffer b;
    b.moveChar(0, ' ', cNormal, ushort(std::max(size.x, 0)));
    if (menu) {
        int x = 1;
        for (TMenuItem* p = menu->items; p; p = p->next) {
            if (!p->name) continue;
            int l = cstrlen(p->name);
            if (x + l < size.x) {
                ushort color = p->disabled ? (p == current ? cSelDisabled : cNormDisabled)
                                           : (p == current ? cSelect : cNormal);
                b.moveChar(ushort(x), ' ', color, 1);
                b.moveCStr(ushort(x + 1), p->name, color);
                b.moveChar(ushort(x + l + 1), ' ', color, 1);
            }
            // Advances even when the title did not fit, in step with getItemRect().
            x += l + 2;
        }
    }
    writeBuf(0, 0, size.x, 1, b);
}

// Repeats the walk of draw(): text plus a blank on each side, from column 1. Two titles of 4
// letters take columns 1 to 6 and 7 to 12. A separator gets zero width.
TRect TMenuBar::getItemRect(TMenuItem* item) {
    TRect r(1, 0, 1, 1);
    for (TMenuItem* p = menu ? menu->items : nullptr; p; p = p->next) {
        r.a.x = r.b.x;
        if (p->name) r.b.x += cstrlen(p->name) + 2;
        if (p == item) return r;
    }
    return TRect(0, 0, 0, 0);
}

// ---------------------------------------------------------------- TMenuBox

namespace {
// Rows of five cells, picked by offsets 0, 5, 10 and 15 in draw(): two for the left edge, one
// repeated as fill, two for the right edge.
const char kBoxChars[] = " \xDA\xC4\xBF  \xC0\xC4\xD9  \xB3 \xB3  \xC3\xC4\xB4 ";

// Computes the box size from its items and fits it into bounds. A 4-cell name with a 6-cell param
// needs 4 + 6 + 6 + 2 = 18 columns; the height is one row per item plus two for the frame.
TRect boxRect(const TRect& bounds, TMenu* aMenu) {
    int w = 10, h = 2;
    if (aMenu) {
        for (TMenuItem* p = aMenu->items; p; p = p->next) {
            if (p->name) {
                int l = cstrlen(p->name) + 6;
                if (p->command == 0)
                    l += 3;
                else if (p->param)
                    l += cstrlen(p->param) + 2;
                w = std::max(l, w);
            }
            ++h;
        }
    }
    TRect r = bounds;
    // Without enough room to the right the box slides left against the far edge: from 70 to 80
    // with w = 18 it starts at 62. The vertical case below works the same way.
    if (r.a.x + w < r.b.x)
        r.b.x = r.a.x + w;
    else
        r.a.x = r.b.x - w;
    if (r.a.y + h < r.b.y)
        r.b.y = r.a.y + h;
    else
        r.a.y = r.b.y - h;
    return r;
}
}  // namespace

TMenuBox::TMenuBox(const TRect& bounds, TMenu* aMenu, TMenuView* aParentMenu)
    : TMenuView(boxRect(bounds, aMenu), aMenu, aParentMenu) {
    state |= sfShadow;
    options |= ofPreProcess;
}

void TMenuBox::draw() {
    ushort cNormal = getColor(0x0301), cSelect = getColor(0x0604);
    ushort cNormDisabled = getColor(0x0202), cSelDisabled = getColor(0x0505);
    int w = size.x;
    TDrawBuffer b;
    // Prepares a row in b without writing it. Edges keep the normal colour, so a highlight covers
    // just the middle w - 4 cells.
    auto line = [&](int n, ushort color) {
        b.moveBuf(0, &kBoxChars[n], uchar(cNormal), 2);
        b.moveChar(2, kBoxChars[n + 2], uchar(color), ushort(std::max(w - 4, 0)));
        if (w >= 2) b.moveBuf(ushort(w - 2), &kBoxChars[n + 3], uchar(cNormal), 2);
    };
    int y = 0;
    line(0, cNormal);
    writeBuf(0, y++, w, 1, b);
    if (menu) {
        for (TMenuItem* p = menu->items; p; p = p->next) {
            ushort color = cNormal;
            if (!p->name) {
                line(15, cNormal);
            } else {
                color = p->disabled ? (p == current ? cSelDisabled : cNormDisabled)
                                    : (p == current ? cSelect : cNormal);
                line(10, color);
                b.moveCStr(3, p->name, color);
                if (p->command == 0) {
                    if (w >= 4) b.putChar(ushort(w - 4), '\x10');
                } else if (p->param) {
                    // Right-aligns the param to end before column w - 3: with w = 18 and 6
                    // characters it starts at 9, two blanks after a 4-cell name at column 3.
                    int x = w - 3 - int(std::strlen(p->param));
                    if (x >= 0) b.moveStr(ushort(x), p->param, uchar(color));
                }
            }
            writeBuf(0, y++, w, 1, b);
        }
    }
    line(5, cNormal);
    writeBuf(0, y++, w, 1, b);
}

// Row 0 is the frame, so items count from row 1, separators included. Two edge columns on each
// side do not react to the mouse.
TRect TMenuBox::getItemRect(TMenuItem* item) {
    int y = 1;
    for (TMenuItem* p = menu ? menu->items : nullptr; p; p = p->next, ++y)
        if (p == item) return TRect(2, y, size.x - 2, y + 1);
    return TRect(0, 0, 0, 0);
}
