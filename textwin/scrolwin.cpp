#include "textwin/scrolwin.h"

#include <cstring>

#include "board/defines.h"
#include "textwin/text_rows.h"

namespace {

constexpr short kWindowNumber = 61;
constexpr uchar kHighlight = 0x1C;  // light red on blue, whatever the palette

// A line of the store holds at most 79 characters and its terminator.
void storeLine(int index, const char* s, char m) {
    std::strncpy(strings[index], s ? s : "", kStoreLineBytes - 1);
    strings[index][kStoreLineBytes - 1] = '\0';
    mod[index] = m;
}

LineObserver* gObserver = nullptr;
bool gReplacing = false;  // the store below is ChangeString's

}  // namespace

void setLineObserver(LineObserver* observer) {
    gObserver = observer;
}

ScrollWindow::ScrollWindow(const TRect& bounds, const char* aTitle)
    : ScrollWindow(bounds, aTitle, true) {}

ScrollWindow::ScrollWindow(const TRect& bounds, const char* aTitle, bool testWindow)
    : TWindowInit(&TWindow::initFrame),
      TWindow(bounds, aTitle, kWindowNumber),
      testWindow_(testWindow) {
    makeScroll();
    if (testWindow_) TestFlag = 1;
}

void ScrollWindow::makeScroll() {
    const InteriorParts p = makeInteriorParts(*this);
    insert(new MyScroll(p.bounds, p.hScrollBar, p.vScrollBar));
}

void ScrollWindow::AddString(const char* s, char m) {
    storeLine(count, s, m);
    if (gObserver) gObserver->lineStored(count, strings[count], m, gReplacing);
    if (count < kStoreLines - 1) ++count;
    drawView();
    // The test writes its lines while no event loop runs to show them;
    // where the program's waits show the screen, the next wait does.
    if (!TScreen::flushInWaits) TScreen::flush();
}

void ScrollWindow::ChangeString(const char* s, char m) {
    if (count != 0 && count != kStoreLines - 1) --count;
    gReplacing = true;
    AddString(s, m);
    gReplacing = false;
}

void ScrollWindow::shutDown() {
    if (testWindow_) {
        TestFlag = 0;
        if (SW == this) SW = nullptr;
    }
    TWindow::shutDown();
}

MyScroll::MyScroll(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar)
    : TScroller(bounds, aHScrollBar, aVScrollBar) {
    growMode = gfGrowHiX | gfGrowHiY;
    options |= ofFramed;
    setLimit(kStoreLineBytes, kStoreLines);
}

void MyScroll::draw() {
    // Follow the store: while its last line is below the view, move down one
    // line (scrolling redraws, so this repeats until it is in the bottom row).
    if (delta.y + size.y < count) scrollTo(delta.x, delta.y + 1);

    const uchar normal = mapColor(1);
    for (int r = 0; r < size.y; ++r) {
        const int j = delta.y + r;
        // Rows below the store's 30 lines stay blank in the normal colour.
        const bool stored = j >= 0 && j < kStoreLines;
        const uchar colour = stored && mod[j] != 0 ? kHighlight : normal;
        TDrawBuffer b;
        moveTextRow(b, stored ? strings[j] : nullptr, delta.x, size.x, colour);
        writeLine(0, r, size.x, 1, b);
    }
}
