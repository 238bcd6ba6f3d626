// The terminal's byte stream into events: however the stream is cut into
// reads, the same events come out, complete and in order.
#include "platform/tv/backend/term_decoder.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/tv/backend/term_input.h"
#include "platform/tv/tobjects.h"

namespace {

std::string describe(const TEvent& e) {
    char b[64];
    if (e.what == evKeyDown)
        std::snprintf(b, sizeof b, "key %04X/%X", e.keyDown.keyCode, e.keyDown.controlKeyState);
    else
        std::snprintf(b, sizeof b, "mouse %X %d,%d b%d", e.what, e.mouse.where.x, e.mouse.where.y,
                      e.mouse.buttons);
    return b;
}

std::vector<std::string> drain(TermDecoder& d) {
    std::vector<std::string> out;
    TEvent e;
    while (d.next(e))
        out.push_back(describe(e));
    return out;
}

// The events of `bytes` fed in the reads `cuts` marks (a cut before byte i),
// with the escape delay passing only at the end.
std::vector<std::string> decodeInReads(const std::string& bytes, const std::vector<bool>& cuts) {
    TermDecoder d;
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t i = 1; i <= bytes.size(); ++i) {
        if (i == bytes.size() || cuts[i]) {
            d.feed(bytes.data() + from, i - from);
            from = i;
            for (auto& s : drain(d))
                out.push_back(s);
        }
    }
    d.expire();
    for (auto& s : drain(d))
        out.push_back(s);
    return out;
}

struct Stream {
    const char* name;
    std::string bytes;
    std::vector<std::string> events;
};

const std::string F10 = "\x1b[21~", Right = "\x1b[C", Esc = "\x1b", Enter = "\r";

const Stream kStreams[] = {
    {"MenuAndArrows",
     F10 + Right + Right + Right + Enter + Enter,
     {"key 4400/0", "key 4D00/0", "key 4D00/0", "key 4D00/0", "key 1C0D/0", "key 1C0D/0"}},
    {"DigitThenEsc", "7" + Esc, {"key 0837/0", "key 011B/0"}},
    {"PastedHexDigits", "1a2F", {"key 0231/0", "key 1E61/0", "key 0332/0", "key 2146/2"}},
    {"MouseBetweenKeys",
     "5\x1b[<0;3;25M\x1b[<0;3;25m\x1bOP",
     {"key 0635/0", "mouse 1 2,24 b1", "mouse 2 2,24 b0", "key 3B00/0"}},
    {"ChordReports",
     "\x1b[<0;3;25M\x1b[<2;3;25M\x1b[<0;3;25m\x1b[<2;3;25m",
     {"mouse 1 2,24 b1", "mouse 1 2,24 b3", "mouse 2 2,24 b0"}},
    {"Utf8Letters",
     "\xd0\xb4\xd0\x96\xd1\x91",  // д Ж ё
     {"key 26A4/0", "key 2786/2", "key 29F1/0"}},
    {"AltLetterAndModifiedArrow",
     "\x1bx\x1b[1;5C\x1b[3~",
     {"key 2D00/8", "key 7400/4", "key 5300/0"}},
    {"TruncatedSequenceThenKey",
     "\x1b[12;\x1b"
     "a",
     {"key 1E00/8"}},
};

class Splits : public ::testing::TestWithParam<Stream> {};

// Every single cut, every pair of cuts, and one byte a read.
TEST_P(Splits, EveryWayOfCuttingTheStreamGivesTheSameEvents) {
    const Stream& s = GetParam();
    const std::size_t n = s.bytes.size();
    std::vector<bool> none(n + 1, false);
    ASSERT_EQ(decodeInReads(s.bytes, none), s.events) << "in one read";
    std::vector<bool> all(n + 1, true);
    EXPECT_EQ(decodeInReads(s.bytes, all), s.events) << "a byte a read";
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = i; j < n; ++j) {
            std::vector<bool> cuts(n + 1, false);
            cuts[i] = cuts[j] = true;
            ASSERT_EQ(decodeInReads(s.bytes, cuts), s.events) << "cut at " << i << " and " << j;
        }
}

