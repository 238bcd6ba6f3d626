// The simulated DKR7-PCI board: the behaviour the loopback tests rely on,
// the reset, the interrupt request and the configured faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "platform/sim/sim_machine.h"

namespace {

constexpr unsigned kBase = 0x300;

int gInterrupts = 0;
void countingRoutine() {
    ++gInterrupts;
    pc::inport(kBase + 6);  // take the flags, so the request drops
    // Without the end-of-interrupt command the controller would keep IRQ 5 in service and hold
    // back later requests, so the count would stop at 1.
    pc::outportb(pc::pic::kMasterCommand, pc::pic::kEoi);
}

class Board : public ::testing::Test {
  protected:
    void SetUp() override { pc::resetPlatform(); }
    void TearDown() override { pc::resetPlatform(); }

    // A machine with one board at 0x300 on IRQ 5 (unmasked, counted).
    sim::Dkr7Board& make(sim::BoardConfig b = {}) {
        sim::MachineConfig c;
        c.clock = sim::ClockKind::Virtual;
        c.boards.push_back(b);
        std::string error;
        EXPECT_TRUE(sim::installMachine(c, error)) << error;
        m = sim::current();
        pc::setvect(pc::pic::vectorOf(5), countingRoutine);
        pc::outportb(pc::pic::kMasterData, 0x98);  // IRQ 5 open too
        gInterrupts = 0;
        return m->board(0);
    }
    // The same port means different things by direction: base + 4 takes the edge mode but returns
    // the board's ID and resets it, and base + 6 takes the mask but returns the flags and clears
    // them.
    void wdk(std::uint16_t v) { pc::outport(kBase, v); }
    void wdt(std::uint16_t v) { pc::outport(kBase + 2, v); }
    void wdd(std::uint16_t v) { pc::outport(kBase + 4, v); }
    void wdm(std::uint16_t v) { pc::outport(kBase + 6, v); }
    std::uint16_t rdk() { return pc::inport(kBase); }
    std::uint16_t rdt() { return pc::inport(kBase + 2); }
    std::uint16_t rid() { return pc::inport(kBase + 4); }
    std::uint16_t rin() { return pc::inport(kBase + 6); }

