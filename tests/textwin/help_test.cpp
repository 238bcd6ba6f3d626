// Loading "help.txt" and the viewer that draws it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/defines.h"
#include "platform/text/cp866.h"
#include "platform/tv/backend/memory_display.h"
#include "platform/tv/tv.h"
#include "textwin/help.h"

namespace {

namespace fs = std::filesystem;

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

std::string numbered(int n) {
    std::string r;
    for (int i = 1; i <= n; ++i)
        r += "line " + std::to_string(i) + "\n";
    return r;
}

struct LoadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;  // UTF-8; empty with `lines` set: only the count
    int lines = -1;
};

const std::string k132(132, 'x');
const std::string kCyr132 = repeat("ж", 132);

std::vector<LoadCase> loadCases() {
    return {
        {"empty file", "", {}, 0},
        {"lines with and without a final line end", "a\nb\n\nc", {"a", "b", "", "c"}},
        {"CRLF line ends", "a\r\nb\r\n\r\nc\r\n", {"a", "b", "", "c"}},
        {"a lone carriage return stays", "a\rb\n", {"a\rb"}},
        {"140 characters split",
         std::string(140, 'y') + "\nz\n",
         {std::string(132, 'y'), std::string(8, 'y'), "z"}},
        {"132 characters then an empty line", k132 + "\nz\n", {k132, "", "z"}},
        {"132 characters with CRLF", k132 + "\r\nz\r\n", {k132, "", "z"}},
        {"132 characters at the end of the file", k132, {k132}},
        {"264 characters", k132 + k132 + "\n", {k132, k132, ""}},
        {"UTF-8 counts characters", kCyr132 + "ю\n", {kCyr132, "ю"}},
        {"UTF-8 line of 132 letters", kCyr132 + "\n", {kCyr132, ""}},
        {"outside code page 866", "€ and 😀\n", {"? and ?"}},
        {"byte order mark", "\xEF\xBB\xBFПривет\n", {"Привет"}},
        {"NUL inside a line", std::string("ab\0cd\nef\n", 9), {"ab cd", "ef"}},
        {"invalid UTF-8 read as CP866",
         "\x8F\xE0\xA8\xA2\xA5\xE2, \xF0\n\xFF\n",
         {"Привет, Ё", "\u00A0"}},
        {"tabs to the next multiple of 8 columns",
         "\tab\tc\n1234567\tx\n12345678\ty\n\x8F\t!\n",
         {"        ab      c", "1234567 x", "12345678        y", "П       !"}},
        {"a tab in a line split at 132 characters",
         std::string(130, 'a') + "\tb\n",
         {std::string(130, 'a') + "  ", "    b"}},
        {"UTF-8 with a few invalid bytes",
         "Справка по \xFFпрограмме\nКлавиши\x80: F1\n",
         {"Справка по ?программе", "Клавиши?: F1"}},
        {"CP866 whose letters form UTF-8 by chance",  // "ремонт" holds E0 A5 AC
         "\xE0\xA5\xAC\xAE\xAD\xE2 \xEF\xAC\xA0\n",
         {"ремонт яма"}},
        {"CP866 file of 140 letters",
         std::string(140, '\xA6') + "\n",
         {repeat("ж", 132), repeat("ж", 8)}},
    };
}

class HelpFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetProgramState();
        dir = fs::temp_directory_path() / ("help-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        path = (dir / "help.txt").string();
    }
    void TearDown() override {
        deleteFile();
        fs::remove_all(dir);
    }
    void write(const std::string& bytes) {
        std::ofstream f(path, std::ios::binary);
        f << bytes;
    }
    fs::path dir;
    std::string path;
};

TEST_F(HelpFileTest, LoadsLinesAsText) {
    for (const LoadCase& c : loadCases()) {
        SCOPED_TRACE(c.name);
        write(c.bytes);
        ASSERT_TRUE(loadHelpFile(path));
        const int want = c.lines >= 0 ? c.lines : int(c.expected.size());
        ASSERT_EQ(lineCount, want);
        for (int i = 0; i < int(c.expected.size()); ++i)
            EXPECT_EQ(cp866::toUtf8(lines[i]), c.expected[i]) << i;
        for (int i = lineCount; i < kHelpLines; ++i)
            EXPECT_EQ(lines[i], nullptr);
    }
}

TEST_F(HelpFileTest, KeepsAtMost500Lines) {
    for (int n : {499, 500, 501, 700}) {
        SCOPED_TRACE(n);
        write(numbered(n));
        ASSERT_TRUE(loadHelpFile(path));
        EXPECT_EQ(lineCount, std::min(n, 500));
        EXPECT_EQ(std::string(lines[lineCount - 1]), "line " + std::to_string(lineCount));
    }
    deleteFile();
    EXPECT_EQ(lineCount, 0);
    EXPECT_EQ(lines[0], nullptr);
}

