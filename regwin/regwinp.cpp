/*
 * Shows the shared register variables in binary on up to ten lines without reading the board
 * itself, so RDIK and RDIT are no fresher than the last code that stored them.
 */
#include "regwin/regwinp.h"

#include "board/commands.h"
#include "board/defines.h"

RegWindowP::RegWindowP(const TRect& bounds, const char* aTitle)
    : TWindowInit(&TWindow::initFrame), TDialog(bounds, aTitle) {}

RegWindowP::~RegWindowP() {
    if (RW_last == this) RW_last = nullptr;  // the periodic refresh must not reach it
}

void RegWindowP::handleEvent(TEvent& event) {
    TDialog::handleEvent(event);
    if (event.what == evCommand) {
        // A command the base class leaves is not cleared here, cmRefresh included, so another
        // window can still act on it.
        if (event.message.command == cmRefresh) Refresh();
        return;
    }
    // Nothing the window did not use goes further.
    if (event.what != evNothing) clearEvent(event);
}

void RegWindowP::Refresh() {
    struct Row {
        std::uint16_t value;
        int form;  // 0: 16 bits, 1: upper byte, 2: lower byte
    };
    // Row order must match ps: with RMOD at 0xFF00, ps[4] shows 1111.1111 and ps[5] shows
    // 0000.0000.
    const Row rows[10] = {{RDIK, 0}, {RDIT, 0}, {RDOK, 0}, {RDOT, 0}, {RMOD, 1},
                          {RMOD, 2}, {RM, 1},   {RM, 2},   {RINT, 1}, {RINT, 2}};
    for (int i = 0; i < 10; ++i) {
        HexWordLine3* line = ps[i];
        if (!line) continue;
        line->Data = rows[i].value;
        if (rows[i].form == 0) {
            line->HexToStrBin();
            line->showText(line->StrDataBin);
        } else {
            if (rows[i].form == 1)
                line->HexToStrBinT();
            else
                line->HexToStrBinB();
            line->showText(line->StrDataBinRMOD);
        }
    }
}