INSTANTIATE_TEST_SUITE_P(Streams, Splits, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TermDecoder, AnEscAtTheEndWaitsForTheEscapeDelayOnly) {
    TermDecoder d;
    d.feed("7\x1b", 2);
    EXPECT_EQ(drain(d), std::vector<std::string>{"key 0837/0"}) << "the 7 is not held back";
    EXPECT_TRUE(d.holdsPartial());
    d.expire();
    EXPECT_EQ(drain(d), std::vector<std::string>{"key 011B/0"});
    EXPECT_FALSE(d.holdsPartial());
}

TEST(TermDecoder, KeysFoundWhileMouseEventsWaitKeepTheirOrder) {
    TermDecoder d;
    const std::string s = "\x1b[<0;10;5M\x1b[<0;10;5m";
    d.feed(s.data(), s.size());
    EXPECT_FALSE(d.keyWaiting());
    d.feed("q", 1);
    EXPECT_TRUE(d.keyWaiting());
    EXPECT_EQ(drain(d),
              (std::vector<std::string>{"mouse 1 9,4 b1", "mouse 2 9,4 b0", "key 1071/0"}));
}

TEST(TermDecoder, ADragNobodyReadsCannotPileUpButKeysAreKept) {
    TermDecoder d;
    std::string s = "\x1b[<0;1;1M";
    for (int i = 0; i < 500; ++i)
        s += "\x1b[<32;" + std::to_string(2 + i % 50) + ";1M";
    s += "k";
    d.feed(s.data(), s.size());
    EXPECT_LE(d.size(), TermDecoder::kMaxQueued + 1);
    EXPECT_TRUE(d.keyWaiting());
}

TEST(TermDecoder, SequencesOfTheTerminalsOwnDescription) {
    TermDecoder d;
    // A function key that only the terminal's description names.
    d.setKeyStrings({{"\x1b[25~", 0410 + 13 /* KEY_F(13) */, 0}});
    d.feed("\x1b[25~", 5);
    EXPECT_EQ(drain(d), std::vector<std::string>{"key 5400/2"});  // Shift-F1
}

TEST(TermDecoder, InvalidBytesAreNoKeys) {
    TermDecoder d;
    d.feed(
        "\xff"
        "a\xc3",
        3);
    d.expire();
    EXPECT_EQ(drain(d), std::vector<std::string>{"key 1E61/0"});
}

// The reader over a real descriptor: what one write brings comes out at
// once, without another key to push it.
TEST(TermInput, EverythingOfOneWriteIsDeliveredWithoutMoreInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TermInput in;
    in.start(fds[0], TermDecoder::Charset::Utf8, {});
    const std::string keys = F10 + Right + "7" + Esc;
    ASSERT_EQ(write(fds[1], keys.data(), keys.size()), ssize_t(keys.size()));
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    const auto until = TermInput::Clock::now() + std::chrono::seconds(5);
    std::vector<std::string> got;
    while (got.size() < 4 && in.wait(until, &mask) == TermInput::Woke::Event) {
        TEvent e;
        while (in.next(e))
            got.push_back(describe(e));
    }
    EXPECT_EQ(got,
              (std::vector<std::string>{"key 4400/0", "key 4D00/0", "key 0837/0", "key 011B/0"}));
    EXPECT_LT(TermInput::Clock::now(), until) << "the Esc waited for more than the escape delay";
    close(fds[0]);
    close(fds[1]);
}

TEST(TermInput, AHungUpTerminalEndsItsInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TermInput in;
    in.start(fds[0], TermDecoder::Charset::Utf8, {});
    ASSERT_EQ(write(fds[1], "z", 1), 1);
    close(fds[1]);
    EXPECT_TRUE(in.keyWaiting());
    in.readNow();
    EXPECT_TRUE(in.ended());
    close(fds[0]);
}

}  // namespace
