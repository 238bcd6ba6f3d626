#include "app/keyboard.h"

#include <chrono>
#include <thread>

#include "platform/tv/app.h"

bool DisplayKeyboard::kbhit() {
    if (scanPending_ >= 0 || held_) return true;
    // A mouse press is no key; it stays queued for the application.
    if (!display_.keyPending()) return false;
    if (!TScreen::displayTooSmall()) return true;
    // A key typed while the size notice stands in for the screen does
    // nothing here either: it would stop a test, or end a wait, unseen.
    TEvent e;
    while (display_.keyPending() && display_.getEvent(e, 0)) {
    }
    return false;
}

int DisplayKeyboard::take(const TEvent& e) {
    if (e.keyDown.charScan.charCode != 0) return e.keyDown.charScan.charCode;
    scanPending_ = e.keyDown.charScan.scanCode;
    return 0;
}

int DisplayKeyboard::getch() {
    if (scanPending_ >= 0) {
        const int scan = scanPending_;
        scanPending_ = -1;
        return scan;
    }
    if (held_) {
        held_ = false;
        return take(heldKey_);
    }
    for (;;) {
        TEvent e;
        if (display_.getEvent(e, 100) && e.what == evKeyDown && !TScreen::displayTooSmall())
            return take(e);
    }
}

bool DisplayKeyboard::waitKey(int ms) {
    if (kbhit()) return true;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        TEvent e;
        const Clock::time_point before = Clock::now();
        const bool got = display_.getEvent(e, int(left));
        if (got && e.what == evKeyDown && !TScreen::displayTooSmall()) {
            heldKey_ = e;
            held_ = true;
            return true;
        }
        // The screen follows a size change that woke the wait.
        if (!got) TScreen::flush();
        // A display that cannot wait (its terminal gone) must not make
        // this loop spin.
        if (!got && Clock::now() - before < std::chrono::milliseconds(1))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
