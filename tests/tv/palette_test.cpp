#include <cctype>

#include "tests/tv/tv_fixture.h"

namespace {
// A view with a palette of its own, for chains of custom palettes.
class PaletteView : public TView {
  public:
    PaletteView(const TRect& r, std::string p) : TView(r), pal(p.data(), ushort(p.size())) {}
    TPalette& getPalette() const override { return pal; }
    mutable TPalette pal;
};
}  // namespace

struct ColorCase {
    const char* what;
    int container;  // 0 gray dialog, 1 blue dialog, 2 cyan dialog, 3 blue window, 4 gray window
    int view;       // 0 scroller, 1 input line, 2 static text, 3 radio buttons, 4 frame
    std::vector<int> expected;  // attribute of entries 1..n
};

// Names the case in failure messages (instead of a dump of its bytes).
void PrintTo(const ColorCase& c, std::ostream* os) {
    *os << c.what;
}

class PaletteChain : public TvTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(PaletteChain, MapsThroughOwnersToTheApplication) {
    const ColorCase& c = GetParam();
    TWindow* w;
    if (c.container <= 2) {
        auto* d = new TDialog(TRect(0, 0, 40, 10), "D");
        d->palette = c.container == 0   ? dpGrayDialog
                     : c.container == 1 ? dpBlueDialog
                                        : dpCyanDialog;
        w = d;
    } else {
        w = new TWindow(TRect(0, 0, 40, 10), "W", 0);
        w->palette = c.container == 3 ? wpBlueWindow : wpGrayWindow;
    }
    TView* v = nullptr;
    TRect r(1, 1, 20, 3);
    switch (c.view) {
        case 0:
            v = new TScroller(r, nullptr, nullptr);
            break;
        case 1:
            v = new TInputLine(r, 10);
            break;
        case 2:
            v = new TStaticText(r, "x");
            break;
        case 3:
            v = new TRadioButtons(r, new TSItem("a", nullptr));
            break;
        case 4:
            v = w->frame;
            break;
    }
    if (c.view != 4) w->insert(v);
    TProgram::deskTop->insert(w);
    for (std::size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_EQ(v->getColor(ushort(i + 1)), c.expected[i]) << c.what << " entry " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, PaletteChain,
    ::testing::Values(ColorCase{"scroller in blue window", 3, 0, {0x1E, 0x71}},
                      ColorCase{"scroller in gray window", 4, 0, {0x70, 0x7F}},
                      ColorCase{"input line in gray dialog", 0, 1, {0x1F, 0x1F, 0x2F, 0x1A}},
                      ColorCase{"input line in blue dialog", 1, 1, {0x70, 0x70, 0x2F, 0x7A}},
                      ColorCase{"input line in cyan dialog", 2, 1, {0x1F, 0x1F, 0x2F, 0x1A}},
                      ColorCase{"input line in a window", 3, 1, {0xCF, 0xCF, 0xCF, 0xCF}},
                      ColorCase{"static text in gray dialog", 0, 2, {0x70}},
                      ColorCase{"static text in blue dialog", 1, 2, {0x1E}},
                      ColorCase{
                          "radio buttons in gray dialog", 0, 3, {0x30, 0x3F, 0x3E, 0x3E, 0x38}},
                      ColorCase{"frame of blue window", 3, 4, {0x17, 0x17, 0x1F, 0x1F, 0x1A}},
                      ColorCase{"frame of gray dialog", 0, 4, {0x70, 0x70, 0x7F, 0x7F, 0x7A}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Worked example (c): three-entry palettes of input-line-like views in a
// gray dialog, a zero entry giving the error attribute.
TEST_F(TvTest, ThreeEntryPalettesInAGrayDialog) {
    struct Case {
        std::string pal;
        int e1, e2, e3;
    } cases[] = {{std::string("\x15\x13\x12"), 0x1A, 0x1F, 0x3E},
                 {std::string("\x07\x00\x07", 3), 0x70, 0xCF, 0x70},
                 {std::string("\x07\x07\x07"), 0x70, 0x70, 0x70}};
    auto* d = new TDialog(TRect(0, 0, 40, 10), "D");
    std::vector<PaletteView*> views;
    for (auto& c : cases) {
        views.push_back(new PaletteView(TRect(1, 1, 10, 2), c.pal));
        d->insert(views.back());
    }
    TProgram::deskTop->insert(d);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(views[i]->getColor(0), 0xCF);
        EXPECT_EQ(views[i]->getColor(1), cases[i].e1);
        EXPECT_EQ(views[i]->getColor(2), cases[i].e2);
        EXPECT_EQ(views[i]->getColor(3), cases[i].e3);
        EXPECT_EQ(views[i]->getColor(4), 0xCF);
        // Pairs map both bytes.
        EXPECT_EQ(views[i]->getColor(0x0301), (cases[i].e3 << 8) | cases[i].e1);
    }
}

TEST_F(TvTest, PaletteEdgeRules) {
    // A view inserted nowhere answers its own byte, unmapped.
    PaletteView lone(TRect(0, 0, 1, 1), "\x15\x13");
    EXPECT_EQ(lone.getColor(1), 0x15);
    EXPECT_EQ(lone.getColor(3), 0xCF);
    // Reserved application entries (63, 95, 127) are zero: error attribute.
    auto* d = new TDialog(TRect(0, 0, 40, 10), "D");
    auto* v = new PaletteView(TRect(1, 1, 5, 2), "\x20\x01");
    d->insert(v);
    TProgram::deskTop->insert(d);
    EXPECT_EQ(v->getColor(1), 0xCF);  // dialog entry 32 -> app 63 = 0
    EXPECT_EQ(v->getColor(2), 0x70);  // dialog entry 1 -> app 32
    // Groups and the desktop pass indices through; the application palette
    // is the end of the chain.
    EXPECT_EQ(TProgram::deskTop->getColor(1), 0x71);
    EXPECT_EQ(TProgram::deskTop->getColor(135), 0x1E);
    EXPECT_EQ(TProgram::deskTop->getColor(136), 0xCF);
    EXPECT_EQ(TProgram::menuBar->getColor(0x0301), 0x7470);
    EXPECT_EQ(TProgram::menuBar->getColor(0x0604), 0x2420);
}

TEST_F(TvTest, FocusedRegisterLinePaletteDrawsErrorColourOutsideTheSelection) {
    // An input line with palette {07,00,07}: focused background in 0xCF,
    // selected text in entry 3.
    class Line : public TInputLine {
      public:
        using TInputLine::TInputLine;
        TPalette& getPalette() const override {
            static TPalette p("\x07\x00\x07", 3);
            return p;
        }
    };
    auto* d = new TDialog(TRect(10, 5, 40, 12), "D");
    auto* l = new Line(TRect(2, 2, 9, 3), 6);
    d->insert(l);
    TProgram::deskTop->insert(d);
    char text[] = "12AB:";
    l->setData(text);
    pump();
    // Dialog at desktop (10,5) -> screen (10,6); line at +2,+2.
    int y = 8, x = 12;
    EXPECT_EQ(row(y, x, 7), " 12AB: ");
    EXPECT_EQ(display.attr(x, y), 0xCF);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(display.attr(x + i, y), 0x70) << i;
    EXPECT_EQ(display.attr(x + 6, y), 0xCF);
    EXPECT_TRUE(display.cursorVisible);
    EXPECT_EQ(display.cursorX, x + 6);
}
