// The board's interrupt as seen at its bridge: a table of cases against a
// fake bridge (an INTCSR whose status bits follow two inputs).
#include "platform/hw/irq_source.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace hw::intcsr;

// INTCSR with the 9030's rules: status bits follow the inputs (an edge-mode
// input latches until its clear bit is written), bits 10/11 read as 0.
// What the fake holds lives outside it: the source owns (and destroys) the
// bridge, and the test looks afterwards.
struct Record {
    // Holds the configuration bits only: write16 strips the status and clear bits before storing,
    // and read16 works the status out afresh.
    std::uint16_t reg = 0;
    // Raw levels, index 0 for LINTi1 and 1 for LINTi2. Both begin low, so an active-low input is
    // already requesting before a test moves it.
    bool in[2] = {false, false};
    bool latch[2] = {false, false};
    bool readFails = false, writeFails = false, allOnes = false;
    // Accepted writes only, as the source sent them, clear bits included; a refused write leaves
    // no entry.
    std::vector<std::uint16_t> writes;
    int guarded = 0;
    bool inta = false;  // INTA# was asserted after some write
};

// Holds no state of its own: its members are references into the Record, so several bridges on one
// Record act as the same device and the values outlast each of them.
struct FakeBridge : hw::BridgeRegs {
    explicit FakeBridge(Record& rec) : r(rec) {}
    // Must stay declared before the references below: members are initialised in declaration
    // order, and theirs read r.
    Record& r;
    std::uint16_t& reg = r.reg;
    bool (&in)[2] = r.in;
    bool (&latch)[2] = r.latch;
    bool &readFails = r.readFails, &writeFails = r.writeFails, &allOnes = r.allOnes;
    std::vector<std::uint16_t>& writes = r.writes;

    // Latching needs both the edge bit and the active-high bit; an input with the edge bit but
    // active-low is treated as a level input.
    bool edge(int i) const {
        return (reg & (i ? kLint2Edge : kLint1Edge)) && (reg & (i ? kLint2High : kLint1High));
    }
    // In level mode an input is active when its level equals its polarity bit: with 0x0041 LINTi1
    // is active-low, so a low input gives true.
    bool status(int i) const {
        bool high = reg & (i ? kLint2High : kLint1High);
        return edge(i) ? latch[i] : in[i] == high;
    }
    // Lets a test move an input while the source owns the real bridge: a temporary bridge on the
    // same Record does the change, which stays behind in the Record.
    static void input(Record& r, int i, bool level) {
        FakeBridge b(r);
        b.setInput(i, level);
    }
    void setInput(int i, bool level) {
        // Compares with the old level, so it must run before the assignment below. Only a rise
        // latches; an input held high does not latch again.
        if (edge(i) && level && !in[i]) latch[i] = true;
        in[i] = level;
    }
    bool read16(unsigned off, std::uint16_t& v) override {
        EXPECT_EQ(off, hw::kIntcsr);
        // The comma sets errno and yields false; v is left as the caller had it.
        if (readFails) return errno = EIO, false;
        // Counts as a successful read, so the source can tell a powered-down device only by the
        // value.
        if (allOnes) return v = 0xFFFF, true;
        // Status is computed at each read. With reg 0x0043 and LINTi1 high, its status bit is
        // added; LINTi2, whose polarity bit is 0, also reads active while low, though it is not
        // enabled.
        v = std::uint16_t((reg & ~(kLint1Status | kLint2Status | kLint1Clear | kLint2Clear)) |
                          (status(0) ? kLint1Status : 0) | (status(1) ? kLint2Status : 0));
        return true;
    }
    bool write16(unsigned off, std::uint16_t v) override {
        EXPECT_EQ(off, hw::kIntcsr);
        if (writeFails) return errno = EACCES, false;
        writes.push_back(v);
        // Latches are cleared before INTA# is judged below, so a write that carries both a clear
        // bit and the PCI enable does not assert for the edge it clears.
        if (v & kLint1Clear) latch[0] = false;
        if (v & kLint2Clear) latch[1] = false;
        reg = std::uint16_t(v & ~(kLint1Clear | kLint2Clear | kLint1Status | kLint2Status));
        // Judged at writes only, with the new register value: the PCI enable on while an enabled
        // input is active. The flag is never reset, so even a brief assertion shows at the end of
        // a test.
        if ((reg & kPciEnable) &&
            (((reg & kLint1Enable) && status(0)) || ((reg & kLint2Enable) && status(1))))
            r.inta = true;
        return true;
    }
};

