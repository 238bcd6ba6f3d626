// The screen, the desktop and the program: TScreen, TBackground, TDeskTop,
// TProgInit, TProgram, TApplication.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/tv/dialogs.h"
#include "platform/tv/menus.h"
#include "platform/tv/views.h"

// The screen of cells the views draw into, and the display that shows it.
// Install the display before the application is constructed:
//     TScreen::setDisplay(&display);   // or TProgram::setDisplay
// Without a display the screen is 80x25 and shows nowhere.
class TScreen {
  public:
    static void setDisplay(TDisplay* d);
    static TDisplay* display;
    // Shows what was drawn since the last flush (cheap when nothing was).
    static void flush();
    // Resizes the cell grid (contents cleared); never below the minimum.
    static void resize(int cols, int rows);
    // The smallest screen the program's views are laid out for (0 x 0: any).
    // A display smaller than that shows a one-line notice of the size
    // needed instead of the views, which keep their places on a grid of the
    // minimum size and show again once the display is large enough.  Set it
    // before the display is installed.
    static void setMinimumSize(int cols, int rows);
    static int minWidth, minHeight;
    // Whether the display is below the minimum size: the notice shows, and
    // keys and mouse presses do nothing (they would act on views unseen).
    static bool displayTooSmall();
    // The notice's text for a display of cols x rows, `needCols` x
    // `needRows` needed, in the screen's character set (the default is
    // English); a program sets its own before the display is installed.
    static std::string (*sizeNotice)(int cols, int rows, int needCols, int needRows);
    static int screenWidth;
    static int screenHeight;
    static std::vector<TScreenCell> screenBuffer;
    static bool dirty;
    // The program's waits show what was drawn (a busy loop that waits now
    // and then need not flush after each drawing itself).
    static bool flushInWaits;
    // Hardware cursor, in screen cells.
    static int cursorX, cursorY;
    static bool cursorVisible, cursorBlock;
    static TScreenCell* cell(int x, int y);
    static void setCursor(int x, int y, bool visible, bool block);
    static void hideCursor() { setCursor(cursorX, cursorY, false, cursorBlock); }

    // How long an idle pass lasts.
    static constexpr int idleWaitMs = 4;
    // Double-click and auto-repeat delays (8 ticks of 55 ms, then one
    // tick); doubleDelayMs 0 turns double-click detection off.
    static int doubleDelayMs;
    static int repeatDelayMs;
    static int repeatTickMs;
};

class TBackground : public TView {
  public:
    TBackground(const TRect& bounds, char aPattern);
    void draw() override;
    TPalette& getPalette() const override;

  protected:
    char pattern;
};

class TDeskInit {
  public:
    TDeskInit(TBackground* (*cBackground)(TRect));
    TDeskInit();

  protected:
    TBackground* (*createBackground)(TRect);
};

class TDeskTop : public TGroup, public virtual TDeskInit {
  public:
    TDeskTop(const TRect& bounds);
    void cascade(const TRect& r);
    void handleEvent(TEvent& event) override;
    static TBackground* initBackground(TRect r);
    void shutDown() override;
    void tile(const TRect& r);
    virtual void tileError() {}

    TBackground* background = nullptr;
    static const char defaultBkgrnd;
};

class TStatusLine;
class TMenuBar;
class TDeskTop;

class TProgInit {
  public:
    TProgInit(TStatusLine* (*cStatusLine)(TRect), TMenuBar* (*cMenuBar)(TRect),
              TDeskTop* (*cDeskTop)(TRect));
    TProgInit();

  protected:
    TStatusLine* (*createStatusLine)(TRect);
    TMenuBar* (*createMenuBar)(TRect);
    TDeskTop* (*createDeskTop)(TRect);
};

class TProgram : public TGroup, public virtual TProgInit {
  public:
    TProgram();
    ~TProgram() override;

    // Same as TScreen::setDisplay; call before construction.
    static void setDisplay(TDisplay* d) { TScreen::setDisplay(d); }
    // Runs before each idle wait (the program's output that must not wait
    // with it, a trace file, say).
    static void (*beforeIdleWait)();

    virtual bool canMoveFocus();
    virtual ushort executeDialog(TDialog* pD, void* data = nullptr);
    void getEvent(TEvent& event) override;
    TPalette& getPalette() const override;
    void handleEvent(TEvent& event) override;
    virtual void idle();
    virtual void initScreen();
    virtual void outOfMemory() {}
    void putEvent(TEvent& event) override;
    virtual void run();
    virtual TWindow* insertWindow(TWindow* w);
    void setScreenMode(ushort mode);
    TView* validView(TView* p);
    void shutDown() override;
    virtual void suspend() {}
    virtual void resume() {}
    // How many idle passes from now on do nothing but go by (1: every pass
    // may have work).  They are waited for in one sleep, which input still
    // ends at once, and delivered together when it is over, so that what
    // counts passes sees the same number per second.
    virtual int quietPasses() { return 1; }
    // A drag ended without its release (a key): the button counts as up.
    static void endMouseTracking();
    // The input's state back to that of a new program (for tests).
    void resetInput() { input_ = InputState{}; }

    static TStatusLine* initStatusLine(TRect r);
    static TMenuBar* initMenuBar(TRect r);
    static TDeskTop* initDeskTop(TRect r);

    static TProgram* application;
    static TStatusLine* statusLine;
    static TMenuBar* menuBar;
    static TDeskTop* deskTop;
    static int appPalette;
    static TEvent pending;

    // The display changed size: the screen and the views follow (also from
    // a flush in the middle of a busy loop).
    void handleResize();

  private:
    using Clock = std::chrono::steady_clock;
    // What the input keeps from one event to the next, held by the program
    // whose input it is: a new program starts clean, and nothing of it
    // outlives the program.
    struct InputState {
        struct Mouse {
            bool held = false;
            bool lastWasDouble = false;
            uchar buttons = 0;
            TPoint where{-1, -1};
            TPoint downWhere{-1, -1};
            Clock::time_point downTime{};
            Clock::time_point autoNext{};
        } mouse;
        // A press held back behind the release made up for a lost one.
        TEvent heldPress;
        // Idle passes are paced by the clock: a pass is idleWaitMs of idle
        // time.  Passes in which the program only counts are waited for in
        // one sleep and then delivered one after another.
        struct PassClock {
            Clock::time_point start{};  // the start of the next pass not yet waited for
            long owed = 0;              // passes waited for, not yet delivered
            bool idleLast = false;      // the last event delivered was an idle pass
        } passes;
    };

    bool readInput(TEvent& event, int timeoutMs);
    bool idlePass(TEvent& event);

    InputState input_;
};

class TApplication : public TProgram {
  public:
    TApplication();
    ~TApplication() override;
};
