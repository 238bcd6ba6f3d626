// The key bindings of dkr7test as the menu bar and the status line hold
// them: every definition's range, every item's text (trailing blanks count:
// they set the width of an item and cannot be seen on the screen), key code
// and command, and the menu tree with its key codes, hot-key texts and help
// contexts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/myapp.h"
#include "board/commands.h"
#include "platform/text/cp866.h"

namespace {

// One expected status item. Its text is a std::string so that it compares by content, blanks
// included; the real item holds a char pointer, which goes through text() first.
struct Item {
    std::string text;
    ushort key;
    ushort command;
};

// One expected range of help contexts, both ends included, with its items in list order. The test
// compares by index, so two swapped items fail even if both exist.
struct Def {
    ushort min, max;
    std::vector<Item> items;
};

// The keys shared by the definitions that end at 0xFF01 and 0xFF05. They differ in F3 alone: 12
// items with it, 11 without. F3 goes in third place because the order is compared too.
std::vector<Item> registerKeys(bool withF3) {
    std::vector<Item> v = {{"~F10~ Menu", kbF10, cmMenu}, {"~Alt-X~ Exit", kbAltX, cmQuit}};
    if (withF3) v.push_back({"~F3~ read RINT", kbF3, cmReadRint});
    // An item with an empty text binds its key without showing it: of these nine only F5 can be
    // seen in the status line.
    const std::vector<Item> rest = {
        {"~F5~ reset", kbF5, cmReset}, {"", kbUp, cmKeyUp},     {"", kbDown, cmKeyDown},
        {"", kbRight, cmKeyRight},     {"", kbLeft, cmKeyLeft}, {"", kbEnter, cmOK},
        {"", kbPgUp, cmKeyPgUp},       {"", kbPgDn, cmKeyPgDn}, {"", kbAltN, cmRefresh},
    };
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
}

// Building a std::string from a null pointer is undefined, so null becomes an empty text. Null and
// empty therefore count as equal wherever this is used.
std::string text(const char* s) {
    return s ? s : "";
}

}  // namespace

TEST(Bindings, StatusLineDefinitionsInOrder) {
    // The ranges all start at 0 and overlap. Turbo Vision takes the first definition that holds
    // the help context, so the rising upper ends decide: 0xFF02 lies above the first two and gets
    // the third, and 0xFF04 would fall to the one ending at 0xFF05.
    const std::vector<Def> expected = {
        {0, 0xFF00, {{"~F10~ Menu", kbF10, cmMenu}, {"~Alt-X~ Exit", kbAltX, cmQuit}}},
        {0, 0xFF01, registerKeys(true)},
        {0,
         0xFF02,
         {{"~Enter~ Продолжить  "_cp, kbEnter, cmOK}, {"~Esc~  Отмена  "_cp, kbEsc, cmCancel}}},
        {0, 0xFF03, {{"~Enter~ Продолжить   "_cp, kbEnter, cmOK}}},
        {0, 0xFF05, registerKeys(false)},
        {0, 0xFF06, {{"~Alt-X~ Exit", kbAltX, cmQuit}}},
    };
    // No application object is needed for this static call. It gets the whole screen and has to
    // cut out the last row itself: from 24 up to, but not including, 25.
    TStatusLine* line = TMyApp::initStatusLine(TRect(0, 0, 80, 25));
    EXPECT_EQ(line->getBounds(), TRect(0, 24, 80, 25));
    std::size_t d = 0;
    for (TStatusDef* def = line->defs; def; def = def->next, ++d) {
        // ASSERT, not EXPECT: with a seventh definition the next lines would index past the end of
        // the vector.
        ASSERT_LT(d, expected.size()) << "more definitions than six";
        SCOPED_TRACE(d);
        EXPECT_EQ(def->min, expected[d].min);
        EXPECT_EQ(def->max, expected[d].max);
        std::size_t i = 0;
        for (TStatusItem* item = def->items; item; item = item->next, ++i) {
            ASSERT_LT(i, expected[d].items.size()) << "too many items";
            SCOPED_TRACE(i);
            EXPECT_EQ(text(item->text), expected[d].items[i].text);
            EXPECT_EQ(item->keyCode, expected[d].items[i].key);
            EXPECT_EQ(item->command, expected[d].items[i].command);
        }
        // The check inside the loop catches a surplus item; this one catches a list that stops
        // early.
        EXPECT_EQ(i, expected[d].items.size());
    }
    EXPECT_EQ(d, expected.size());
    TObject::destroy(line);
}

