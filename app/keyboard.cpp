#include "app/keyboard.h"

#include "platform/tv/app.h"

// A key typed while the size notice stands in for the screen does nothing
// here either: it would stop a test, or end a wait, unseen.
void DisplayKeyboard::dropUnseen() {
    while (display_.keyPending() && TScreen::displayTooSmall()) {
        TEvent e;
        if (!display_.getEvent(e, 0)) break;
    }
}

bool DisplayKeyboard::kbhit() {
    if (scanPending_ >= 0) return true;
    dropUnseen();
    // A mouse press is no key; it stays queued for the application.
    return display_.keyPending();
}

int DisplayKeyboard::getch() {
    if (scanPending_ >= 0) {
        const int scan = scanPending_;
        scanPending_ = -1;
        return scan;
    }
    for (;;) {
        TEvent e;
        if (!display_.getEvent(e, 100) || e.what != evKeyDown) continue;
        if (TScreen::displayTooSmall()) continue;
        if (e.keyDown.charScan.charCode != 0) return e.keyDown.charScan.charCode;
        scanPending_ = e.keyDown.charScan.scanCode;
        return 0;
    }
}
