// Register access and the interrupt hookup of dkr7test on the simulated PC:
// vectors, masks, the order of the port accesses and the handler's EOIs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/defines.h"
#include "board/dkr7_pci.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "platform/sim/sim_machine.h"

namespace {

// An empty routine whose only use is its address: the hook test puts it in the vector beforehand,
// so that the value saved in oldfunc_int can be recognised.
void otherRoutine() {}

class Hookup : public ::testing::Test {
  protected:
    void SetUp() override { resetProgramState(); }
    // The platform goes first because the machine's trace callback writes into this fixture's
    // `trace`, which must outlive it.
    void TearDown() override {
        pc::resetPlatform();
        resetProgramState();
    }
    // One board at 0x300 on `irq`, every port access traced.
    sim::SimMachine& make(unsigned irq) {
        // Called once per table row, so each row starts on a new machine with the default masks.
        pc::resetPlatform();
        sim::MachineConfig c = sim::defaultMachine();
        c.clock = sim::ClockKind::Virtual;
        c.boards[0].irq = irq;
        std::string error;
        EXPECT_TRUE(sim::installMachine(c, error)) << error;
        sim::SimMachine& m = *sim::current();
        m.setTrace([this](const std::string& l) { trace.push_back(l); });
        // The hooked routine takes no arguments, so the board's address and IRQ are set here as
        // program globals.
        BAddress = 0x300;
        kIRQ = std::uint8_t(irq);
        return m;
    }
    // Empties the trace as it returns it, so each call yields only the accesses since the previous
    // one.
    std::vector<std::string> take() { return std::exchange(trace, {}); }
    std::vector<std::string> trace;
};

TEST_F(Hookup, RegisterFunctionsAreOneWordAccessEach) {
    make(5);
    wdk(0x300, 0x1111);
    wdt(0x300, 0x2222);
    wdd(0x300, 0x3333);
    wdm(0x300, 0);
    EXPECT_EQ(rdk(0x300), 0x1111);
    EXPECT_EQ(rdt(0x300), 0x2222);
    rin(0x300);  // the rising edges of the two writes, mode being 0
    EXPECT_EQ(rid(0x300), 0x40D0);
    // In the flag word K lines sit in the high byte and T lines in the low one: 0x1111 on K gives
    // 0x1100, 0x2222 on T gives 0x0022, together 0x1122.
    EXPECT_EQ(take(), (std::vector<std::string>{"out 0x0300 0x1111", "out 0x0302 0x2222",
                                                "out 0x0304 0x3333", "out 0x0306 0x0000",
                                                "in 0x0300 0x1111", "in 0x0302 0x2222",
                                                "in 0x0306 0x1122", "in 0x0304 0x40D0"}));
}

TEST_F(Hookup, HookAndReleaseForEachKindOfIrq) {
    // IRQ 0-7 use vector 0x08 + irq and the master mask, IRQ 8-15 use 0x70 + irq - 8 and the
    // slave's. Hooking clears one bit: IRQ 5 turns 0xB8 into 0x98, IRQ 10 turns 0xFF into 0xFB.
    // The master stays at 0xB8 for slave IRQs, as its cascade bit 2 is already 0.
    const struct {
        unsigned irq;
        int vector;                     // -1: nothing hooked
        std::uint8_t master, slave;     // masks while hooked
        std::vector<std::string> hook;  // port accesses of dk_irq
        std::vector<std::string> release;
    } cases[] = {
        {5,
         0x0D,
         0x98,
         0xFF,
         {"in 0x0021 0xB8", "out 0x0021 0x98"},
         {"in 0x0304 0x40D0", "out 0x0021 0xB8"}},
        {3,
         0x0B,
         0xB0,
         0xFF,
         {"in 0x0021 0xB8", "out 0x0021 0xB0"},
         {"in 0x0304 0x40D0", "out 0x0021 0xB8"}},
        {10,
         0x72,
         0xB8,
         0xFB,
         {"in 0x00A1 0xFF", "out 0x00A1 0xFB"},
         {"in 0x0304 0x40D0", "out 0x00A1 0xFF"}},
        {15,
         0x77,
         0xB8,
         0x7F,
         {"in 0x00A1 0xFF", "out 0x00A1 0x7F"},
         {"in 0x0304 0x40D0", "out 0x00A1 0xFF"}},
        {0, -1, 0xB8, 0xFF, {}, {"in 0x0304 0x40D0"}},
        {16, -1, 0xB8, 0xFF, {}, {"in 0x0304 0x40D0"}},
        {255, -1, 0xB8, 0xFF, {}, {"in 0x0304 0x40D0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.irq);
        sim::SimMachine& m = make(c.irq);
        if (c.vector >= 0) pc::setvect(c.vector, otherRoutine);
        // Marked after otherRoutine is in place, so the audit after dk_end expects that vector
        // back.
        m.markStart();
        // The vector must be in place when the line is unmasked.
        bool vectorFirst = true;
        m.setTrace([&](const std::string& l) {
            trace.push_back(l);
            if (l.rfind("out 0x0021", 0) == 0 || l.rfind("out 0x00A1", 0) == 0)
                vectorFirst = vectorFirst && pc::getvect(c.vector) == dk_int;
        });
        dk_irq(std::uint8_t(c.irq));
        EXPECT_EQ(take(), c.hook);
        EXPECT_TRUE(vectorFirst);
        EXPECT_EQ(m.master().imr, c.master);
        EXPECT_EQ(m.slave().imr, c.slave);
        if (c.vector >= 0) {
            EXPECT_EQ(pc::getvect(c.vector), dk_int);
            EXPECT_EQ(oldfunc_int, otherRoutine);
            // msk2 holds the old mask of whichever controller serves the IRQ.
            EXPECT_EQ(msk2, c.irq < 8 ? 0xB8 : 0xFF);
        } else {
            EXPECT_EQ(m.audit(), "") << "IRQ 0 and above 15 change nothing";
        }
        // Replaces the callback that refers to this iteration's locals and would also judge the
        // mask write of dk_end.
        m.setTrace([this](const std::string& l) { trace.push_back(l); });
        dk_end(0x300, std::uint8_t(c.irq));
        EXPECT_EQ(take(), c.release);
        EXPECT_EQ(m.audit(), "");
    }
}

TEST_F(Hookup, ReleaseWritesBackTheWholeSavedMaskByte) {
    sim::SimMachine& m = make(5);
    dk_irq(5);
    pc::outportb(pc::pic::kMasterData, 0x00);  // somebody else opened every line meanwhile
    dk_end(0x300, 5);
    // Setting only bit 5 again would give 0x20; 0xB8 shows that the saved byte itself is written.
    EXPECT_EQ(m.master().imr, 0xB8);
}

TEST_F(Hookup, HandlerFetchesTheFlagsAndEndsTheInterruptSlaveFirst) {
    const struct {
        unsigned irq;
        std::vector<std::string> inHandler;
    } cases[] = {
        {5, {"in 0x0306 0x0100", "out 0x0020 0x20"}},
        {10, {"in 0x0306 0x0100", "out 0x00A0 0x20", "out 0x0020 0x20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.irq);
        sim::SimMachine& m = make(c.irq);
        dk_irq(std::uint8_t(c.irq));
        rin(0x300);
        wdm(0x300, 0xFF00);
        // Drops the accesses made by the setup, so that the write to K comes first in the next
        // trace.
        take();
        pre = 0;
        wdk(0x300, 1);  // rising K0: flag 0x0100, interrupt
        // The handler runs inside the wdk call, so its accesses directly follow that write.
        std::vector<std::string> t = take();
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t[0], "out 0x0300 0x0001");
        EXPECT_EQ(std::vector<std::string>(t.begin() + 1, t.end()), c.inHandler);
        EXPECT_EQ(pre, 1);
        EXPECT_EQ(RINT, 0x0100);
        EXPECT_EQ(rin(0x300), 0) << "the handler's read cleared the flags";
        EXPECT_EQ(m.master().isr, 0);
        EXPECT_EQ(m.slave().isr, 0);
        // The next edge interrupts again.
        pre = 0;
        // 3 keeps K0 high and raises only K1, hence the single flag 0x0200. A request still in
        // service would hold this interrupt back.
        wdk(0x300, 3);
        EXPECT_EQ(pre, 1);
        EXPECT_EQ(RINT, 0x0200);
        dk_end(0x300, std::uint8_t(c.irq));
        pre = 0;
        // K2 rises here, an edge that would have interrupted before the release.
        wdk(0x300, 7);
        EXPECT_EQ(pre, 0) << "reset by dk_end: no request";
        EXPECT_EQ(m.audit(), "");
    }
}

}  // namespace
