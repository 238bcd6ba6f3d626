// The board's interrupt as seen at its bridge: a table of cases against a
// fake bridge (an INTCSR whose status bits follow two inputs).
#include "platform/hw/irq_source.h"

#include <gtest/gtest.h>

#include <cerrno>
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
    std::uint16_t reg = 0;
    bool in[2] = {false, false};
    bool latch[2] = {false, false};
    bool readFails = false, writeFails = false, allOnes = false;
    std::vector<std::uint16_t> writes;
    int guarded = 0;
};

struct FakeBridge : hw::BridgeRegs {
    explicit FakeBridge(Record& rec) : r(rec) {}
    Record& r;
    std::uint16_t& reg = r.reg;
    bool (&in)[2] = r.in;
    bool (&latch)[2] = r.latch;
    bool &readFails = r.readFails, &writeFails = r.writeFails, &allOnes = r.allOnes;
    std::vector<std::uint16_t>& writes = r.writes;
    int& guarded = r.guarded;

    bool edge(int i) const {
        return (reg & (i ? kLint2Edge : kLint1Edge)) && (reg & (i ? kLint2High : kLint1High));
    }
    bool status(int i) const {
        bool high = reg & (i ? kLint2High : kLint1High);
        return edge(i) ? latch[i] : in[i] == high;
    }
    static void input(Record& r, int i, bool level) {
        FakeBridge b(r);
        b.setInput(i, level);
    }
    void setInput(int i, bool level) {
        if (edge(i) && level && !in[i]) latch[i] = true;
        in[i] = level;
    }
    bool read16(unsigned off, std::uint16_t& v) override {
        EXPECT_EQ(off, hw::kIntcsr);
        if (readFails) return errno = EIO, false;
        if (allOnes) return v = 0xFFFF, true;
        v = std::uint16_t((reg & ~(kLint1Status | kLint2Status | kLint1Clear | kLint2Clear)) |
                          (status(0) ? kLint1Status : 0) | (status(1) ? kLint2Status : 0));
        return true;
    }
    bool write16(unsigned off, std::uint16_t v) override {
        EXPECT_EQ(off, hw::kIntcsr);
        if (writeFails) return errno = EACCES, false;
        writes.push_back(v);
        if (v & kLint1Clear) latch[0] = false;
        if (v & kLint2Clear) latch[1] = false;
        reg = std::uint16_t(v & ~(kLint1Clear | kLint2Clear | kLint1Status | kLint2Status));
        return true;
    }
    void guard(std::uint16_t) override { ++guarded; }
    void unguard() override { --guarded; }
};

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
        b->reg = c.start;
        {
            hw::InterruptSource s(std::make_unique<FakeBridge>(rec), c.source);
            EXPECT_EQ(s.arm(), c.observable);
            EXPECT_EQ(s.observable(), c.observable);
            EXPECT_TRUE(s.armed());
            EXPECT_EQ(s.startValue() & ~(kLint1Status | kLint2Status), c.start);
            if (!c.observable) {
                EXPECT_NE(s.reason().find(c.reason), std::string::npos) << s.reason();
            }
            ASSERT_FALSE(b->writes.empty());
            EXPECT_EQ(b->writes.front(), c.armedWith);
            EXPECT_EQ(b->guarded, 1);
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                const Step& st = c.steps[i];
                if (st.line) FakeBridge::input(rec, st.line - 1, st.level);
                EXPECT_EQ(s.active(), st.active) << "step " << i;
            }
            // Never the PCI interrupt enable while the program runs.
            for (auto w : b->writes)
                EXPECT_FALSE(w & kPciEnable) << std::hex << w;
            EXPECT_EQ(s.arm(), c.observable);  // once only
        }
        // Destroyed: the start value is back, once, and the watcher released.
        EXPECT_EQ(b->reg, c.start);
        EXPECT_EQ(b->writes.back(), c.start);
        EXPECT_EQ(b->guarded, 0);
    }
}

TEST(InterruptSource, RestoreMasksTheEdgeClearBits) {
    Record rec;
    Record* b = &rec;
    b->reg = 0x0143;
    hw::InterruptSource s(std::make_unique<FakeBridge>(rec), hw::IrqSource::Auto);
    ASSERT_TRUE(s.arm());
    FakeBridge::input(rec, 0, true);
    s.restore();
    s.restore();
    EXPECT_EQ(b->writes.back() & (kLint1Clear | kLint2Clear), 0);
    EXPECT_EQ(b->writes.size(), 2u);  // armed, restored; the second restore writes nothing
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
        Record* b = nullptr;
        if (r.present) {
            bridge = std::make_unique<FakeBridge>(rec);
            b = &rec;
            b->reg = 0x0043;
            b->readFails = r.readFails;
            b->allOnes = r.allOnes;
            b->writeFails = r.writeFails;
        }
        hw::InterruptSource s(std::move(bridge), hw::IrqSource::Auto,
                              r.present ? "" : "cannot open resource1: Permission denied");
        EXPECT_FALSE(s.arm());
        EXPECT_FALSE(s.armed());
        EXPECT_FALSE(s.active());
        EXPECT_NE(s.reason().find(r.reason), std::string::npos) << s.reason();
        s.restore();
        if (b) {
            EXPECT_TRUE(b->writes.empty());
            EXPECT_EQ(b->guarded, 0);
        }
    }
}

TEST(InterruptSource, SourceNames) {
    const std::pair<const char*, hw::IrqSource> names[] = {{"auto", hw::IrqSource::Auto},
                                                           {"lint1", hw::IrqSource::Lint1},
                                                           {"lint2", hw::IrqSource::Lint2},
                                                           {"none", hw::IrqSource::None}};
    for (const auto& [text, value] : names) {
        hw::IrqSource s = hw::IrqSource::None;
        EXPECT_TRUE(hw::parseIrqSource(text, s));
        EXPECT_EQ(s, value);
        EXPECT_STREQ(hw::irqSourceName(value), text);
    }
    hw::IrqSource s = hw::IrqSource::Lint2;
    for (const char* bad : {"", "LINT1", "lint3", "auto ", "0"})
        EXPECT_FALSE(hw::parseIrqSource(bad, s)) << bad;
    EXPECT_EQ(s, hw::IrqSource::Lint2);
}

}  // namespace