TEST(Bindings, MenuBarSubmenusAndItems) {
    struct MenuItem {
        const char* name;  // nullptr: the separator line
        ushort command, key;
        const char* hotKeyText;
    };
    struct Sub {
        std::string name;
        ushort key;
        std::vector<MenuItem> items;
    };
    // Named first: clang 14 crashes on these literals inside the nested
    // initializer lists of a std::vector.
    constexpr const char* kTests = " ~Т~есты "_cp;
    constexpr const char* kTest = "Тест "_cp;
    constexpr const char* kQuit = "Выход"_cp;
    constexpr const char* kSettings = " ~Н~астройки "_cp;
    constexpr const char* kIrqSettings = "Настройка прерываний"_cp;
    constexpr const char* kTestSettings = "Настройки тестов"_cp;
    constexpr const char* kHelp = " ~П~омощь "_cp;
    constexpr const char* kHotKeys = "Горячие клавиши"_cp;
    constexpr const char* kViewHelp = "Просмотр help.txt"_cp;
    constexpr const char* kAbout = " ~О~ программе "_cp;
    constexpr const char* kVersion = "Версия программы"_cp;
    constexpr const char* kAuthors = "Об авторах"_cp;
    // kbAltN opens the settings menu here, while registerKeys() expects the same key as cmRefresh
    // in the status line. Both bindings exist side by side.
    const std::vector<Sub> expected = {
        {kTests,
         kbAltT,
         {{kTest, cmTest, kbF4, "F4"}, {nullptr, 0, 0, nullptr}, {kQuit, cmQuit, kbAltX, "Alt-X"}}},
        {kSettings,
         kbAltN,
         {{kIrqSettings, cmIrqSettings, kbAltI, ""}, {kTestSettings, cmTestSettings, 0x000B, ""}}},
        {kHelp, kbAltH, {{kHotKeys, cmHotKeys, kbF1, "F1"}, {kViewHelp, cmViewHelp, kbF2, "F2"}}},
        {kAbout, kbAltW, {{kVersion, cmVersion, 0x000B, ""}, {kAuthors, cmAuthors, 0x000B, ""}}},
    };
    TMenuBar* bar = TMyApp::initMenuBar(TRect(0, 0, 80, 25));
    EXPECT_EQ(bar->getBounds(), TRect(0, 0, 80, 1));
    ASSERT_NE(bar->menu, nullptr);
    std::size_t s = 0;
    for (TMenuItem* sub = bar->menu->items; sub; sub = sub->next, ++s) {
        ASSERT_LT(s, expected.size());
        SCOPED_TRACE(s);
        EXPECT_EQ(text(sub->name), expected[s].name);
        EXPECT_EQ(sub->keyCode, expected[s].key);
        // A name together with command 0 is how Turbo Vision marks an item that opens a submenu.
        EXPECT_EQ(sub->command, 0);
        EXPECT_EQ(sub->helpCtx, hcNoContext);
        ASSERT_NE(sub->subMenu, nullptr);
        std::size_t i = 0;
        for (TMenuItem* item = sub->subMenu->items; item; item = item->next, ++i) {
            ASSERT_LT(i, expected[s].items.size());
            SCOPED_TRACE(i);
            const MenuItem& e = expected[s].items[i];
            // A separator is known by its null name alone; its other fields are not compared. The
            // continue still runs the loop's step, so item and i stay together.
            if (!e.name) {
                EXPECT_EQ(item->name, nullptr) << "a separator line";
                continue;
            }
            EXPECT_EQ(text(item->name), e.name);
            EXPECT_EQ(item->command, e.command);
            EXPECT_EQ(item->keyCode, e.key);
            EXPECT_EQ(item->helpCtx, hcNoContext);
            // An expected "" accepts a missing hot-key text as well as an empty one.
            EXPECT_EQ(text(item->param), e.hotKeyText);
        }
        EXPECT_EQ(i, expected[s].items.size());
    }
    EXPECT_EQ(s, expected.size());
    // No group has taken the bar over, so the test has to destroy it.
    TObject::destroy(bar);
}
