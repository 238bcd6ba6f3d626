// dkr7demo's register test against sound and faulty simulated boards, and
// its own variant of the interrupt hookup.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/sim/sim_machine.h"
#include "tools/demo/demo.h"

namespace {

// Sits between the bus and the simulated board: can bend what the board
// answers or receives, and notes every change of `err` it sees at a port
// access as the test goes.
class Probe : public pc::PortDevice {
  public:
    explicit Probe(sim::Dkr7Board& b) : board(b) {}
    std::function<std::uint16_t(unsigned off, std::uint16_t v)> onRead;
    std::function<std::uint16_t(unsigned off, std::uint16_t v)> onWrite;
    std::vector<int> errs;
    std::vector<std::string> log;

    std::uint16_t in(unsigned port, bool wide) override {
        note();
        std::uint16_t v = board.in(port, wide);
        if (onRead) v = onRead(port - 0x300, v);
        log.push_back("in " + std::to_string(port - 0x300));
        return v;
    }
    void out(unsigned port, std::uint16_t v, bool wide) override {
        note();
        if (onWrite) v = onWrite(port - 0x300, v);
        log.push_back("out " + std::to_string(port - 0x300) + " " + std::to_string(v));
        board.out(port, v, wide);
    }
    void note() {
        if (demo::err != 0 && (errs.empty() || errs.back() != demo::err)) errs.push_back(demo::err);
    }
    sim::Dkr7Board& board;
};

// A key arrives after `cycles` looks.
struct KeyAfter : pc::KeyboardSource {
    int left = 0;
    int looks = 0;
    int taken = 0;
    bool kbhit() override {
        ++looks;
        return left-- <= 0;
    }
    int getch() override {
        ++taken;
        return 'x';
    }
};

class Teste : public ::testing::Test {
  protected:
    void SetUp() override { demo::resetDemoState(); }
    void TearDown() override {
        pc::resetPlatform();
        demo::resetDemoState();
    }
    void make(sim::BoardConfig b, unsigned irq) {
        pc::resetPlatform();
        demo::resetDemoState();
        // The board's line is the IRQ typed; with 0 typed it stays on its
        // (masked) line 5.
        if (irq != 0) b.irq = irq;
        sim::MachineConfig c;
        c.clock = sim::ClockKind::Virtual;
        c.audit = true;
        c.boards.push_back(b);
        std::string error;
        ASSERT_TRUE(sim::installMachine(c, error)) << error;
        m = sim::current();
        probe = std::make_unique<Probe>(m->board(0));
        m->release(m->board(0));
        m->claim(0x300, 8, *probe);
        keys = KeyAfter{};
        pc::setKeyboard(&keys);
        demo::sa = 0x300;
        demo::irq = std::uint8_t(irq);
    }
    // The demo's own sequence around the test.
    void run() {
        demo::rid();
        demo::rin();
        demo::dk_irq();
        demo::teste();
        demo::dk_end();
    }
    sim::SimMachine* m = nullptr;
    std::unique_ptr<Probe> probe;
    KeyAfter keys;
};

sim::BoardConfig board(void (*f)(sim::BoardConfig&) = nullptr) {
    sim::BoardConfig b;
    if (f) f(b);
    return b;
}

using Bend = std::function<std::uint16_t(unsigned, std::uint16_t)>;

struct FaultCase {
    const char* name;
    sim::BoardConfig b;
    unsigned irq;
    Bend onRead, onWrite;
    std::vector<int> errs;  // every code the test set, in order; the last is reported
};

TEST_F(Teste, EachFaultIsCaughtByItsStageAndTheLastCodeIsReported) {
    sim::Dkr7Board* cur = nullptr;
    auto outK = [&] { return cur->outK(); };
    auto outT = [&] { return cur->outT(); };
    auto mode = [&] { return cur->mode(); };
    std::uint16_t last = 0;
    const FaultCase cases[] = {
        {"K input bit 15 stuck at 1", board([](auto& b) { b.stuckK = 0x8000; }), 5, {}, {}, {11}},
        {"K input wrong for the inverted pattern",
         board(),
         5,
         [&](unsigned off, std::uint16_t v) {
             return off == 0 && outK() == 0xFFFB ? std::uint16_t(v ^ 0x4000) : v;
         },
         {},
         {12}},
        {"T input bit 15 stuck at 1", board([](auto& b) { b.stuckT = 0x8000; }), 5, {}, {}, {21}},
        {"T input wrong for the inverted pattern",
         board(),
         5,
         [&](unsigned off, std::uint16_t v) {
             return off == 2 && outT() == 0xFFFB ? std::uint16_t(v ^ 0x0001) : v;
         },
         {},
         {22}},
        {"flag missing on falling K",
         board(),
         5,
         [&](unsigned off, std::uint16_t v) {
             return off == 6 && mode() == 0xFF00 && v ? std::uint16_t(v & 0x00FF) : v;
         },
         {},
         {31}},
        {"flag missing on falling T",
         board(),
         5,
         [&](unsigned off, std::uint16_t v) {
             return off == 6 && mode() == 0x00FF && v ? std::uint16_t(v & 0xFF00) : v;
         },
         {},
         {32}},
        {"flags not cleared by the read",
         board(),
         5,
         [&](unsigned off, std::uint16_t v) {
             if (off != 6 || mode() != 0xFF00) return v;
             std::uint16_t r = v ? v : last;
             last = v;
             return r;
         },
         {},
         {30}},
        // The handler takes the flags away from the flag stages too; their
        // 32 turns into 33 before the next port access, so the probe never
        // sees it.
        {"interrupt with the mask at 0",
         board([](auto& b) { b.spuriousIrq = true; }),
         5,
         {},
         {},
         {31, 33}},
        {"no interrupt from the K lines",
         board(),
         5,
         {},
         [&](unsigned off, std::uint16_t v) {
             return off == 6 && v == 0xFF00 ? std::uint16_t(0) : v;
         },
         {41}},
        {"no interrupt at all", board([](auto& b) { b.noIrq = true; }), 5, {}, {}, {41, 42}},
        {"no interrupt at all, IRQ 0: nothing checked",
         board([](auto& b) { b.noIrq = true; }),
         0,
         {},
         {},
         {}},
        {"plug off", board([](auto& b) { b.plug = false; }), 5, {}, {}, {11, 31, 32, 41, 42}},
        {"plug off, IRQ 0", board([](auto& b) { b.plug = false; }), 0, {}, {}, {11, 31, 32}},
        {"no flags", board([](auto& b) { b.noFlags = true; }), 10, {}, {}, {31, 32, 41, 42}},
        {"sticky flags, IRQ 0", board([](auto& b) { b.stickyFlags = true; }), 0, {}, {}, {31, 32}},
        {"K line 0 stuck at 1", board([](auto& b) { b.stuckK = 1; }), 5, {}, {}, {12, 31, 32, 41}},
        {"T line 0 stuck at 1", board([](auto& b) { b.stuckT = 1; }), 5, {}, {}, {22, 31, 32, 42}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.b, c.irq);
        cur = &m->board(0);
        last = 0;
        probe->onRead = c.onRead;
        probe->onWrite = c.onWrite;
        keys.left = 1000;  // a fault must end the test by itself
        run();
        EXPECT_EQ(probe->errs, c.errs);
        EXPECT_EQ(demo::err, c.errs.empty() ? 0 : c.errs.back());
        // The key is looked at at the end of every cycle but the one that
        // ended on an interrupt with the mask at 0.
        int looks = c.errs.empty() ? 1001 : c.errs.back() == 33 ? 0 : 1;
        EXPECT_EQ(keys.looks, looks);
        EXPECT_EQ(m->audit(), "");
    }
}

TEST_F(Teste, SoundBoardRunsCyclesUntilAKeyAndLeavesTheKeyWaiting) {
    for (unsigned irq : {5u, 10u, 0u}) {
        SCOPED_TRACE(irq);
        make(board(), irq);
        keys.left = 2;
        run();
        EXPECT_EQ(demo::err, 0);
        EXPECT_EQ(keys.looks, 3) << "one look at the end of each cycle";
        EXPECT_EQ(keys.taken, 0);
        ASSERT_GE(probe->log.size(), 4u);
        // teste starts and ends with a reset; dk_end resets once more.
        EXPECT_EQ(probe->log[2], "in 4");
        EXPECT_EQ(probe->log[probe->log.size() - 2], "in 4");
        EXPECT_EQ(probe->log.back(), "in 4");
        EXPECT_EQ(m->audit(), "");
    }
}

TEST_F(Teste, InterruptWithTheMaskAtZeroEndsTheTestBeforeTheInterruptStage) {
    make(board([](auto& b) { b.spuriousIrq = true; }), 5);
    run();
    EXPECT_EQ(demo::err, 33);
    for (const auto& l : probe->log)
        EXPECT_NE(l, "out 6 65280") << "mask never opened";
}

// The virtual clock also counts each port access as one bus cycle.
TEST_F(Teste, CycleHasThirtyTwoWaitsOfOneMillisecond) {
    make(board(), 5);
    demo::dk_irq();
    long accesses = 0;
    m->setAccessTrace([&](const pc::PortAccess&) { ++accesses; });
    std::int64_t t0 = m->clock().nowNs();
    demo::testeCycle();
    EXPECT_EQ(m->clock().nowNs() - t0, 32'000'000 + accesses * pc::kPortCycleNs);
    EXPECT_GT(accesses, 0);
    m->setAccessTrace(nullptr);
    demo::dk_end();
}

TEST_F(Teste, DemoHookupKeepsTheMasksOfBothControllersApart) {
    const struct {
        unsigned irq;
        int vector;
        std::uint8_t master, slave, msk1, msk2;
    } cases[] = {
        {5, 0x0D, 0x98, 0xFF, 0xB8, 0},  {3, 0x0B, 0xB0, 0xFF, 0xB8, 0},
        {10, 0x72, 0xB8, 0xFB, 0, 0xFF}, {15, 0x77, 0xB8, 0x7F, 0, 0xFF},
        {0, -1, 0xB8, 0xFF, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.irq);
        make(board(), c.irq);
        demo::dk_irq();
        EXPECT_EQ(m->master().imr, c.master);
        EXPECT_EQ(m->slave().imr, c.slave);
        EXPECT_EQ(demo::msk1, c.msk1);
        EXPECT_EQ(demo::msk2, c.msk2);
        if (c.vector >= 0) {
            EXPECT_EQ(pc::getvect(c.vector), demo::dk_int);
            EXPECT_EQ(demo::oldfunc_int, pc::Machine::defaultRoutine(c.vector));
            // One interrupt: pre set, flags fetched into rint, both ends of
            // the interrupt sent.
            demo::wdm(0xFF00);
            demo::wdk(0x0001);
            EXPECT_EQ(demo::pre, 1);
            EXPECT_EQ(demo::rint, 0x0100);
            EXPECT_EQ(m->master().isr, 0);
            EXPECT_EQ(m->slave().isr, 0);
        }
        probe->log.clear();
        demo::dk_end();
        ASSERT_FALSE(probe->log.empty());
        EXPECT_EQ(probe->log[0], "in 4") << "reset first";
        EXPECT_EQ(m->audit(), "");
    }
}

// A long run as over a night, faults coming and going: each cycle fails
// exactly while its fault is on, and the hookup leaves the machine as it
// was.  (10^5 cycles and the memory figure: bench/soak.)
TEST_F(Teste, LongRunWithFaultsComingAndGoing) {
    make(board(), 5);
    demo::rid();
    demo::rin();
    demo::dk_irq();
    sim::Dkr7Board& b = m->board(0);
    const sim::BoardConfig healthy = b.config();
    sim::BoardConfig unplugged = healthy, deaf = healthy;
    unplugged.plug = false;
    deaf.noIrq = true;
    int wrong = 0, failed = 0;
    for (int c = 0; c < 20000; ++c) {
        if (c == 5000) b.setFaults(unplugged);
        if (c == 6000 || c == 9000) b.setFaults(healthy);
        if (c == 8000) b.setFaults(deaf);
        // A cycle goes through all its stages: the last one that failed
        // (the T lines' interrupt walk, for both faults) leaves its code.
        const int want = (c >= 5000 && c < 6000) || (c >= 8000 && c < 9000) ? 42 : 0;
        demo::err = 0;
        demo::pre = 0;
        demo::testeCycle();
        demo::rid();
        demo::rin();
        failed += demo::err != 0;
        wrong += demo::err != want;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(failed, 2000);
    demo::dk_end();
    EXPECT_EQ(m->audit(), "");
}

}  // namespace
