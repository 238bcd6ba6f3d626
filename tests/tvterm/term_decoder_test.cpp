// The terminal's byte stream into events: however the stream is cut into
// reads, the same events come out, complete and in order.
#include "platform/tv/backend/term_decoder.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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

// Input that is no key, each followed by two real keys: only those come
// out, in one read, a byte a read, or cut anywhere.
const std::string ST = "\x1b\\", Keys = "7\x1b[A";
const std::vector<std::string> kTwoKeys = {"key 0837/0", "key 4800/0"};

const Stream kNotKeys[] = {
    // Longer than any buffer: its digits once typed into a register.
    {"Csi300ParameterBytes", "\x1b[" + std::string(300, '1') + "~" + Keys, kTwoKeys},
    {"Csi300ParameterAndIntermediateBytes",
     "\x1b[?" + std::string(150, '4') + std::string(150, ' ') + "q" + Keys, kTwoKeys},
    {"Csi8Bit", "\xc2\x9b" + std::string(300, '1') + "~" + Keys, kTwoKeys},
    {"Osc10kBytesEndedByBel", "\x1b]52;c;" + std::string(10000, 'D') + "\x07" + Keys, kTwoKeys},
    {"Osc10kBytesEndedBySt", "\x1b]52;c;" + std::string(10000, '0') + ST + Keys, kTwoKeys},
    {"Osc8BitEndedBy8BitSt",
     "\xc2\x9d"
     "0;40D0\xc2\x9c" +
         Keys,
     kTwoKeys},
    {"OscWithControlsInside",
     "\x1b]0;a\r4\t0\x1b"
     "D0\x07" +
         Keys,
     kTwoKeys},
    // Terminals' answers to queries: DECRQSS, XTGETTCAP, XTVERSION.
    {"DcsReply", "\x1bP1$r0;1m" + ST + "\x1bP1+r544E=787465726D" + ST + Keys, kTwoKeys},
    {"DcsVersion", "\x1bP>|tmux 3.3a" + ST + Keys, kTwoKeys},
    {"Dcs8Bit",
     "\xc2\x90"
     "1$r40D0\xc2\x9c" +
         Keys,
     kTwoKeys},
    {"Apc", "\x1b_Gi=31;OK" + ST + Keys, kTwoKeys},
    {"Pm", "\x1b^1234 ABCD" + ST + Keys, kTwoKeys},
    {"SosWithAnEscInside", "\x1bX40D0 \x1bx 40D0" + ST + Keys, kTwoKeys},
    // CAN and SUB cancel a sequence or string wherever it stands.
    {"CanInCsi", "\x1b[11;\x18" + Keys, kTwoKeys},
    {"CanInOsc", "\x1b]0;40D0\x18" + Keys, kTwoKeys},
    {"SubInDcs", "\x1bP1$r4\x1a" + Keys, kTwoKeys},
    {"CanInSs3", "\x1bO\x18" + Keys, kTwoKeys},
    // Well formed, not ours: device attributes, a mode report with '$'.
    {"UnknownCsi", "\x1b[?62;22c\x1b[4;2$y\x1b[>0;95;0c" + Keys, kTwoKeys},
};

class NoKeyInside : public ::testing::TestWithParam<Stream> {};

TEST_P(NoKeyInside, OnlyTheKeysAfterItComeOut) {
    const Stream& s = GetParam();
    const std::size_t n = s.bytes.size();
    ASSERT_EQ(decodeInReads(s.bytes, std::vector<bool>(n + 1, false)), s.events) << "in one read";
    EXPECT_EQ(decodeInReads(s.bytes, std::vector<bool>(n + 1, true)), s.events) << "a byte a read";
    // Every cut near the ends of the sequence, and cuts all along it.
    const std::size_t step = n < 400 ? 1 : 97;
    for (std::size_t i = 1; i < n; ++i) {
        if (i > 40 && i + 40 < n && i % step != 0) continue;
        std::vector<bool> cuts(n + 1, false);
        cuts[i] = true;
        ASSERT_EQ(decodeInReads(s.bytes, cuts), s.events) << "cut at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, NoKeyInside, ::testing::ValuesIn(kNotKeys),
                         [](const auto& info) { return std::string(info.param.name); });

const Stream kPastes[] = {
    {"PlainPaste",
     "40D0\r",
     {"key 0534/0", "key 0B30/0", "key 2044/2", "key 0B30/0", "key 1C0D/0"}},
    {"BracketedPaste",
     "\x1b[200~40D0\r\x1b[201~7",
     {"key 0534/0", "key 0B30/0", "key 2044/2", "key 0B30/0", "key 1C0D/0", "key 0837/0"}},
    // Only the keys a text holds: no Esc, no Ctrl-Z, no escape sequence.
    {"BracketedPasteWithControls",
     "\x1b[200~4\x1a\x1b[A0\x1b\x1b[201~\x1b[A",
     {"key 0534/0", "key 1E41/2", "key 0B30/0", "key 4800/0"}},
};

INSTANTIATE_TEST_SUITE_P(Pastes, Splits, ::testing::ValuesIn(kPastes),
                         [](const auto& info) { return std::string(info.param.name); });

// However long a string goes on, the decoder holds no more than a few
// bytes of it between reads.
TEST(TermDecoder, AStringOfAMegabyteIsHeldInBoundedMemory) {
    TermDecoder d;
    d.setKeyStrings({{"\x1b[25~", 0410 + 13 /* KEY_F(13) */, 0}});
    const std::string head = "\x1b]52;c;", chunk(4096, 'A');
    d.feed(head.data(), head.size());
    for (int i = 0; i < 256; ++i) {
        d.feed(chunk.data(), chunk.size());
        ASSERT_LE(d.held(), 5u) << "after " << i + 1 << " reads";
        ASSERT_TRUE(d.holdsSequence());
    }
    d.feed("\x07q", 2);
    EXPECT_EQ(drain(d), std::vector<std::string>{"key 1071/0"});
    EXPECT_FALSE(d.holdsPartial());
}

// A key may still be on its way after an ESC, a string's introducer (Alt
// and the letter) or the start of a control sequence: that waits the short
// escape delay.  Inside a string, or a control sequence longer than any
// key's, the end is waited for longer.
TEST(TermDecoder, OnlyWhatMayBeAKeyWaitsTheEscapeDelay) {
    struct Case {
        const char* bytes;
        bool sequence;
    };
    for (const Case& c :
         {Case{"\x1b", false}, Case{"\x1bP", false}, Case{"\x1b[2$", false}, Case{"\x1b[1;", false},
          Case{"\x1bO", false}, Case{"\x1b[M!", false}, Case{"\x1bP1", true}, Case{"\x1b]0;", true},
          Case{"\x1b[200~", true}, Case{"\xc2\x9d", true},
          Case{"\x1b[11111111111111111111111111111111", true}}) {
        TermDecoder d;
        d.feed(c.bytes, std::strlen(c.bytes));
        EXPECT_TRUE(d.holdsPartial()) << c.bytes + 1;
        EXPECT_EQ(d.holdsSequence(), c.sequence) << c.bytes + 1;
    }
    // Left alone, ESC and a string's letter are Alt and the letter.
    TermDecoder d;
    d.feed("\x1bX", 2);
    d.expire();
    EXPECT_EQ(drain(d), std::vector<std::string>{"key 2D00/8"});
}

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
