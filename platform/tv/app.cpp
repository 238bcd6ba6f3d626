#include "platform/tv/app.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

// ----------------------------------------------------------------- TScreen

TDisplay* TScreen::display = nullptr;
int TScreen::screenWidth = 80;
int TScreen::screenHeight = 25;
std::vector<TScreenCell> TScreen::screenBuffer(80 * 25);
bool TScreen::dirty = true;
bool TScreen::flushInWaits = false;
int TScreen::cursorX = 0, TScreen::cursorY = 0;
bool TScreen::cursorVisible = false, TScreen::cursorBlock = false;
int TScreen::doubleDelayMs = 8 * 55;
int TScreen::repeatDelayMs = 8 * 55;
int TScreen::repeatTickMs = 55;
int TScreen::minWidth = 0;
int TScreen::minHeight = 0;

namespace {
std::string englishSizeNotice(int cols, int rows, int needCols, int needRows) {
    return "Screen " + std::to_string(cols) + "x" + std::to_string(rows) +
           " too small: " + std::to_string(needCols) + "x" + std::to_string(needRows) + " needed";
}

struct SentCursor {
    int x = -1, y = -1;
    bool visible = false, block = false, valid = false;
} sentCursor;
}  // namespace

std::string (*TScreen::sizeNotice)(int, int, int, int) = englishSizeNotice;

void TScreen::setDisplay(TDisplay* d) {
    display = d;
    sentCursor.valid = false;
    if (d) resize(d->columns(), d->rows());
}

void TScreen::resize(int cols, int rows) {
    screenWidth = std::clamp(std::max(cols, minWidth), 1, 4096);
    screenHeight = std::clamp(std::max(rows, minHeight), 1, 4096);
    screenBuffer.assign(std::size_t(screenWidth) * std::size_t(screenHeight), TScreenCell{});
    dirty = true;
}

TScreenCell* TScreen::cell(int x, int y) {
    if (x < 0 || y < 0 || x >= screenWidth || y >= screenHeight) return nullptr;
    return &screenBuffer[std::size_t(y) * std::size_t(screenWidth) + std::size_t(x)];
}

void TScreen::setCursor(int x, int y, bool visible, bool block) {
    cursorX = x, cursorY = y, cursorVisible = visible, cursorBlock = block;
}

void TScreen::setMinimumSize(int cols, int rows) {
    minWidth = std::max(cols, 0);
    minHeight = std::max(rows, 0);
    if (display)
        resize(display->columns(), display->rows());
    else
        resize(screenWidth, screenHeight);
}

// The screen follows the display down to the minimum (each flush sees to
// it), so only a display below the minimum is smaller than the screen.
bool TScreen::displayTooSmall() {
    return display && (display->columns() < minWidth || display->rows() < minHeight);
}

namespace {

// What a display too small for the screen shows: one line, centred.
std::vector<TScreenCell> sizeNoticeCells(int cols, int rows) {
    std::vector<TScreenCell> cells(std::size_t(cols) * std::size_t(rows), TScreenCell{});
    const std::string text = TScreen::sizeNotice(cols, rows, TScreen::minWidth, TScreen::minHeight);
    const int n = std::min(int(text.size()), cols);
    const int x = (cols - n) / 2, y = (rows - 1) / 2;
    for (int i = 0; i < n; ++i)
        cells[std::size_t(y) * std::size_t(cols) + std::size_t(x + i)].ch = std::uint8_t(text[i]);
    return cells;
}

}  // namespace

void TScreen::flush() {
    if (TProgram::application) {
        TProgram::application->handleResize();
        TProgram::application->resetCursor();
    }
    if (!display) {
        dirty = false;
        return;
    }
    const bool small = displayTooSmall();
    // The cursor first: a terminal shows it with the cells, in one write.
    const bool visible = cursorVisible && !small;
    const bool moved = !sentCursor.valid || sentCursor.x != cursorX || sentCursor.y != cursorY ||
                       sentCursor.visible != visible || sentCursor.block != cursorBlock;
    if (moved) {
        display->setCursor(cursorX, cursorY, visible, cursorBlock);
        sentCursor = {cursorX, cursorY, visible, cursorBlock, true};
    }
    if (dirty || moved) {
        if (small) {
            const int cols = std::max(display->columns(), 1), rows = std::max(display->rows(), 1);
            display->flush(sizeNoticeCells(cols, rows).data(), cols, rows);
        } else {
            display->flush(screenBuffer.data(), screenWidth, screenHeight);
        }
        dirty = false;
    }
}

