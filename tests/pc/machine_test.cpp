// The machine around the controllers: port bus, trace, vectors and their
// default routines, the interrupt flag, the audit and the clocks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "tests/pc/pc_fixture.h"

namespace {

// A device that remembers what reached it.
class Latch : public pc::PortDevice {
  public:
    // Indexing the map creates missing entries, so a port that was never written reads as 0.
    std::map<unsigned, std::uint16_t> regs;
    std::vector<std::string> seen;
    // Devices are given the full bus address and not an offset into their range, so port 0x302 is
    // logged as 770.
    std::uint16_t in(unsigned port, bool wide) override {
        seen.push_back((wide ? "inw " : "inb ") + std::to_string(port));
        return regs[port];
    }
    void out(unsigned port, std::uint16_t v, bool wide) override {
        seen.push_back((wide ? "outw " : "outb ") + std::to_string(port));
        regs[port] = v;
    }
};

using MachineTest = VirtualPcTest;

// The refused claims cover a partial overlap, the interrupt controller's own port, and a range
// running past 0xFFFF (0xFFFC + 8 = 0x10004).
TEST_F(MachineTest, PortBusRoutesClaimedRangesAndUnclaimedPortsReadAllOnes) {
    Latch a, b;
    ASSERT_TRUE(m->claim(0x300, 8, a));
    ASSERT_TRUE(m->claim(0x310, 8, b));
    EXPECT_FALSE(m->claim(0x306, 4, b)) << "overlap";
    EXPECT_FALSE(m->claim(0x20, 1, b)) << "controller ports";
    EXPECT_FALSE(m->claim(0xFFFC, 8, b)) << "beyond the port space";

    pc::outport(0x302, 0x1234);
    pc::outportb(0x317, 0x56);
    EXPECT_EQ(pc::inport(0x302), 0x1234);
    EXPECT_EQ(pc::inportb(0x317), 0x56);
    EXPECT_EQ(a.seen, (std::vector<std::string>{"outw 770", "inw 770"}));
    EXPECT_EQ(b.seen, (std::vector<std::string>{"outb 791", "inb 791"}));

    // 0x308 and 0x318 are the first ports after the two ranges and 0x2FF the last one before them,
    // so an off-by-one in the routing shows here. An unclaimed read gives all ones in the width
    // asked for.
    EXPECT_EQ(pc::inport(0x308), 0xFFFF);
    EXPECT_EQ(pc::inportb(0x2FF), 0xFF);
    pc::outport(0x318, 1);  // goes nowhere
    EXPECT_EQ(b.seen.size(), 2u);

    m->release(a);
    EXPECT_EQ(pc::inport(0x302), 0xFFFF);
}

// The ranges touch without overlapping: 0x308 + 0xF0 = 0x3F8 and 0x3F8 + 8 = 0x400. Device c holds
// two of them, so one device may claim more than one range.
TEST_F(MachineTest, ClaimsInAnyOrderRouteTheirPortsAndStayApart) {
    Latch a, b, c;
    ASSERT_TRUE(m->claim(0x400, 8, a));
    ASSERT_TRUE(m->claim(0x300, 8, b));
    ASSERT_TRUE(m->claim(0x3F8, 8, c)) << "right below a";
    ASSERT_TRUE(m->claim(0x308, 0xF0, c)) << "from b's end up to c's start";
    EXPECT_FALSE(m->claim(0x2FC, 8, c)) << "reaches into b from below";
    EXPECT_FALSE(m->claim(0x404, 1, c)) << "inside a";
    EXPECT_FALSE(m->claim(0x3FF, 2, c)) << "across c and a";
    pc::outport(0x400, 1);
    pc::outport(0x306, 2);
    pc::outport(0x3FE, 3);
    pc::outport(0x3F6, 4);
    // This write comes last on purpose. It makes b the most recently reached device, so the
    // release below also checks that no remembered route to it survives.
    pc::outport(0x300, 5);
    EXPECT_EQ(a.regs[0x400], 1);
    EXPECT_EQ(b.regs[0x306], 2);
    EXPECT_EQ(b.regs[0x300], 5);
    EXPECT_EQ(c.regs[0x3FE], 3);
    EXPECT_EQ(c.regs[0x3F6], 4);
    m->release(b);
    EXPECT_EQ(pc::inport(0x300), 0xFFFF) << "released while it was the last one reached";
    EXPECT_EQ(pc::inport(0x408), 0xFFFF);
}

TEST_F(MachineTest, TraceReportsEveryAccessWithItsWidth) {
    Latch a;
    m->claim(0x300, 8, a);
    a.regs[0x304] = 0x40D0;
    std::vector<std::string> lines;
    // The callback holds a reference to lines, and it is removed before the last read, which must
    // therefore add no sixth entry. Byte accesses show two hex digits and word accesses four.
    m->setTrace([&](const std::string& l) { lines.push_back(l); });
    pc::outport(0x302, 0xFFFE);
    pc::inport(0x304);
    pc::inportb(0x21);
    pc::outportb(0x21, 0x5);
    pc::inport(0x1234);
    m->setTrace(nullptr);
    pc::inport(0x304);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"out 0x0302 0xFFFE", "in 0x0304 0x40D0", "in 0x0021 0xFF",
                                        "out 0x0021 0x05", "in 0x1234 0xFFFF"}));
}

