#include "regwin/regwin.h"

#include "board/commands.h"
#include "board/defines.h"
#include "board/dkr7_pci.h"
#include "platform/pci/dkr7.h"

namespace {

// Commands that would leave the register being typed in.  The hot-key list
// and the test window open beside it and take the focus, and with the
// window commands and the mouse off the operator could never get back to
// finish or cancel the edit: their menu hot keys (F1, F4) are refused too.
// The menu bar takes no key meanwhile: no Alt letter opens a menu and no
// shortcut runs a command while the line still shows the typed digits;
// every key but Enter and Esc (the status line's) goes to the line.
void setEditCommands(bool enable) {
    TCommandSet s;
    s += cmNext;
    s += cmClose;
    s += cmViewHelp;
    s += cmHotKeys;
    s += cmTest;
    if (enable)
        TView::enableCommands(s);
    else
        TView::disableCommands(s);
    if (TProgram::menuBar) TProgram::menuBar->setState(sfDisabled, !enable);
}

// The value in hexadecimal on the line (drawn only when it changes).
void showHex(HexWordLine* line, std::uint16_t value) {
    line->Data = value;
    line->HexToStr();
    line->showText(line->StrData);
}

}  // namespace

RegWindow::RegWindow(const TRect& bounds, const char* aTitle)
    : TWindowInit(&TWindow::initFrame),
      TDialog(bounds, aTitle),
      Offset{dkr7::kRegK, dkr7::kRegT, dkr7::kRegMode, dkr7::kRegMask} {}

RegWindow::~RegWindow() {
    if (RW_first == this) RW_first = nullptr;  // the periodic refresh must not reach it
}

// The window is never closed by the operator; at program end it goes with
// the desktop, its lines with it.
void RegWindow::shutDown() {
    if (RW_first == this) RW_first = nullptr;
    TDialog::shutDown();
}

int RegWindow::focusedWritable() const {
    for (int i = 0; i < 4; ++i)
        if (pp[i] && current == pp[i]) return i;
    return -1;
}

void RegWindow::handleEvent(TEvent& event) {
    TDialog::handleEvent(event);
    if (event.what != evCommand) return;
    switch (event.message.command) {
        case cmOK:
            if (EditFlag == 1) DoneEdit();
            clearEvent(event);
            break;
        case cmCancel:
            AbortEdit();
            clearEvent(event);
            break;
        case cmKeyUp: {
            const int i = focusedWritable();
            if (i >= 1) pp[i - 1]->focus();
            clearEvent(event);
            break;
        }
        case cmKeyDown: {
            const int i = focusedWritable();
            if (i >= 0 && i <= 2) pp[i + 1]->focus();
            clearEvent(event);
            break;
        }
        case cmEditDone:
            DoneEdit();
            clearEvent(event);
            break;
        case cmReadRint:
            RINT = rin(Device.Base);  // the read clears the board's flags
            if (pi) showHex(pi, RINT);
            clearEvent(event);
            break;
        case cmRefresh:
            Refresh();
            break;
        case cmEditStart:
            StartEdit();
            break;
        default:
            break;
    }
}

void RegWindow::StartEdit() {
    const int i = focusedWritable();
    if (i < 0) return;
    EditFlag = 1;
    helpCtx = hcChoice;
    HexWordLine2* line = pp[i];
    line->showCursor();
    line->getData(OldHexData);
    char empty[sizeof OldHexData] = {};
    line->setData(empty);
    setEditCommands(false);
}

void RegWindow::AbortEdit() {
    if (EditFlag == 0) return;
    EditFlag = 0;
    helpCtx = hcRegActive;
    const int i = focusedWritable();
    if (i >= 0) {
        HexWordLine2* line = pp[i];
        line->hideCursor();
        line->setData(OldHexData);
        line->focus();
    }
    setEditCommands(true);
}

void RegWindow::DoneEdit() {
    EditFlag = 0;
    helpCtx = hcRegActive;
    const int i = focusedWritable();
    if (i >= 0) {
        HexWordLine2* line = pp[i];
        if (i == 3 && Device.IrqMode == 1) {
            // Interrupts off: the mask register is never written from here.
            line->hideCursor();
            showHex(line, 0);
            RM = 0;
        } else {
            line->hideCursor();
            line->takeText();
            line->StrToHex();
            line->focus();
            line->setData(line->StrData);
            void (*const write[4])(std::uint16_t, std::uint16_t) = {wdk, wdt, wdd, wdm};
            write[i](Device.Base, line->Data);
            std::uint16_t* const shadows[4] = {&RDOK, &RDOT, &RMOD, &RM};
            *shadows[i] = line->Data;
        }
    }
    setEditCommands(true);
}

void RegWindow::Refresh() {
    if (ps[0]) {
        RDIK = rdk(Device.Base);
        showHex(ps[0], RDIK);
    }
    if (ps[1]) {
        RDIT = rdt(Device.Base);
        showHex(ps[1], RDIT);
    }
    if (pi) showHex(pi, RINT);  // never read here: a read would clear the flags
    const std::uint16_t shadows[4] = {RDOK, RDOT, RMOD, RM};
    for (int i = 0; i < 4; ++i)
        if (pp[i]) showHex(pp[i], shadows[i]);
}