// The watcher, counted.
struct FakeGuard : hw::Guard {
    explicit FakeGuard(Record& rec) : r(rec) {}
    Record& r;
    // The callback is dropped, so nothing here fires it; the count alone shows whether the source
    // is being watched.
    bool watch(std::function<void()>) override { return ++r.guarded, true; }
    void release() override {
        if (r.guarded > 0) --r.guarded;
    }
};

// The board behind the bridge: quieting it takes its request away (its
// inputs to their resting levels) unless the board is stuck.
hw::InterruptSource::Quiet quietBoard(Record& r, bool reachable = true, bool stuck = false) {
    // Captures the Record by reference, so the Record must outlive the source that keeps this
    // function.
    return [&r, reachable, stuck](std::string& why) {
        if (!reachable) return why = "the board's ports are gone", false;
        // Reports success with the inputs unchanged, so the source can find the request only by
        // looking at the status itself.
        if (stuck) return true;
        // Rest is the opposite of the active level: low for 0x0043, high for 0x0041. A latched
        // edge survives this and still needs its clear bit written.
        r.in[0] = !(r.reg & kLint1High);
        r.in[1] = !(r.reg & kLint2High);
        return true;
    };
}

// Guard and quiet function are in place before the caller can arm. The source owns bridge and
// guard, but both refer to the caller's Record, which must be declared first.
std::unique_ptr<hw::InterruptSource> source(Record& r, hw::IrqSource choice,
                                            hw::InterruptSource::Quiet quiet) {
    auto s = std::make_unique<hw::InterruptSource>(std::make_unique<FakeBridge>(r), choice);
    s->setGuard(std::make_unique<FakeGuard>(r));
    s->setQuiet(std::move(quiet));
    return s;
}

// One step: set input `line` (1 or 2) to `level`, or (line 0) only look;
// then the look must give `active`.
struct Step {
    int line;
    bool level;
    bool active;
};

struct Case {
    const char* name;
    hw::IrqSource source;
    std::uint16_t start;
    bool observable;
    std::uint16_t armedWith;  // first write (0xFFFF: none)
    std::vector<Step> steps;
    const char* reason = "";  // part of reason() when not observable
};

// The arming value is the start value without bit 6, plus the chosen input's enable bit, plus the
// clear bit of a watched edge input. So 0x0143 becomes 0x0103 and then 0x0503, and lint2 on 0x0053
// becomes 0x0013 and then 0x001B. There LINTi1 stays enabled, yet its level does not count as
// active.
const Case kCases[] = {
    {"auto, LINTi1 level: status set and clear",
     hw::IrqSource::Auto,
     0x0043,
     true,
     0x0003,
     {{0, false, false}, {1, true, true}, {0, false, true}, {1, false, false}, {1, true, true}}},
    {"auto, LINTi2 level",
     hw::IrqSource::Auto,
     0x0058,
     true,
     0x0018,
     {{1, true, false}, {2, true, true}, {2, false, false}}},
    {"auto, both enabled: either input",
     hw::IrqSource::Auto,
     0x005B,
     true,
     0x001B,
     {{1, true, true}, {1, false, false}, {2, true, true}}},
    // Active low: the idle input is high; the board pulls it low.
    {"active-low input",
     hw::IrqSource::Auto,
     0x0041,
     true,
     0x0001,
     {{1, true, false}, {1, false, true}, {0, false, true}, {1, true, false}}},
    {"edge input: one look per edge, cleared after it",
     hw::IrqSource::Auto,
     0x0143,
     true,
     0x0503,
     {{1, true, true}, {0, false, false}, {1, false, false}, {1, true, true}, {0, false, false}}},
    {"an input that never rises",
     hw::IrqSource::Lint1,
     0x0043,
     true,
     0x0003,
     {{0, false, false}, {0, false, false}, {2, true, false}}},
    {"lint2 chosen, board on LINTi1",
     hw::IrqSource::Lint2,
     0x0053,
     true,
     0x001B,
     {{1, true, false}, {1, false, false}}},
    {"lint1 chosen, EEPROM enabled none",
     hw::IrqSource::Lint1,
     0x0002,
     true,
     0x0003,
     {{1, true, true}}},
    {"auto, EEPROM enabled none: PCI enable off all the same",
     hw::IrqSource::Auto,
     0x0042,
     false,
     0x0002,
     {{1, true, false}},
     "neither local interrupt input"},
    {"none: nothing watched, PCI enable off",
     hw::IrqSource::None,
     0x0043,
     false,
     0x0003,
     {{1, true, false}},
     "--irq-source=none"},
};