// ------------------------------------------------------------- TBackground

TBackground::TBackground(const TRect& bounds, char aPattern) : TView(bounds), pattern(aPattern) {
    growMode = gfGrowHiX | gfGrowHiY;
}

void TBackground::draw() {
    TDrawBuffer b;
    b.moveChar(0, pattern, getColor(1), ushort(std::max(size.x, 0)));
    writeLine(0, 0, size.x, size.y, b);
}

TPalette& TBackground::getPalette() const {
    static TPalette palette(cpBackground, sizeof(cpBackground) - 1);
    return palette;
}

// ---------------------------------------------------------------- TDeskTop

TDeskInit::TDeskInit(TBackground* (*cBackground)(TRect)) : createBackground(cBackground) {}
TDeskInit::TDeskInit() : createBackground(&TDeskTop::initBackground) {}

const char TDeskTop::defaultBkgrnd = '\xB0';

TDeskTop::TDeskTop(const TRect& bounds) : TDeskInit(&TDeskTop::initBackground), TGroup(bounds) {
    growMode = gfGrowHiX | gfGrowHiY;
    if (createBackground && (background = createBackground(getExtent())) != nullptr)
        insert(background);
}

TBackground* TDeskTop::initBackground(TRect r) {
    return new TBackground(r, defaultBkgrnd);
}

void TDeskTop::shutDown() {
    background = nullptr;
    TGroup::shutDown();
}

void TDeskTop::handleEvent(TEvent& event) {
    TGroup::handleEvent(event);
    if (event.what != evCommand) return;
    switch (event.message.command) {
        case cmNext:
            selectNext(false);
            clearEvent(event);
            break;
        case cmPrev:
            if (current && background) current->putInFrontOf(background);
            clearEvent(event);
            break;
    }
}

namespace {
// The visible tileable windows, front to back.
std::vector<TView*> tileableViews(TGroup& g) {
    std::vector<TView*> wins;
    g.forEach(
        [](TView* p, void* a) {
            if ((p->options & ofTileable) && (p->state & sfVisible))
                static_cast<std::vector<TView*>*>(a)->push_back(p);
        },
        &wins);
    return wins;
}
}  // namespace

void TDeskTop::cascade(const TRect& r) {
    // Tileable windows step down and right from the back one, each one
    // cell further in.
    std::vector<TView*> wins = tileableViews(*this);
    if (wins.empty()) return;
    int n = int(wins.size());
    lock();
    for (int i = 0; i < n; ++i) {
        int k = n - 1 - i;  // front-most gets the largest offset
        TRect nr(r.a.x + k, r.a.y + k, r.b.x, r.b.y);
        if (nr.isEmpty()) {
            tileError();
            break;
        }
        wins[std::size_t(i)]->locate(nr);
    }
    unlock();
}

void TDeskTop::tile(const TRect& r) {
    std::vector<TView*> wins = tileableViews(*this);
    if (wins.empty()) return;
    int n = int(wins.size());
    int cols = 1;
    while (cols * cols < n)
        ++cols;
    int rows = (n + cols - 1) / cols;
    int w = r.b.x - r.a.x, h = r.b.y - r.a.y;
    if (w / cols < 1 || h / rows < 1) {
        tileError();
        return;
    }
    lock();
    for (int i = 0; i < n; ++i) {
        int c = i % cols, rw = i / cols;
        TRect nr(r.a.x + c * w / cols, r.a.y + rw * h / rows, r.a.x + (c + 1) * w / cols,
                 r.a.y + (rw + 1) * h / rows);
        wins[std::size_t(i)]->locate(nr);
    }
    unlock();
}

// ---------------------------------------------------------------- TProgram

extern TView* theTopView;