    sim::SimMachine* m = nullptr;
};

TEST_F(Board, StaticReadBackThroughThePlugForEverySingleBit) {
    make();
    for (int n = 0; n < 16; ++n) {
        auto k = std::uint16_t(1u << n);
        wdk(k);
        // T carries the complement of K, so swapped or joined words would show. The cast drops the
        // upper bits that ~ sets after promotion to int.
        wdt(std::uint16_t(~k));
        EXPECT_EQ(rdk(), k);
        EXPECT_EQ(rdt(), std::uint16_t(~k));
        wdk(std::uint16_t(~k));
        wdt(k);
        EXPECT_EQ(rdk(), std::uint16_t(~k));
        EXPECT_EQ(rdt(), k);
    }
    wdk(0xFFFF);
    wdt(0);
    EXPECT_EQ(rdk(), 0xFFFF);
    EXPECT_EQ(rdt(), 0);
}

TEST_F(Board, EdgeFlagsLatchTheSelectedDirectionAndClearOnRead) {
    make();
    struct Mode {
        std::uint16_t mode, kStart, tStart;
        bool fallingK;
    };
    for (Mode md : {Mode{0xFF00, 0xFFFF, 0, true}, Mode{0x00FF, 0, 0xFFFF, false}}) {
        SCOPED_TRACE(md.mode);
        wdk(md.kStart);
        wdt(md.tStart);
        wdd(md.mode);
        // Moving to the start levels may itself latch edges, so those flags are discarded first.
        rin();
        for (int n = 0; n < 8; ++n) {
            // Each step moves one more line: for n = 3, K goes from 0xFFF8 to 0xFFF0 while T goes
            // from 0x0007 to 0x000F. K flags sit in the high byte and T flags in the low one,
            // giving 0x0808.
            auto i = std::uint16_t(0xFFFE << n);
            wdk(md.fallingK ? i : std::uint16_t(~i));
            wdt(md.fallingK ? std::uint16_t(~i) : i);
            EXPECT_EQ(rin(), std::uint16_t(0x0101 << n)) << n;
            EXPECT_EQ(rin(), 0) << "second read";
        }
        // The opposite edges latch nothing.
        wdk(md.kStart);
        wdt(md.tStart);
        EXPECT_EQ(rin(), 0);
    }
    // Lines 8..15 have no edge detection; flags latch whatever the mask.
    wdd(0);
    wdm(0);
    wdk(0);
    wdt(0);
    rin();
    wdk(0xFF00);
    wdt(0xFF00);
    EXPECT_EQ(rin(), 0);
    wdk(0xFF01);
    EXPECT_EQ(rin(), 0x0100);
    EXPECT_EQ(gInterrupts, 0);
}

TEST_F(Board, InterruptOnEveryStepOfAWalkingOneUnderTheMask) {
    make();
    struct Walk {
        std::uint16_t mask;
        bool onK;
        int expected;
    };
    // The high mask byte serves K and the low one T, so a walk under the other half's mask expects
    // nothing. In mode 0 rising edges count, so a step that also drops the previous bit still
    // gives one interrupt, eight in all.
    for (Walk w : {Walk{0xFF00, true, 8}, Walk{0x00FF, false, 8}, Walk{0, true, 0},
                   Walk{0, false, 0}, Walk{0x00FF, true, 0}, Walk{0xFF00, false, 0}}) {
        SCOPED_TRACE(w.mask);
        wdk(0);
        wdt(0);
        wdd(0);
        // A walk with a closed mask leaves its flags latched. Unread, they would raise an
        // interrupt as soon as the next mask opens.
        rin();
        wdm(w.mask);
        gInterrupts = 0;
        for (std::uint16_t k = 1; k <= 0x80; k = std::uint16_t(k << 1)) {
            if (w.onK)
                wdk(k);
            else
                wdt(k);
        }
        EXPECT_EQ(gInterrupts, w.expected);
        wdm(0);
    }
}

TEST_F(Board, ReadingRidResetsOutputsModeAndMaskAndWithdrawsTheRequest) {
    auto& b = make();
    // With interrupts off the counting routine cannot read the flags, so the request stays up to
    // be observed.
    pc::disable();
    // Bit 8 of 0x1234 is clear, which selects the rising edge for K0.
    wdd(0x1234);
    wdm(0xFF00);
    wdk(0x0001);  // rising K0: flag, request
    wdt(0xABCD);
    EXPECT_TRUE(b.requesting());
    EXPECT_EQ(rid(), 0x40D0);
    EXPECT_FALSE(b.requesting());
    EXPECT_EQ(b.outK(), 0);
    EXPECT_EQ(b.outT(), 0);
    EXPECT_EQ(b.mode(), 0);
    EXPECT_EQ(b.mask(), 0);
    EXPECT_EQ(rdk(), 0);
    EXPECT_EQ(rdt(), 0);
    // The latched controller request still arrives once; after it nothing
    // more until the mask is written again.
    pc::enable();
    gInterrupts = 0;
    rin();
    wdk(1);
    wdk(0);
    wdk(1);
    EXPECT_EQ(gInterrupts, 0);
    wdm(0xFF00);
    EXPECT_EQ(gInterrupts, 1) << "the flag latched meanwhile raises it";
}

TEST_F(Board, ByteAccessesAndOddPortsReachNoRegister) {
    make();
    wdk(0x1234);
    EXPECT_EQ(pc::inportb(kBase), 0xFF);
    EXPECT_EQ(pc::inport(kBase + 1), 0xFFFF);
    // Both writes carry 0, so if either reached the K register, the 0x1234 written earlier would
    // be gone.
    pc::outportb(kBase, 0x00);
    pc::outport(kBase + 1, 0);
    EXPECT_EQ(rdk(), 0x1234);
    EXPECT_EQ(pc::inportb(kBase + 4), 0xFF);
    EXPECT_EQ(rdk(), 0x1234) << "a byte read of RID does not reset";
}

// Lets a table row state just its fault. The lambdas capture nothing, so they convert to a plain
// function pointer.
sim::BoardConfig with(void (*f)(sim::BoardConfig&)) {
    sim::BoardConfig b;
    f(b);
    return b;
}

TEST_F(Board, InputsFollowPlugAndStuckBits) {
    // Stuck bits are ORed onto what the plug returns: 0x5A5A with 0x8001 gives 0xDA5B. They show
    // with the plug off too, when the rest reads 0.
    const struct {
        const char* name;
        sim::BoardConfig b;
        std::uint16_t k, t;
    } cases[] = {
        {"plug fitted", {}, 0x5A5A, 0x0FF0},
        {"plug off", with([](sim::BoardConfig& b) { b.plug = false; }), 0, 0},
        {"stuck K", with([](sim::BoardConfig& b) { b.stuckK = 0x8001; }), 0xDA5B, 0x0FF0},
        {"stuck T, plug off", with([](sim::BoardConfig& b) {
             b.stuckT = 0x0100;
             b.plug = false;
         }),
         0, 0x0100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::resetPlatform();
        make(c.b);
        wdk(0x5A5A);
        wdt(0x0FF0);
        EXPECT_EQ(rdk(), c.k);
        EXPECT_EQ(rdt(), c.t);
    }
}

TEST_F(Board, FlagAndInterruptFaults) {
    const struct {
        const char* name;
        sim::BoardConfig b;
        std::uint16_t first, second;  // two reads after a rising K0 edge
        int interrupts;               // with the mask open for K0
    } cases[] = {
        {"sound", {}, 0x0100, 0, 1},
        {"no-flags", with([](sim::BoardConfig& b) { b.noFlags = true; }), 0, 0, 0},
        {"sticky-flags", with([](sim::BoardConfig& b) { b.stickyFlags = true; }), 0x0100, 0x0100,
         1},
        {"no-irq", with([](sim::BoardConfig& b) { b.noIrq = true; }), 0x0100, 0, 0},
        {"stuck K0: no edge", with([](sim::BoardConfig& b) { b.stuckK = 1; }), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::resetPlatform();
        make(c.b);
        pc::disable();
        wdk(1);
        EXPECT_EQ(rin(), c.first);
        EXPECT_EQ(rin(), c.second);
        // K0 must go low again before the second part, or the later write of 1 would be no edge.
        wdk(0);
        rin();
        pc::enable();
        wdm(0x0100);
        wdk(1);
        EXPECT_EQ(gInterrupts, c.interrupts);
    }
}

TEST_F(Board, SpuriousIrqFaultRaisesOnEveryKWriteWhateverTheMask) {
    make(with([](sim::BoardConfig& b) { b.spuriousIrq = true; }));
    // The two equal writes count as well, so the fault depends on the write and not on a changed
    // level. The T write adds nothing, which leaves three.
    wdk(0);
    wdk(0);
    wdt(0xFFFF);
    wdk(0x1234);
    EXPECT_EQ(gInterrupts, 3);
}

TEST_F(Board, RequestReachesTheControllerOfItsLineOnly) {
    const struct {
        unsigned irq;
        std::uint8_t masterIrr, slaveIrr;
    } cases[] = {{5, 0x20, 0}, {10, 0, 0x04}, {15, 0, 0x80}, {3, 0x08, 0},
                 {0, 0, 0},    {16, 0, 0},    {255, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.irq);
        pc::resetPlatform();
        sim::BoardConfig b;
        b.irq = c.irq;
        make(b);
        // Everything masked: the requests stay visible in IRR (a masked
        // slave passes nothing on to the master).
        pc::outportb(pc::pic::kMasterData, 0xFF);
        pc::outportb(pc::pic::kSlaveData, 0xFF);
        wdm(0xFF00);
        wdk(1);
        EXPECT_EQ(m->master().irr, c.masterIrr);
        EXPECT_EQ(m->slave().irr, c.slaveIrr);
    }
}

}  // namespace
