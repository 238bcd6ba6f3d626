// The note of a PCI interrupt enable left off: written whole, read back,
// and believed only as far as it makes sense.
#include "platform/hw/restore_note.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class RestoreNoteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char t[] = "/tmp/dkr7-note-XXXXXX";
        folder = mkdtemp(t);
        hw::setNoteFolder(folder);
    }
    void TearDown() override {
        hw::setNoteFolder("");
        std::filesystem::remove_all(folder);
    }
    // The one note file in the folder.
    std::string file() const {
        std::string out;
        std::FILE* p = popen(("ls '" + folder + "'").c_str(), "r");
        char buf[512];
        if (p && std::fgets(buf, sizeof buf, p))
            out = folder + "/" + std::string(buf, std::strlen(buf) - 1);
        if (p) pclose(p);
        return out;
    }
    std::string folder;
};

hw::PendingRestore sample() {
    hw::PendingRestore n;
    n.start = 0x0043;
    n.left = 0x0003;
    n.pid = 31337;
    n.program = "dkr7demo";
    n.when = 1766000000;
    n.why = "writing the board's interrupt mask failed: Input/output error";
    return n;
}

TEST_F(RestoreNoteTest, WrittenAndReadBackPerTreeAndBoard) {
    const hw::RestoreNote a("/tmp/tree-a", "0000:00:0d.0");
    std::string error;
    ASSERT_TRUE(a.write(sample(), error)) << error;
    hw::PendingRestore n;
    ASSERT_TRUE(a.read(n));
    EXPECT_EQ(n.start, 0x0043);
    EXPECT_EQ(n.left, 0x0003);
    EXPECT_EQ(n.pid, 31337);
    EXPECT_EQ(n.program, "dkr7demo");
    EXPECT_EQ(n.when, 1766000000);
    EXPECT_EQ(n.why, sample().why);
    // Another tree, another board: notes of their own.
    EXPECT_FALSE(hw::RestoreNote("/tmp/tree-b", "0000:00:0d.0").read(n));
    EXPECT_FALSE(hw::RestoreNote("/tmp/tree-a", "0000:00:0e.0").read(n));
    a.clear();
    EXPECT_FALSE(a.read(n));
}

// What a note says is believed only when it is one this program could have
// written: anything else reads as no note at all.
TEST_F(RestoreNoteTest, ANoteThatCannotBeBelievedIsNone) {
    const hw::RestoreNote note("/tmp/tree-a", "0000:00:0d.0");
    std::string error;
    ASSERT_TRUE(note.write(sample(), error)) << error;
    const std::string path = file();
    ASSERT_FALSE(path.empty());
    std::ifstream in(path);
    const std::string good(std::istreambuf_iterator<char>(in), {});
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"another board", replaced("board 0000:00:0d.0", "board 0000:00:0e.0")},
        {"start without bit 6", replaced("start 0x0043", "start 0x0003")},
        {"left with bit 6", replaced("left 0x0003", "left 0x0043")},
        {"values apart in more than bit 6", replaced("start 0x0043", "start 0x00C3")},
        {"not a number", replaced("pid 31337", "pid 31337; rm -rf /")},
        {"a name of control bytes", replaced("program dkr7demo", "program \x1b[2Jdkr7")},
        {"an unknown line", good + "command echo\n"},
        {"another heading", replaced("dkr7:", "dkr8:")},
        {"too large", good + std::string(2000, 'x')},
        {"empty", ""},
    };
    hw::PendingRestore n;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::ofstream(path, std::ios::trunc) << r.text;
        EXPECT_FALSE(note.read(n));
    }
    // A note others may write is no note; a link is not followed.
    std::ofstream(path, std::ios::trunc) << good;
    ASSERT_TRUE(note.read(n));
    chmod(path.c_str(), 0666);
    EXPECT_FALSE(note.read(n));
    chmod(path.c_str(), 0644);
    const std::string elsewhere = folder + "/elsewhere";
    ASSERT_EQ(rename(path.c_str(), elsewhere.c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    EXPECT_FALSE(note.read(n));
    unlink(path.c_str());
    ASSERT_EQ(rename(elsewhere.c_str(), path.c_str()), 0);
    // Nor in a folder others may write into.
    chmod(folder.c_str(), 0777);
    EXPECT_FALSE(note.read(n));
    EXPECT_FALSE(note.write(sample(), error));
    EXPECT_NE(error.find("only it may write"), std::string::npos) << error;
    chmod(folder.c_str(), 0700);
    EXPECT_TRUE(note.read(n));
}

}  // namespace