TProgram* TProgram::application = nullptr;
TStatusLine* TProgram::statusLine = nullptr;
TMenuBar* TProgram::menuBar = nullptr;
TDeskTop* TProgram::deskTop = nullptr;
int TProgram::appPalette = apColor;
TEvent TProgram::pending;

TProgInit::TProgInit(TStatusLine* (*cStatusLine)(TRect), TMenuBar* (*cMenuBar)(TRect),
                     TDeskTop* (*cDeskTop)(TRect))
    : createStatusLine(cStatusLine), createMenuBar(cMenuBar), createDeskTop(cDeskTop) {}

TProgInit::TProgInit()
    : createStatusLine(&TProgram::initStatusLine),
      createMenuBar(&TProgram::initMenuBar),
      createDeskTop(&TProgram::initDeskTop) {}

TProgram::TProgram() : TGroup(TRect(0, 0, TScreen::screenWidth, TScreen::screenHeight)) {
    application = this;
    pending.what = evNothing;
    theTopView = nullptr;
    initScreen();
    state = sfVisible | sfSelected | sfFocused | sfModal | sfExposed;
    options = 0;
    std::fill(TScreen::screenBuffer.begin(), TScreen::screenBuffer.end(), TScreenCell{});
    TScreen::dirty = true;
    if (createDeskTop && (deskTop = createDeskTop(getExtent())) != nullptr) insert(deskTop);
    if (createStatusLine && (statusLine = createStatusLine(getExtent())) != nullptr)
        insert(statusLine);
    if (createMenuBar && (menuBar = createMenuBar(getExtent())) != nullptr) insert(menuBar);
}

TProgram::~TProgram() {
    // The views still inserted are released here, so an application object
    // that simply goes out of scope leaves nothing behind.
    if (last) TProgram::shutDown();
    if (application == this) application = nullptr;
}

bool TProgram::canMoveFocus() {
    return !deskTop || deskTop->valid(cmReleasedFocus);
}

ushort TProgram::executeDialog(TDialog* pD, void* data) {
    ushort c = cmCancel;
    if (validView(pD)) {
        if (data) pD->setData(data);
        c = deskTop ? deskTop->execView(pD) : execView(pD);
        if (c != cmCancel && data) pD->getData(data);
        destroy(pD);
    }
    return c;
}