// Interrupt routines are plain functions without captures, so they report through this global. It
// outlives a test, hence the clear() before use.
std::vector<int> gTaken;
// The audit test installs this just to have an address that differs from the vector's earlier
// routine.
void routineA() {
    gTaken.push_back(1);
}

TEST_F(MachineTest, DefaultRoutinesEndTheirInterruptAsABiosWould) {
    m->setMasks(0x00, 0x00);
    // Levels 5 and 0 belong to the master and 10 and 15 to the slave. A slave level is also in
    // service on the master, so its routine must end the interrupt on both controllers, and both
    // isr values are checked.
    for (unsigned irq : {5u, 10u, 0u, 15u}) {
        SCOPED_TRACE(irq);
        m->raiseIrq(irq);
        m->poll();
        EXPECT_EQ(m->master().isr, 0);
        EXPECT_EQ(m->slave().isr, 0);
        m->lowerIrq(irq);
    }
    EXPECT_EQ(pc::getvect(0x0D), pc::Machine::defaultRoutine(0x0D));
    // Every vector compared here has its own default routine, so a routine put back on the wrong
    // vector can be noticed.
    EXPECT_NE(pc::Machine::defaultRoutine(0x0D), pc::Machine::defaultRoutine(0x0E));
}

TEST_F(MachineTest, InterruptFlagHoldsRequestsAndRoutineRunsWithItClear) {
    m->setMasks(0x00, 0x00);
    gTaken.clear();
    // Static, because a lambda without captures can still use it. It starts as true, so the false
    // expected below must have been written by the routine.
    static bool flagInside = true;
    pc::setvect(0x0D, [] {
        flagInside = pc::machine().interruptsEnabled();
        gTaken.push_back(5);
        pc::outportb(0x20, 0x20);
    });
    // With the flag clear, the request has to stay pending through a wait, a clock read and a port
    // read. enable() then delivers it before returning.
    pc::disable();
    m->raiseIrq(5);
    pc::delay(1);
    pc::time();
    pc::inportb(0x21);
    EXPECT_TRUE(gTaken.empty());
    pc::enable();
    EXPECT_EQ(gTaken, std::vector<int>{5});
    EXPECT_FALSE(flagInside);
    EXPECT_TRUE(m->interruptsEnabled()) << "restored by the return";
    // A null routine is a bare return.
    pc::setvect(0x0C, nullptr);
    m->raiseIrq(4);
    m->poll();
    // The bare return sends no end of interrupt, so level 4 stays in service: 1 << 4 = 0x10.
    EXPECT_EQ(m->master().isr, 0x10);
}

