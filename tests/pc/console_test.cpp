// Console output, the number replies of dkr7demo and the keyboard that
// shares their input buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/text/cp866.h"

namespace {

// Standard input replaced by a pipe holding `text`; `close` ends the input
// after it.
class Console : public ::testing::Test {
  protected:
    void SetUp() override { pc::resetPlatform(); }
    // The platform lets go of the descriptors before they are closed. Entries of -1 were closed
    // earlier; closing such a number again could hit an unrelated descriptor that has reused it.
    void TearDown() override {
        pc::resetPlatform();
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    // The whole text is written before anyone reads, so it must fit the pipe's buffer or the write
    // would block; longer input goes through inputFile. With close false the write end stays open,
    // and an empty pipe then means "nothing yet" instead of the end of input.
    void feed(const std::string& text, bool close = true) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        ASSERT_EQ(::write(p[1], text.data(), text.size()), ssize_t(text.size()));
        if (close) {
            ::close(p[1]);
            p[1] = -1;
        }
        fds.push_back(p[0]);
        fds.push_back(p[1]);
        writer = p[1];
        pc::setInputFd(p[0]);
    }
    std::vector<int> fds;
    // Write end of the latest feed, or -1 if feed closed it. The same number is the last entry of
    // fds, which still owns it.
    int writer = -1;
};

// The value is compared for Ok rows alone; in the other rows it is not looked at.
struct ReplyCase {
    const char* input;
    bool hex;
    pc::ReadResult result;
    long long value;
};

TEST_F(Console, RepliesAreOneNumberALine) {
    using R = pc::ReadResult;
    // Hex replies are read in base 16 with or without 0x, so "300" is 768, and "10000" comes back
    // as 0x10000 without wrapping to 16 bits. Decimal numbers too large to hold stop at
    // 0x100000000, or its negative. One character outside the base spoils the whole reply, as in
    // "300h".
    const ReplyCase cases[] = {
        {"300\n", true, R::Ok, 0x300},
        {"0x3a0\n", true, R::Ok, 0x3A0},
        {"  FFF0 \r\n", true, R::Ok, 0xFFF0},
        {"\n \n300\n", true, R::Ok, 0x300},  // blank lines are passed over
        {"300", true, R::Ok, 0x300},         // last line without newline
        {"-10\n", true, R::Ok, -0x10},
        {"+5\n", false, R::Ok, 5},
        {"15\n", false, R::Ok, 15},
        {"99999999999999999999999\n", false, R::Ok, 0x100000000LL},
        {"-99999999999999999999999\n", false, R::Ok, -0x100000000LL},
        {"10000\n", true, R::Ok, 0x10000},
        {"30g\n", true, R::NotANumber, 0},
        {"300h\n", true, R::NotANumber, 0},
        {"3 5\n", false, R::NotANumber, 0},
        {"a\n", false, R::NotANumber, 0},
        {"0x\n", true, R::NotANumber, 0},
        {"-\n", false, R::NotANumber, 0},
        {"", true, R::End, 0},
        {"\n\n", false, R::End, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Every row gets a new pipe. The row "300" runs into the end of its input and the next one
        // must read normally, so changing the descriptor has to clear the end state too.
        feed(c.input);
        long long v = 0;
        EXPECT_EQ(c.hex ? pc::readHex(v) : pc::readDecimal(v), c.result);
        if (c.result == R::Ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// The first call must consume "12 zz 4" up to its newline. If it stopped at the bad word, the
// leftover 4 would be taken for the next reply instead of 7.
TEST_F(Console, BadReplyIsDiscardedToTheEndOfItsLine) {
    feed("12 zz 4\n7\n");
    long long v = 0;
    EXPECT_EQ(pc::readDecimal(v), pc::ReadResult::NotANumber);
    EXPECT_EQ(pc::readDecimal(v), pc::ReadResult::Ok);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(pc::readDecimal(v), pc::ReadResult::End);
}

// Standard input from a file (more than a pipe holds).
int inputFile(const std::string& text) {
    // mkstemp writes the final name into this array, so it cannot be a string literal. The name is
    // removed at once, and the file then lives until its descriptor is closed.
    char tmpl[] = "/tmp/console-input-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ::unlink(tmpl);
    if (fd < 0) return fd;
    // A write may take fewer bytes than asked, so it continues from where the last one stopped.
    // The offset is moved back to 0 afterwards, as it would otherwise stand at the end and readers
    // would find nothing.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return -1;
        done += std::size_t(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

TEST_F(Console, RepliesAreBoundedAndAnEndlessLineEndsTheInput) {
    // Longest accepted line, not counting the newline: 4095 zeros and a 7 make 4096 characters and
    // pass, while 4096 zeros and a 7 are refused. After such a refusal the next line, 8, is still
    // read. The line of 3 << 20 digits is different: it ends the input.
    const std::size_t max = 4096;
    const struct {
        const char* name;
        std::string input;
        std::vector<pc::ReadResult> results;
    } cases[] = {
        {"at the bound",
         std::string(max - 1, '0') + "7\n",
         {pc::ReadResult::Ok, pc::ReadResult::End}},
        {"one byte over",
         std::string(max, '0') + "7\n8\n",
         {pc::ReadResult::NotANumber, pc::ReadResult::Ok, pc::ReadResult::End}},
        {"a megabyte and more without a line end",
         std::string(3 << 20, '1') + "\n8\n",
         {pc::ReadResult::End}},
        {"a long last line without its end",
         "9\n" + std::string(max * 3, '2'),
         {pc::ReadResult::Ok, pc::ReadResult::NotANumber, pc::ReadResult::End}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = inputFile(c.input);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        pc::setInputFd(fd);
        for (pc::ReadResult want : c.results) {
            long long v = 0;
            EXPECT_EQ(pc::readDecimal(v), want);
        }
    }
    // Endless input without line ends (/dev/zero) ends as the end of input
    // does, for the replies and for the keys.
    const int zero = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(zero, 0);
    fds.push_back(zero);
    pc::setInputFd(zero);
    long long v = 0;
    // The replies and the keys share this end state: once readHex has given up, kbhit reports a
    // key and getch returns -1.
    EXPECT_EQ(pc::readHex(v), pc::ReadResult::End);
    EXPECT_EQ(pc::kbhit(), 1);
    EXPECT_EQ(pc::getch(), -1);
}

TEST_F(Console, OutputThatCannotBeWrittenIsNoted) {
    EXPECT_EQ(pc::outputError(), 0);
    // On Linux, writing to /dev/full fails with ENOSPC, which gives a repeatable output error.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    fds.push_back(full);
    pc::setOutputFd(full);
    pc::print("x");
    pc::print("y");
    EXPECT_EQ(pc::outputError(), ENOSPC);
    // Choosing a new descriptor clears the noted error. Since -1 is never an open descriptor, the
    // next print fails with EBADF.
    pc::setOutputFd(-1);
    EXPECT_EQ(pc::outputError(), 0);
    pc::print("x");
    EXPECT_EQ(pc::outputError(), EBADF);
}

TEST_F(Console, ByteReadAheadByTheConsoleIsStillAKeyWaiting) {
    // The write end stays open, so kbhit can answer 0 once 'q' is taken. Reading the two numbers
    // may already have pulled 'q' into the shared buffer, and it must be found there.
    feed("300\n5\nq", false);
    long long v = 0;
    EXPECT_EQ(pc::readHex(v), pc::ReadResult::Ok);
    EXPECT_EQ(pc::readDecimal(v), pc::ReadResult::Ok);
    EXPECT_EQ(pc::kbhit(), 1);
    EXPECT_EQ(pc::kbhit(), 1) << "kbhit takes nothing";
    EXPECT_EQ(pc::getch(), 'q');
    EXPECT_EQ(pc::kbhit(), 0);
    // As a signed char 0xE9 would be -23. Keys must stay non-negative so that none is mistaken for
    // the -1 that marks the end.
    ASSERT_EQ(::write(writer, "\xE9", 1), 1);
    EXPECT_EQ(pc::kbhit(), 1);
    EXPECT_EQ(pc::getch(), 0xE9) << "bytes come as 0..255";
    ::close(writer);
    // The last entry is the write end just closed; -1 keeps TearDown from closing it twice.
    fds.back() = -1;
    EXPECT_EQ(pc::kbhit(), 1) << "end of input counts as a key, so no wait hangs";
    EXPECT_EQ(pc::getch(), -1) << "end of input";
    EXPECT_EQ(pc::getch(), -1);
}

TEST_F(Console, InstalledKeyboardReplacesStandardInput) {
    struct Fixed : pc::KeyboardSource {
        bool kbhit() override { return true; }
        int getch() override { return 'k'; }
    } keys;
    // Standard input is already at its end, so a 'k' can come from the installed keyboard alone.
    feed("");
    pc::setKeyboard(&keys);
    EXPECT_EQ(pc::kbhit(), 1);
    EXPECT_EQ(pc::getch(), 'k');
    pc::setKeyboard(nullptr);
    EXPECT_EQ(pc::kbhit(), 1) << "standard input is at its end again";
    EXPECT_EQ(pc::getch(), -1);
}

TEST_F(Console, PrintFormatsCp866TextAndConvertsItForTheTerminal) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    pc::setOutputFd(p[1]);
    // The return value counts bytes before conversion: "RID=40d0h " is 10, the word and its blank
    // 7, "11." and the newline 4, together 21. The converted output may have a different length.
    int n = pc::print("RID=%xh Ошибка %d.\n"_cp, 0x40D0u, 11);
    ::close(p[1]);
    char buf[256];
    ssize_t got = ::read(p[0], buf, sizeof buf);
    ::close(p[0]);
    ASSERT_GT(got, 0);
    EXPECT_EQ(n, 21);  // CP866 bytes
    std::string expected = cp866::toOutput("RID=40d0h Ошибка 11.\n"_cp);
    EXPECT_EQ(std::string(buf, std::size_t(got)), expected);
}

}  // namespace
