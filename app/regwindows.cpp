// The two register windows, built once at start-up.  The label columns line
// up with the characters of the register texts below them.
#include <iterator>
#include <new>

#include "app/myapp.h"
#include "board/commands.h"
#include "board/defines.h"
#include "platform/text/cp866.h"
#include "regwin/regwin.h"
#include "regwin/regwinp.h"

namespace {

// The rectangle is relative to the window the text goes into, and its right and bottom edges are
// exclusive: "data 15" has seven characters and spans columns 1 to 7 of TRect(1, 1, 8, 2).
struct Text {
    TRect r;
    const char* s;
};

// n must be the element count of the array, since nothing here marks its end; each text becomes a
// view of its own, owned by g.
void insertTexts(TGroup* g, const Text* texts, int n) {
    for (int i = 0; i < n; ++i)
        g->insert(new TStaticText(texts[i].r, texts[i].s));
}

const Text kPassiveTexts[] = {
    {TRect(1, 1, 8, 2), "data 15"}, {TRect(25, 1, 26, 2), "0"},     {TRect(47, 1, 48, 2), "0"},
    {TRect(28, 1, 30, 2), "15"},    {TRect(1, 2, 6, 3), "RDOK:"},   {TRect(1, 3, 6, 4), "RDIK:"},
    {TRect(50, 2, 55, 3), ":RDOT"}, {TRect(50, 3, 55, 4), ":RDIT"}, {TRect(1, 5, 6, 6), "RMOD:"},
    {TRect(1, 6, 6, 7), "RM  :"},   {TRect(1, 7, 6, 8), "RINT:"},   {TRect(1, 4, 8, 5), "data "},
    {TRect(25, 4, 26, 5), "8"},     {TRect(16, 4, 19, 5), "15"},    {TRect(47, 4, 48, 5), "0"},
    {TRect(39, 4, 41, 5), "7"},
};

// Rows 1, 3, 6 and 7 carry "write"; NewRegWindow puts its HexWordLine2 lines on exactly these
// rows.
const Text kActiveTexts[] = {
    {TRect(4, 1, 9, 2), "RDOK:"},   {TRect(4, 2, 9, 3), "RDIK:"},
    {TRect(4, 3, 9, 4), "RDOT:"},   {TRect(4, 4, 9, 5), "RDIT:"},
    {TRect(4, 6, 9, 7), "RMOD:"},   {TRect(4, 7, 9, 8), "RM  :"},
    {TRect(4, 9, 9, 10), "RINT:"},  {TRect(18, 1, 26, 2), "write"},
    {TRect(18, 2, 26, 3), "     "}, {TRect(18, 3, 26, 4), "write"},
    {TRect(18, 4, 26, 5), "     "}, {TRect(18, 6, 26, 7), "write"},
    {TRect(18, 7, 26, 8), "write"}, {TRect(18, 9, 26, 10), "read F3"},
};

// Form of a passive line's text: 16 bits, the upper or the lower byte.
enum Form { kWord, kHigh, kLow };

// Builds a line that shows zero from the start. The converter must run before setData, which takes
// the buffer it filled: StrDataBin for a word, StrDataBinRMOD for either byte.
HexWordLine3* passiveLine(const TRect& r, Form form) {
    HexWordLine3* line = new HexWordLine3(r, form == kWord ? 19 : 10);
    line->Data = 0;
    if (form == kWord) {
        line->HexToStrBin();
        line->setData(line->StrDataBin);
    } else {
        if (form == kHigh)
            line->HexToStrBinT();
        else
            line->HexToStrBinB();
        line->setData(line->StrDataBinRMOD);
    }
    return line;
}

// Returns the concrete type, so that the caller can store the line in a typed slot of the window
// and insert it in one expression.
template <class Line>
Line* activeLine(const TRect& r) {
    Line* line = new Line(r, 4);
    line->Data = 0;
    line->HexToStr();
    line->setData(line->StrData);
    return line;
}

}  // namespace

void TMyApp::NewRegWindow() {
    RegWindow* active = new (std::nothrow) RegWindow(TRect(26, 0, 53, 11), "HEX(active)");
    RegWindowP* passive = new (std::nothrow) RegWindowP(TRect(11, 12, 68, 21), "BIN(passivе)"_cp);

    if (passive) {
        insertTexts(passive, kPassiveTexts, int(std::size(kPassiveTexts)));
        // The position in this table is the index in ps, and it doesn't follow the screen: ps[0]
        // lands on row 3 beside "RDIK:", ps[2] on row 2 beside "RDOK:". From ps[4] on, each
        // register takes two entries, upper byte first, so "RMOD:" is ps[4] and ps[5].
        const struct {
            TRect r;
            Form form;
        } lines[10] = {
            {TRect(6, 3, 30, 4), kWord},  {TRect(28, 3, 50, 4), kWord},
            {TRect(6, 2, 30, 3), kWord},  {TRect(28, 2, 50, 3), kWord},
            {TRect(16, 5, 31, 6), kHigh}, {TRect(38, 5, 51, 6), kLow},
            {TRect(16, 6, 31, 7), kHigh}, {TRect(38, 6, 51, 7), kLow},
            {TRect(16, 7, 31, 8), kHigh}, {TRect(38, 7, 51, 8), kLow},
        };
        for (int i = 0; i < 10; ++i) {
            HexWordLine3* line = passiveLine(lines[i].r, lines[i].form);
            passive->insert(line);
            passive->ps[i] = line;
        }
        passive->flags = wfMove;
    }

    if (active) {
        insertTexts(active, kActiveTexts, int(std::size(kActiveTexts)));
        // Slots pair with labels by row: ps[0] on row 2 is "RDIK:", pp[0] on row 1 is "RDOK:".
        // Insertion order also sets the view order that Turbo Vision walks when focus moves, so
        // reordering these calls can change it.
        active->insert(active->ps[0] = activeLine<HexWordLine3>(TRect(10, 2, 17, 3)));
        active->insert(active->ps[1] = activeLine<HexWordLine3>(TRect(10, 4, 17, 5)));
        active->insert(active->pp[2] = activeLine<HexWordLine2>(TRect(10, 6, 17, 7)));
        active->insert(active->pp[3] = activeLine<HexWordLine2>(TRect(10, 7, 17, 8)));
        active->insert(active->pi = activeLine<HexWordLine3>(TRect(10, 9, 17, 10)));
        active->insert(active->pp[1] = activeLine<HexWordLine2>(TRect(10, 3, 17, 4)));
        active->insert(active->pp[0] = activeLine<HexWordLine2>(TRect(10, 1, 17, 2)));
        active->flags = wfMove;
        // Focus needs a line that already has its owner, so this comes after the inserts.
        active->pp[0]->focus();
    }

    // Either pointer may be null when its allocation failed.
    RW_first = active;
    RW_last = passive;

    if (active) active->helpCtx = hcRegActive;
    if (passive) passive->helpCtx = hcRegPassive;
    // The active window goes in last and so lies above the passive one.
    if (passive) deskTop->insert(passive);
    if (active) deskTop->insert(active);
}