TEST_F(MachineTest, EveryPlatformCallIsAnInstructionBoundary) {
    // Answers at once, so the kbhit and getch rows neither read standard input nor wait for it.
    struct NoKeys : pc::KeyboardSource {
        bool kbhit() override { return false; }
        int getch() override { return 'k'; }
    } keys;
    pc::setKeyboard(&keys);
    m->setMasks(0x00, 0x00);
    pc::setvect(0x0D, [] {
        gTaken.push_back(5);
        pc::outportb(0x20, 0x20);
    });
    // Each entry must deliver a pending interrupt by itself, even when it has nothing else to do:
    // port 0x80 is unclaimed, delay(0) waits no time and enable() finds the flag already set.
    const struct {
        const char* name;
        void (*call)();
    } calls[] = {
        {"inportb", [] { pc::inportb(0x80); }}, {"outportb", [] { pc::outportb(0x80, 0); }},
        {"inport", [] { pc::inport(0x80); }},   {"outport", [] { pc::outport(0x80, 0); }},
        {"delay", [] { pc::delay(0); }},        {"time", [] { pc::time(); }},
        {"kbhit", [] { pc::kbhit(); }},         {"getch", [] { pc::getch(); }},
        {"enable", [] { pc::enable(); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        gTaken.clear();
        m->raiseIrq(5);  // a device's line; nothing taken yet
        EXPECT_TRUE(gTaken.empty());
        c.call();
        EXPECT_EQ(gTaken, std::vector<int>{5});
        // Lowering the line lets the next row raise it afresh; together with the end of interrupt
        // sent by the routine, this keeps the rows independent.
        m->lowerIrq(5);
    }
    // keys is local to this test, so the platform must drop its pointer before the object goes
    // away.
    pc::setKeyboard(nullptr);
}

TEST_F(MachineTest, AuditNamesEveryDifferenceFromTheStart) {
    m->setMasks(0xB8, 0xFF);
    // Records the state that audit() compares with, so the masks have to be set before it. An
    // empty string means no difference.
    m->markStart();
    EXPECT_EQ(m->audit(), "");
    auto old = pc::getvect(0x72);
    pc::setvect(0x72, routineA);
    pc::outportb(0xA1, 0xFB);
    EXPECT_EQ(m->audit(), "vector 0x72 changed; slave mask 0xFB, was 0xFF");
    pc::setvect(0x72, old);
    pc::outportb(0xA1, 0xFF);
    EXPECT_EQ(m->audit(), "");

    pc::setvect(0x0D, nullptr);  // no EOI: level 5 stays in service
    // 0x98 is 0xB8 with bit 5 cleared, which opens level 5 just long enough for one interrupt to
    // be taken.
    pc::outportb(0x21, 0x98);
    m->raiseIrq(5);
    m->poll();
    // Mask and vector are put back, so the unfinished interrupt is the one difference left: bit 5
    // of the master, 0x20.
    pc::outportb(0x21, 0xB8);
    pc::setvect(0x0D, pc::Machine::defaultRoutine(0x0D));
    EXPECT_EQ(m->audit(), "in service: master 0x20, slave 0x00");
}

// A port access is a bus cycle of kPortCycleNs on the virtual clock,
// whatever it reaches (a device, the controllers, nothing), and a wait after
// it lasts its whole time from there.
TEST_F(MachineTest, VirtualClockCountsEachPortAccessAsABusCycle) {
    Latch a;
    ASSERT_TRUE(m->claim(0x300, 8, a));
    const std::int64_t n0 = m->clock().nowNs();
    pc::outport(0x302, 1);
    pc::inport(0x302);
    pc::outportb(0x21, 0xB8);
    pc::inportb(0x21);
    pc::inportb(0x1234);
    // Two accesses reach the device, two the controller and one nothing, and all five cost the
    // same. The clock is virtual, so the sums can be compared exactly.
    EXPECT_EQ(m->clock().nowNs() - n0, 5 * pc::kPortCycleNs);
    pc::delay(1);
    EXPECT_EQ(m->clock().nowNs() - n0, 5 * pc::kPortCycleNs + 1'000'000);
    // The device is a local object and must leave the port bus before it is destroyed.
    m->release(a);
}

TEST_F(MachineTest, VirtualClockAdvancesByWaiting) {
    long t0 = pc::time();
    std::int64_t n0 = m->clock().nowNs();
    for (int i = 0; i < 2500; ++i)
        pc::delay(1);
    // 2500 waits of 1 ms make 2.5 s. pc::time() counts whole seconds, so it moves by 2.
    EXPECT_EQ(m->clock().nowNs() - n0, 2'500'000'000);
    EXPECT_EQ(pc::time() - t0, 2);
}

// Just the lower bound is checked, because a real system may wake the caller later than asked.
TEST(RealClock, EachWaitLastsAtLeastItsTime) {
    auto c = pc::makeRealClock();
    for (int i = 0; i < 20; ++i) {
        std::int64_t start = c->nowNs();
        c->waitUntil(start + 1'000'000);
        EXPECT_GE(c->nowNs() - start, 1'000'000);
    }
}

}  // namespace

namespace {

// A traced access's line is as long as its kind says, within the bounds
// the trace's buffer is sized by.
TEST(PortAccessText, LengthBoundsAndLayout) {
    // The fields are port, value, output and wide. A byte read gives the shortest text, "in 0x0021
    // 0xB8" with 14 characters, and a word write the longest, "out 0x0300 0x1111" with 17.
    const struct {
        pc::PortAccess a;
        const char* text;
    } rows[] = {
        {{0x0021, 0xB8, false, false}, "in 0x0021 0xB8"},
        {{0x0300, 0x1111, true, true}, "out 0x0300 0x1111"},
        {{0x0302, 0x00FF, false, true}, "in 0x0302 0x00FF"},
        {{0x00A0, 0x20, true, false}, "out 0x00A0 0x20"},
    };
    for (const auto& r : rows) {
        char buf[pc::PortAccess::kMaxText];
        // The string is built from the returned count, so no terminating zero is needed in the
        // buffer. length() must give the same number without formatting.
        const std::size_t n = r.a.format(buf);
        EXPECT_EQ(std::string(buf, n), r.text);
        EXPECT_EQ(r.a.length(), n) << r.text;
        EXPECT_GE(n, pc::PortAccess::kMinText);
        EXPECT_LE(n, pc::PortAccess::kMaxText);
    }
}

}  // namespace