TEST(InterruptSource, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Record rec;
        Record* b = &rec;
        // Set before arming, because what arm() finds here is the value to be given back.
        b->reg = c.start;
        {
            // The inner scope destroys the source while the Record lives on, so the checks after
            // it see what the destructor wrote.
            auto owned = source(rec, c.source, quietBoard(rec));
            hw::InterruptSource& s = *owned;
            EXPECT_EQ(s.arm(), c.observable);
            EXPECT_EQ(s.observable(), c.observable);
            // Armed even when nothing can be observed: those cases still have the PCI enable
            // switched off and must have it put back.
            EXPECT_TRUE(s.armed());
            // The status bits are masked because the start value is a live read: 0x0041 with both
            // inputs low reads with both status bits set.
            EXPECT_EQ(s.startValue() & ~(kLint1Status | kLint2Status), c.start);
            if (!c.observable) {
                EXPECT_NE(s.reason().find(c.reason), std::string::npos) << s.reason();
            }
            // Stops the test here when there is no write, since front() on an empty vector is
            // undefined.
            ASSERT_FALSE(b->writes.empty());
            EXPECT_EQ(b->writes.front(), c.armedWith);
            EXPECT_EQ(b->guarded, 1);
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                const Step& st = c.steps[i];
                if (st.line) FakeBridge::input(rec, st.line - 1, st.level);
                // A look can change state: for an edge input it clears the latch, so a second look
                // at an input still high gives false. Each step must look exactly once.
                EXPECT_EQ(s.active(), st.active) << "step " << i;
            }
            // Never the PCI interrupt enable while the program runs.
            for (auto w : b->writes)
                EXPECT_FALSE(w & kPciEnable) << std::hex << w;
            EXPECT_EQ(s.arm(), c.observable);  // once only
        }
        // Destroyed: the start value is back, once, and the watcher released;
        // INTA# never asserted on the way.
        EXPECT_EQ(b->reg, c.start);
        // The last write is the plain start value: for 0x0143 no clear bit rides along, so any
        // clearing has to come in an earlier write.
        EXPECT_EQ(b->writes.back(), c.start);
        EXPECT_EQ(b->guarded, 0);
        // The first case ends with LINTi1 high; writing 0x0043 back before the board was quieted
        // would set this flag.
        EXPECT_FALSE(b->inta);
    }
}

TEST(InterruptSource, RestoreMasksTheEdgeClearBits) {
    Record rec;
    Record* b = &rec;
    b->reg = 0x0143;
    auto s = source(rec, hw::IrqSource::Auto, quietBoard(rec));
    ASSERT_TRUE(s->arm());
    // No look follows, so the latch is still set when restore() runs; quieting the board lowers
    // the input but does not clear it.
    FakeBridge::input(rec, 0, true);
    s->restore();
    const std::size_t writes = b->writes.size();
    s->restore();
    EXPECT_EQ(b->writes.back(), 0x0143);
    EXPECT_EQ(b->writes.size(), writes);  // the second restore writes nothing
    EXPECT_FALSE(b->inta);                // the latched edge was cleared before bit 6 came back
}