// Only the head of the file is read: a huge file still gives its first 500
// lines, and a cut inside a UTF-8 sequence does not turn the file into
// CP866.  (A string put in front of a temporary, "a" + s, trips a false
// -Wrestrict alarm of GCC 12's libstdc++ at -O3: appended instead.)
TEST_F(HelpFileTest, ReadsNoMoreThanTheLinesNeed) {
    // 1 + 2 * 600000 bytes: the cut after 1 MiB falls inside a letter.
    write(std::string("a").append(repeat("ж", 600000)) + "\n");
    ASSERT_TRUE(loadHelpFile(path));
    ASSERT_EQ(lineCount, 500);
    EXPECT_EQ(cp866::toUtf8(lines[0]), std::string("a").append(repeat("ж", 131)));
    EXPECT_EQ(cp866::toUtf8(lines[499]), repeat("ж", 132));
}

TEST_F(HelpFileTest, UnreadableFileLoadsNothing) {
    EXPECT_FALSE(loadHelpFile(path));          // missing
    EXPECT_FALSE(loadHelpFile(dir.string()));  // a directory
    EXPECT_EQ(lineCount, 0);
    // Only a regular file: a device or a FIFO without a writer (which would
    // block the start for ever) counts as missing.
    EXPECT_FALSE(loadHelpFile("/dev/zero"));
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(loadHelpFile(fifo.string()));
    EXPECT_EQ(lineCount, 0);
}

TEST_F(HelpFileTest, ReadFileEndsTheProgramWithoutTheFile) {
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    // Nothing here and nothing installed beside the test program.
    EXPECT_EXIT(readFile(), ::testing::ExitedWithCode(1),
                "^dkr7test: help.txt: not found in " + fs::current_path().string() + " or " +
                    installedHelpDir() + "\n$");
    EXPECT_FALSE(installedHelpDir().empty());
    fs::create_directory(dir / "help.txt");  // there, but not readable
    EXPECT_EXIT(readFile(), ::testing::ExitedWithCode(1), "^dkr7test: help.txt: .+\n$");
    fs::remove(dir / "help.txt");
    write("Справка\n");
    readFile();
    EXPECT_EQ(lineCount, 1);
    fs::current_path(here);
}

class ViewerTest : public HelpFileTest {
  protected:
    void SetUp() override {
        HelpFileTest::SetUp();
        TScreen::setDisplay(&display);
        app = std::make_unique<TApplication>();
    }
    void TearDown() override {
        app->shutDown();
        app.reset();
        TScreen::setDisplay(nullptr);
        HelpFileTest::TearDown();
    }
    TInterior* interiorOf(TWindow* w) {
        return static_cast<TInterior*>(w->firstThat(
            [](TView* v, void*) { return dynamic_cast<TInterior*>(v) != nullptr; }, nullptr));
    }
    MemoryDisplay display{80, 25};
    std::unique_ptr<TApplication> app;
};

TEST_F(ViewerTest, DrawsTheLinesAndBlankRows) {
    write("Первая строка\n" + std::string(40, 'a') + "b\n");
    ASSERT_TRUE(loadHelpFile(path));
    auto* w = new TDemoWindow(TRect(0, 0, 30, 8), "Help.txt");
    TProgram::deskTop->insert(w);
    EXPECT_EQ(HelpFlag, 0);  // HelpWindow sets it, not the window
    TInterior* in = interiorOf(w);
    ASSERT_NE(in, nullptr);
    TScreen::flush();
    EXPECT_NE(display.rowText(1).find("Help.txt"), std::string::npos);
    EXPECT_EQ(display.rowText(2, 1, 13), "Первая строка");
    EXPECT_EQ(display.rowText(3, 1, 28), std::string(28, 'a'));
    EXPECT_EQ(display.rowText(4, 1, 28), std::string(28, ' '));
    EXPECT_EQ(display.attr(1, 2), 0x1E);
    EXPECT_EQ(display.attr(1, 4), 0x1E);
    // The ranges cover 500 lines and 133 columns whatever the file holds.
    EXPECT_EQ(in->vScrollBar->maxVal, 500 - 6);
    EXPECT_EQ(in->hScrollBar->maxVal, 133 - 28);
    // Scrolled right: the short line's row is blank, the long one shows its end.
    in->scrollTo(30, 0);
    TScreen::flush();
    EXPECT_EQ(display.rowText(2, 1, 28), std::string(28, ' '));
    EXPECT_EQ(display.rowText(3, 1, 11), "aaaaaaaaaab");
    // It does not follow anything by itself.
    EXPECT_EQ(in->delta.y, 0);
}

TEST_F(ViewerTest, EmptyFileGivesBlankRows) {
    write("");
    ASSERT_TRUE(loadHelpFile(path));
    auto* w = new TDemoWindow(TRect(0, 0, 30, 8), "Help.txt");
    TProgram::deskTop->insert(w);
    TScreen::flush();
    for (int r = 2; r < 8; ++r)
        EXPECT_EQ(display.rowText(r, 1, 28), std::string(28, ' '));
    EXPECT_EQ(interiorOf(w)->vScrollBar->maxVal, 500 - 6);
    HelpFlag = 1;
    TObject::destroy(w);
    EXPECT_EQ(HelpFlag, 0);
}

}  // namespace
