// Menus and the status line.
#pragma once

#include "platform/tv/views.h"

class TMenu;
class TSubMenu;

// One entry of a singly linked menu list: a command, a submenu or a separator, told apart by
// command and name. Items are created with new, since ~TMenu deletes them.
class TMenuItem {
  public:
    TMenuItem(const char* aName, ushort aCommand, ushort aKeyCode, ushort aHelpCtx = hcNoContext,
              const char* p = nullptr, TMenuItem* aNext = nullptr);
    TMenuItem(const char* aName, ushort aKeyCode, TMenu* aSubMenu, ushort aHelpCtx = hcNoContext,
              TMenuItem* aNext = nullptr);
    ~TMenuItem();
    void append(TMenuItem* aNext);

    TMenuItem* next;
    const char* name;
    // Zero for submenus and separators, which therefore cannot return a command.
    ushort command;
    // A stored copy of the command's state, taken at construction and refreshed by
    // TMenuView::updateMenu(). It goes stale until the command-change broadcast arrives.
    bool disabled;
    ushort keyCode;
    ushort helpCtx;
    // With command 0 subMenu is valid, otherwise param is; both are owned by the item.
    union {
        const char* param;
        TMenu* subMenu;
    };
};

// Adds no data, so it can be deleted as a plain TMenuItem; the type exists to pick the right
// operator+.
class TSubMenu : public TMenuItem {
  public:
    TSubMenu(const char* aName, ushort aKeyCode, ushort aHelpCtx = hcNoContext);
};

// subMenu + item appends the item to the last submenu; subMenu + subMenu
// chains submenus side by side.
TSubMenu& operator+(TSubMenu& s, TMenuItem& i);
TSubMenu& operator+(TSubMenu& s1, TSubMenu& s2);
// A separator line.
TMenuItem& newLine();

// Owns its items and, through them, the nested menus.
class TMenu {
  public:
    TMenu() : items(nullptr), deflt(nullptr) {}
    TMenu(TMenuItem& itemList) : items(&itemList), deflt(&itemList) {}
    TMenu(TMenuItem& itemList, TMenuItem& TheDefault) : items(&itemList), deflt(&TheDefault) {}
    ~TMenu();
    TMenuItem* items;
    // The item highlighted on opening. It points into items, is not owned separately, and is
    // overwritten by execute() with the last one used.
    TMenuItem* deflt;
};

// Shared behaviour of bar and box. Code here treats a height of 1 as the bar, so a derived view of
// that height gets bar behaviour.
class TMenuView : public TView {
  public:
    TMenuView(const TRect& bounds, TMenu* aMenu, TMenuView* aParent = nullptr);
    TMenuView(const TRect& bounds);
    ushort execute() override;
    TMenuItem* findItem(char ch);
    // The item an Alt key selects: the ~hot~ letter of the key, else a
    // submenu whose own key code is this key (hot letters that are not
    // Latin cannot be reached otherwise).
    TMenuItem* findAltItem(ushort keyCode);
    // Must match what draw() paints, as mouse tracking and submenu placement rely on it.
    virtual TRect getItemRect(TMenuItem* item);
    ushort getHelpCtx() override;
    TPalette& getPalette() const override;
    void handleEvent(TEvent& event) override;
    TMenuItem* hotKey(ushort keyCode);
    TMenuView* newSubView(const TRect& bounds, TMenu* aMenu, TMenuView* aParentMenu);

    // Null at the root; links each open box to the menu that opened it.
    TMenuView* parentMenu = nullptr;
    TMenu* menu = nullptr;
    // The highlighted item, null outside execute() and also while the mouse is on no item.
    TMenuItem* current = nullptr;

  private:
    // What one pass of execute()'s loop decided, and what it keeps.
    struct Run {
        // Reset to doNothing at the start of each pass, unlike the fields below, which last for
        // the whole execute().
        enum Action { doNothing, doSelect, doReturn } action = doNothing;
        // autoSelect opens a submenu as soon as its item becomes current, without a separate
        // selection.
        bool autoSelect = false, mouseActive = false;
        // Zero means that no command has been chosen.
        ushort result = 0;
    };
    void mouseEvent(TEvent& e, Run& run);
    void keyEvent(TEvent& e, Run& run);
    void letterKey(TEvent& e, Run& run);
    void commandEvent(const TEvent& e, Run& run);
    void choose(TEvent& e, Run& run);
    void nextItem();
    void prevItem();
    void trackKey(bool findNext);
    bool mouseInOwner(TEvent& e);
    bool mouseInMenus(TEvent& e);
    void trackMouse(TEvent& e, bool& mouseActive);
    TMenuView* topMenu();
    bool updateMenu(TMenu* menu);
    void do_a_select(TEvent&);
    // Takes the head of a list rather than a menu, so it can call itself on nested items.
    TMenuItem* findHotKey(TMenuItem* p, ushort keyCode);
};

// Owns the menu tree it is given and deletes it.
class TMenuBar : public TMenuView {
  public:
    TMenuBar(const TRect& bounds, TMenu* aMenu);
    TMenuBar(const TRect& bounds, TSubMenu& aMenu);
    ~TMenuBar() override;
    void draw() override;
    TRect getItemRect(TMenuItem* item) override;
};

// Borrows its menu; the tree outlives the box.
class TMenuBox : public TMenuView {
  public:
    TMenuBox(const TRect& bounds, TMenu* aMenu, TMenuView* aParentMenu);
    void draw() override;
    TRect getItemRect(TMenuItem* item) override;

  private:
    void frameLine(TDrawBuffer&, short n);
    void drawLine(TDrawBuffer&);
};

// A null text hides the item, yet its key still triggers the command.
class TStatusItem {
  public:
    TStatusItem(const char* aText, ushort key, ushort cmd, TStatusItem* aNext = nullptr);
    ~TStatusItem();
    TStatusItem* next;
    char* text;
    ushort keyCode;
    ushort command;
};

class TStatusDef {
  public:
    TStatusDef(ushort aMin, ushort aMax, TStatusItem* someItems = nullptr,
               TStatusDef* aNext = nullptr);
    TStatusDef* next;
    // Both ends are inclusive.
    ushort min, max;
    TStatusItem* items;
};

// def + item appends the item to the last definition; def + def appends a
// definition.
TStatusDef& operator+(TStatusDef& s1, TStatusItem& s2);
TStatusDef& operator+(TStatusDef& s1, TStatusDef& s2);

class TStatusLine : public TView {
  public:
    TStatusLine(const TRect& bounds, TStatusDef& aDefs);
    ~TStatusLine() override;
    void draw() override;
    TPalette& getPalette() const override;
    void handleEvent(TEvent& event) override;
    virtual const char* hint(ushort aHelpCtx);
    void update();

    // Points into the list of the definition now in force; null when no definition covers the help
    // context.
    TStatusItem* items = nullptr;
    // The owned chain of definitions, freed together with their items.
    TStatusDef* defs;

  private:
    void drawSelect(TStatusItem* selected);
    void findItems();
    TStatusItem* itemMouseIsIn(TPoint);
    void disposeItems(TStatusItem* item);
};