TEST(InterruptSource, RegistersThatCannotBeReached) {
    struct Row {
        const char* name;
        bool present, readFails, allOnes, writeFails;
        const char* reason;
    };
    const Row rows[] = {
        {"no registers", false, false, false, false, "cannot open"},
        {"read refused", true, true, false, false, "cannot be read"},
        {"all ones: powered down", true, false, true, false, "all ones"},
        {"write refused", true, false, false, true, "cannot be written"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Record rec;
        std::unique_ptr<FakeBridge> bridge;
        // Stays null in the row without registers, which skips the checks on the Record at the
        // end.
        Record* b = nullptr;
        if (r.present) {
            bridge = std::make_unique<FakeBridge>(rec);
            b = &rec;
            // The value the first table case arms with successfully, so a failure here comes from
            // the row's fault alone.
            b->reg = 0x0043;
            b->readFails = r.readFails;
            b->allOnes = r.allOnes;
            b->writeFails = r.writeFails;
        }
        // With a null bridge the third argument supplies the text that reason() must then contain.
        hw::InterruptSource s(std::move(bridge), hw::IrqSource::Auto,
                              r.present ? "" : "cannot open resource1: Permission denied");
        EXPECT_FALSE(s.arm());
        EXPECT_FALSE(s.armed());
        EXPECT_FALSE(s.active());
        EXPECT_NE(s.reason().find(r.reason), std::string::npos) << s.reason();
        // Restoring after a failed arm must do nothing, as there is no start value to give back.
        s.restore();
        if (b) {
            // In the two rows where reading fails or gives all ones, writes would be accepted and
            // logged, so an empty list shows that none was tried.
            EXPECT_TRUE(b->writes.empty());
            EXPECT_EQ(b->guarded, 0);
        }
    }
}

// Bit 6 comes back only when the board is quiet; else it stays off, and
// the run is noted for the next program.
TEST(InterruptSource, PciEnableBackOnlyWhenTheBoardIsQuiet) {
    struct Row {
        const char* name;
        std::uint16_t start;
        bool reachable, stuck, writeFails;
        std::uint16_t left;
        const char* why;  // part of the reason when bit 6 stays off
    };
    const Row rows[] = {
        {"quiet board", 0x0043, true, false, false, 0x0043, ""},
        {"active-low input", 0x0041, true, false, false, 0x0041, ""},
        {"latched edge cleared first", 0x0143, true, false, false, 0x0143, ""},
        {"board cannot be reached", 0x0043, false, false, false, 0x0003, "ports are gone"},
        {"board still requests", 0x0043, true, true, false, 0x0003, "still requests"},
        {"INTCSR cannot be written", 0x0043, true, false, true, 0x0003, "cannot be written"},
        {"start without bit 6: nothing to quiet", 0x0003, false, false, false, 0x0003, ""},
    };
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/dkr7-note-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    hw::setNoteFolder(folder);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Record rec;
        rec.reg = r.start;
        const hw::RestoreNote note("/tmp/no-such-tree", "0000:00:0d.0");
        // The rows share one note; one left by an earlier row could make arm() take over that
        // row's start value.
        note.clear();
        auto s = source(rec, hw::IrqSource::Auto, quietBoard(rec, r.reachable, r.stuck));
        s->setNote(note);
        ASSERT_TRUE(s->arm());
        // The active level is the polarity bit: high for 0x0043, low for 0x0041.
        FakeBridge::input(rec, 0, (r.start & kLint1High) != 0);  // the board requests
        // The pulse is over but its latch stays set, so this row needs the clear bit and not just
        // a quiet input.
        if (r.start & kLint1Edge) FakeBridge::input(rec, 0, false);
        // Set only after arming, so the write that turns bit 6 off succeeds and the one that would
        // turn it on again is refused.
        rec.writeFails = r.writeFails;
        const hw::GivenBack g = s->restore();
        EXPECT_EQ(g.whole, r.left == r.start);
        // When the write is refused the register keeps what arming put there, 0x0003.
        EXPECT_EQ(rec.reg & ~kLint1Clear, r.writeFails ? 0x0003 : r.left);
        // An empty expected text is found in any string, so the rows that restore fully put no
        // condition on the reason.
        EXPECT_NE(g.why.find(r.why), std::string::npos) << g.why;
        EXPECT_FALSE(rec.inta) << "INTA# asserted";
        EXPECT_EQ(rec.guarded, 0);
        hw::PendingRestore p;
        // A note exists exactly when something was not given back; the fields below are worth
        // reading only then.
        ASSERT_EQ(note.read(p), !g.whole);
        if (!g.whole) {
            EXPECT_EQ(p.start, r.start);
            EXPECT_EQ(p.left, r.start & ~kPciEnable);
            EXPECT_EQ(p.pid, long(getpid()));
            EXPECT_NE(p.why.find(r.why), std::string::npos) << p.why;
        }
        note.clear();
    }
    hw::setNoteFolder("");
    std::filesystem::remove_all(folder);
}