namespace {
using Clock = std::chrono::steady_clock;

// At most a minute of passes in one wait.
constexpr int kMaxQuietPasses = 60'000 / TScreen::idleWaitMs;

long long msSince(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

bool hasMouse(TView* p, void* s) {
    return p->containsMouse(*static_cast<TEvent*>(s));
}
}  // namespace

bool TProgram::readInput(TEvent& event, int timeoutMs) {
    InputState::Mouse& mouseState = input_.mouse;
    TEvent& heldPress = input_.heldPress;
    TDisplay* d = TScreen::display;
    auto now = Clock::now();
    if (heldPress.what == evMouseDown) {
        // A press that came while its button was still held: its tracking
        // has ended with the release made up for it.
        event = heldPress;
        heldPress.what = evNothing;
    } else {
        // While a button is held, wake in time for the next auto-repeat.
        if (mouseState.held) {
            long long left = msSince(now, mouseState.autoNext);
            if (left <= 0) {
                event.what = evMouseAuto;
                event.mouse.buttons = mouseState.buttons;
                event.mouse.where = mouseState.where;
                event.mouse.doubleClick = false;
                mouseState.autoNext = now + std::chrono::milliseconds(TScreen::repeatTickMs);
                return true;
            }
            timeoutMs = timeoutMs < 0 ? int(left) : int(std::min<long long>(timeoutMs, left));
        }
        if (!d) {
            if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return false;
        }
        if (!d->getEvent(event, timeoutMs)) return false;
        // While the size notice stands in for the views, a key or a press
        // would act on views nobody sees: it does nothing.  (A drag begun
        // before goes on to its release.)
        if ((event.what & (evKeyDown | evMouseDown)) && TScreen::displayTooSmall()) return false;
    }
    now = Clock::now();
    switch (event.what) {
        case evMouseDown: {
            if (mouseState.held) {
                const uchar added = uchar(event.mouse.buttons & ~mouseState.buttons);
                if (added) {
                    // A second button joins the first: one drag goes on
                    // with both, it is no new press.
                    event.what = evMouseMove;
                    event.mouse.buttons = uchar(mouseState.buttons | added);
                    mouseState.buttons = event.mouse.buttons;
                    mouseState.where = event.mouse.where;
                    break;
                }
                // The same button pressed again: its release was lost (the
                // terminal lost the focus, say).  One release ends the
                // tracking first; the press follows.
                heldPress = event;
                event.what = evMouseUp;
                event.mouse.buttons = 0;
                event.mouse.doubleClick = false;
                mouseState.held = false;
                mouseState.where = event.mouse.where;
                break;
            }
            bool dbl = !mouseState.lastWasDouble && event.mouse.buttons == mouseState.buttons &&
                       event.mouse.where == mouseState.downWhere &&
                       msSince(mouseState.downTime, now) < TScreen::doubleDelayMs;
            event.mouse.doubleClick = event.mouse.doubleClick || dbl;
            mouseState.lastWasDouble = event.mouse.doubleClick;
            mouseState.downTime = now;
            mouseState.downWhere = event.mouse.where;
            mouseState.buttons = event.mouse.buttons;
            mouseState.where = event.mouse.where;
            mouseState.held = true;
            mouseState.autoNext = now + std::chrono::milliseconds(TScreen::repeatDelayMs);
            break;
        }
        case evMouseUp:
            mouseState.held = false;
            mouseState.where = event.mouse.where;
            break;
        case evMouseMove:
            mouseState.where = event.mouse.where;
            if (mouseState.held && event.mouse.buttons) mouseState.buttons = event.mouse.buttons;
            break;
    }
    return true;
}

void TProgram::endMouseTracking() {
    if (application) application->input_.mouse.held = false;
}

void (*TProgram::beforeIdleWait)() = nullptr;

// Called with no pass owed (getEvent delivers those first).
bool TProgram::idlePass(TEvent& event) {
    InputState::PassClock& passClock = input_.passes;
    const auto pass = std::chrono::milliseconds(TScreen::idleWaitMs);
    auto now = Clock::now();
    // Time spent handling events is no idle time: the passes count from here.
    if (now - passClock.start > pass) passClock.start = now;
    const int quiet = std::clamp(quietPasses(), 1, kMaxQuietPasses);
    const auto due = passClock.start + quiet * pass;
    const int waitMs = int(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
    if (beforeIdleWait) beforeIdleWait();
    const bool got = readInput(event, std::max(waitMs, 1));
    const long elapsed = long((Clock::now() - passClock.start) / pass);
    if (got) {
        // The passes that went by while waiting are still owed.
        const long passes = std::min<long>(elapsed, quiet - 1);
        passClock.owed = passes;
        passClock.start += passes * pass;
        return true;
    }
    // This call is the first pass; the rest of those waited for follow at
    // once.  A wait cut short (a resize, a signal, a display that does not
    // wait) counts what went by, and at least this pass.
    const long passes = std::clamp<long>(elapsed, 1, quiet);
    passClock.owed = passes - 1;
    passClock.start += passes * pass;
    return false;
}

void TProgram::handleResize() {
    TDisplay* d = TScreen::display;
    if (!d || !d->takeResize()) return;
    TScreen::resize(d->columns(), d->rows());
    TRect r(0, 0, TScreen::screenWidth, TScreen::screenHeight);
    changeBounds(r);
    drawView();
}

void TProgram::getEvent(TEvent& event) {
    InputState::PassClock& passClock = input_.passes;
    if (pending.what != evNothing) {
        event = pending;
        pending.what = evNothing;
    } else if (passClock.owed > 0) {
        // A pass already waited for: no input came meanwhile.
        --passClock.owed;
        idle();
        event.what = evNothing;
    } else {
        TScreen::flush();  // the screen follows a size change first
        // Right after an idle pass there is no need to look for input first:
        // nothing was handled since the wait that found none, and the wait
        // below ends at once on input that came meanwhile.
        if (!passClock.idleLast && readInput(event, 0)) {
            // A key that waited behind the last event binds as it would
            // have typed alone, after an idle pass: the status line follows
            // the focus first (a digit that starts an edit, then Up in the
            // same read, must not move the focus away from the edit).
            if (statusLine && event.what == evKeyDown) statusLine->update();
        } else {
            idle();
            TScreen::flush();
            if (!idlePass(event)) event.what = evNothing;
        }
    }
    passClock.idleLast = event.what == evNothing;
    // While a drag is tracked its loop sees the input as it is: a key ends
    // the drag (and is handled afterwards), and a press on the status line
    // is part of the drag, never a second tracking loop inside the first.
    if (statusLine && mouseTracking == 0) {
        if (event.what == evKeyDown ||
            (event.what == evMouseDown &&
             firstThat(hasMouse, &event) == static_cast<TView*>(statusLine)))
            statusLine->handleEvent(event);
    }
}

TPalette& TProgram::getPalette() const {
    static TPalette set[3] = {cpAppColor, cpAppBlackWhite, cpAppMonochrome};
    static_assert(apColor == 0 && apBlackWhite == 1 && apMonochrome == 2);
    return choosePalette(set, appPalette, apColor);
}

void TProgram::handleEvent(TEvent& event) {
    if (event.what == evKeyDown) {
        char c = getAltChar(event.keyDown.keyCode);
        if (c >= '1' && c <= '9' && deskTop) {
            TEvent e;
            e.what = evBroadcast;
            e.message.command = cmSelectWindowNum;
            e.message.infoLong = 0;
            e.message.infoInt = short(c - '0');
            deskTop->handleEvent(e);
            if (e.what == evNothing) clearEvent(event);
        }
    }
    TGroup::handleEvent(event);
    if (event.what == evCommand && event.message.command == cmQuit) {
        endModal(cmQuit);
        clearEvent(event);
    }
}

void TProgram::idle() {
    if (statusLine) statusLine->update();
    if (commandSetChanged) {
        message(this, evBroadcast, cmCommandSetChanged, nullptr);
        commandSetChanged = false;
    }
}

void TProgram::initScreen() {
    shadowSize = {2, 1};
    showMarkers = false;
    appPalette = apColor;
}

void TProgram::putEvent(TEvent& event) {
    pending = event;
}

void TProgram::run() {
    execute();
}

TWindow* TProgram::insertWindow(TWindow* w) {
    if (validView(w)) {
        if (canMoveFocus() && deskTop) {
            deskTop->insert(w);
            return w;
        }
        destroy(w);
    }
    return nullptr;
}

void TProgram::setScreenMode(ushort) {
    initScreen();
    drawView();
}

TView* TProgram::validView(TView* p) {
    if (!p) return nullptr;
    if (!p->valid(cmValid)) {
        destroy(p);
        return nullptr;
    }
    return p;
}

void TProgram::shutDown() {
    statusLine = nullptr;
    menuBar = nullptr;
    deskTop = nullptr;
    TGroup::shutDown();
}

TStatusLine* TProgram::initStatusLine(TRect r) {
    r.a.y = r.b.y - 1;
    return new TStatusLine(r, *new TStatusDef(0, 0xFFFF) +
                                  *new TStatusItem("~Alt-X~ Exit", kbAltX, cmQuit) +
                                  *new TStatusItem(nullptr, kbF10, cmMenu) +
                                  *new TStatusItem(nullptr, kbAltF3, cmClose) +
                                  *new TStatusItem(nullptr, kbF5, cmZoom) +
                                  *new TStatusItem(nullptr, kbCtrlF5, cmResize));
}

TMenuBar* TProgram::initMenuBar(TRect r) {
    r.b.y = r.a.y + 1;
    return new TMenuBar(r, new TMenu());
}

TDeskTop* TProgram::initDeskTop(TRect r) {
    ++r.a.y;
    --r.b.y;
    return new TDeskTop(r);
}

// ------------------------------------------------------------ TApplication

TApplication::TApplication()
    : TProgInit(&TApplication::initStatusLine, &TApplication::initMenuBar,
                &TApplication::initDeskTop) {}

TApplication::~TApplication() {}
