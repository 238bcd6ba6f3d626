// A small application on an 80x25 memory display, and helpers to drive it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/tv/backend/memory_display.h"
#include "platform/tv/tv.h"

// An in-memory application for tests to drive without a terminal. The fixture resets the static
// command set, attaches the display, then builds an application with a menu bar, desktop and
// status line. Tests queue input on the display and call pump(), which runs it through getEvent
// and handleEvent and flushes the screen. They then check views, screen rows or the commands the
// application recorded.
constexpr ushort cmTestA = 200, cmTestB = 201, cmTestBig = 1000;

class TestApp : public TApplication {
  public:
    // TProgInit is a virtual base, so this most derived class has to initialize it.
    TestApp()
        : TProgInit(&TestApp::initStatusLine, &TestApp::initMenuBar, &TApplication::initDeskTop) {}

    static TStatusLine* initStatusLine(TRect r) {
        r.a.y = r.b.y - 1;
        // Both ranges start at 0 and the first match wins, so the Enter and Esc set shows only for
        // help contexts 0xFF01 and 0xFF02.
        return new TStatusLine(
            r, *new TStatusDef(0, 0xFF00) + *new TStatusItem("~F10~ Menu", kbF10, cmMenu) +
                   *new TStatusItem("~Alt-X~ Exit", kbAltX, cmQuit) +
                   *new TStatusItem("~F2~ A", kbF2, cmTestA) + *new TStatusItem("", kbF6, cmNext) +
                   *new TStatusItem(nullptr, kbF5, cmZoom) +
                   *new TStatusItem(nullptr, kbAltF3, cmClose) +
                   *new TStatusItem(nullptr, kbCtrlF5, cmResize) + *new TStatusDef(0, 0xFF02) +
                   *new TStatusItem("~Enter~ OK", kbEnter, cmOK) +
                   *new TStatusItem("~Esc~ Cancel", kbEsc, cmCancel));
    }
    static TMenuBar* initMenuBar(TRect r) {
        // The bar takes screen row 0, so desktop row 2 is screen row 3, where mouse events must
        // aim.
        r.b.y = r.a.y + 1;
        return new TMenuBar(r, *new TSubMenu("~F~ile", kbAltF) +
                                   *new TMenuItem("~A~ction", cmTestA, kbF3, hcNoContext, "F3") +
                                   newLine() +
                                   *new TMenuItem("E~x~it", cmQuit, kbAltX, hcNoContext, "Alt-X") +
                                   *new TSubMenu("~W~indow", kbAltW) +
                                   *new TMenuItem("~B~ action", cmTestB, kbF4, hcNoContext, "F4") +
                                   *new TMenuItem("~N~ext", cmNext, kbNoKey));
    }

    void handleEvent(TEvent& event) override {
        TApplication::handleEvent(event);
        // The base class has already run, so only commands it left unhandled are recorded.
        if (event.what == evCommand) {
            commands.push_back(event.message.command);
            clearEvent(event);
        }
    }
    std::vector<ushort> commands;  // commands that reached the application
};

class TvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TCommandSet all;
        for (int i = 0; i < 256; ++i)
            all.enableCmd(i);
        // Window commands start disabled; selecting a window enables those its flags allow.
        all.disableCmd(cmZoom);
        all.disableCmd(cmClose);
        all.disableCmd(cmResize);
        all.disableCmd(cmNext);
        all.disableCmd(cmPrev);
        TView::curCommandSet = all;
        TView::commandSetChanged = false;
        TScreen::doubleDelayMs = 0;
        display.starveLimit = 2000;
        TScreen::setDisplay(&display);
        app = std::make_unique<TestApp>();
        pump();
    }
    void TearDown() override {
        app->shutDown();
        app.reset();
        // The screen must not keep a pointer to a display that dies with the fixture.
        TScreen::setDisplay(nullptr);
    }
    // Runs the application loop until the script is used up, then one idle
    // pass, and shows the screen.
    void pump() {
        for (int guard = 0; guard < 10000; ++guard) {
            TEvent e;
            app->getEvent(e);
            app->handleEvent(e);
            // Handling an event may post another through putEvent, so an empty display queue alone
            // does not end the loop.
            if (!display.pendingEvents() && TProgram::pending.what == evNothing) break;
        }
        TEvent e;
        app->getEvent(e);
        app->handleEvent(e);
        TScreen::flush();
    }
    void key(ushort k, ushort shift = 0) {
        display.pushKey(k, shift);
        pump();
    }
    std::string row(int y, int x = 0, int w = -1) { return display.rowText(y, x, w); }

    // Declared before app so that it is destroyed after it.
    MemoryDisplay display{80, 25};
    std::unique_ptr<TestApp> app;
};

// A window on the desktop with a title and number.
inline TWindow* newWindow(TRect r, const char* title = "Win", short number = 1) {
    auto* w = new TWindow(r, title, number);
    // The desktop now owns the window; the returned pointer is good only until the window is
    // closed.
    TProgram::deskTop->insert(w);
    return w;
}