// A run before this one left bit 6 off: this program takes its start value
// over while INTCSR is as that run left it, and gives the bit back.
TEST(InterruptSource, TakesOverTheStartValueAnEarlierRunLeftOff) {
    char folder[] = "/tmp/dkr7-note-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    hw::setNoteFolder(folder);
    struct Row {
        const char* name;
        // INTCSR as this run finds it, set against the note's 0x0003 (left) and 0x0043 (start).
        // Equal to the first, the start value is taken over; equal to the second, the note is
        // dropped; 0x000B matches neither, so the note stays.
        std::uint16_t now;
        bool takenOver;
        std::uint16_t end;
        bool noteKept;
    };
    const Row rows[] = {
        {"as it was left", 0x0003, true, 0x0043, false},
        {"given back since: the note is stale", 0x0043, false, 0x0043, false},
        {"changed since: left alone", 0x000B, false, 0x000B, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const hw::RestoreNote note("/tmp/no-such-tree", "0000:00:0d.0");
        hw::PendingRestore left;
        left.start = 0x0043;
        left.left = 0x0003;
        left.pid = 4242;
        left.program = "dkr7test";
        left.when = 1700000000;
        left.why = "the board's ports cannot be reached";
        std::string error;
        ASSERT_TRUE(note.write(left, error)) << error;
        Record rec;
        rec.reg = r.now;
        {
            // Leaving this scope destroys the source, which gives the register back before the
            // checks below.
            auto s = source(rec, hw::IrqSource::Auto, quietBoard(rec));
            s->setNote(note);
            s->arm();
            EXPECT_EQ(s->tookOver(), r.takenOver);
            if (r.takenOver) {
                // The pid comes from the note, not from this process.
                EXPECT_EQ(s->earlierRun().pid, 4242);
            }
        }
        // In the first row the register never held bit 6 during this run, so 0x0043 can only come
        // from the note. In the last row the source gives back the 0x000B it found.
        EXPECT_EQ(rec.reg, r.end);
        hw::PendingRestore p;
        EXPECT_EQ(note.read(p), r.noteKept);
        note.clear();
    }
    hw::setNoteFolder("");
    std::filesystem::remove_all(folder);
}

TEST(InterruptSource, SourceNames) {
    const std::pair<const char*, hw::IrqSource> names[] = {{"auto", hw::IrqSource::Auto},
                                                           {"lint1", hw::IrqSource::Lint1},
                                                           {"lint2", hw::IrqSource::Lint2},
                                                           {"none", hw::IrqSource::None}};
    // Checks both directions, so the parser and the name function must agree on each spelling.
    for (const auto& [text, value] : names) {
        hw::IrqSource s = hw::IrqSource::None;
        EXPECT_TRUE(hw::parseIrqSource(text, s));
        EXPECT_EQ(s, value);
        EXPECT_STREQ(hw::irqSourceName(value), text);
    }
    // A value other than the enum's None, so the check at the end shows that a rejected text
    // leaves the output untouched.
    hw::IrqSource s = hw::IrqSource::Lint2;
    // Matching is exact: empty text, capitals, a trailing space and a digit are all refused.
    for (const char* bad : {"", "LINT1", "lint3", "auto ", "0"})
        EXPECT_FALSE(hw::parseIrqSource(bad, s)) << bad;
    EXPECT_EQ(s, hw::IrqSource::Lint2);
}

}  // namespace
