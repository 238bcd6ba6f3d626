#include "app/keyboard.h"

#include "app/wait_display.h"

bool DisplayKeyboard::kbhit() {
    if (scanPending_ >= 0) return true;
    // The program's own display can tell a key from a mouse press.
    if (auto* w = dynamic_cast<WaitDisplay*>(&display_)) return w->keyPending();
    return display_.inputPending();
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
        if (e.keyDown.charScan.charCode != 0) return e.keyDown.charScan.charCode;
        scanPending_ = e.keyDown.charScan.scanCode;
        return 0;
    }
}
