/*
 * Holds HotKeysFlag at 1 from construction until shutDown, while the false given to ScrollWindow
 * keeps TestFlag and SW untouched.
 */
#include "textwin/hotkeys.h"

#include "board/defines.h"

HotKeysWindow::HotKeysWindow(const TRect& bounds, const char* aTitle)
    : TWindowInit(&TWindow::initFrame), ScrollWindow(bounds, aTitle, false) {
    HotKeysFlag = 1;
}

void HotKeysWindow::shutDown() {
    HotKeysFlag = 0;
    ScrollWindow::shutDown();
}
