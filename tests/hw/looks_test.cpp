// Where the real-hardware machine looks at the board's interrupt: only where
// the program can see what an interrupt did, and asleep in between.  The
// bridge's INTCSR is a plain file: the test sets its status bit itself.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "platform/hw/hw_machine.h"
#include "platform/pc/pc.h"
#include "tests/hw/hw_tree.h"

namespace {

using namespace hwtree;

class LooksTest;
LooksTest* gDrop = nullptr;  // a board whose request goes when its flags are read
void dropRequest();

// As the programs' handlers do: the board's flags read, then the end of
// the interrupt.
void serveBoard() {
    ++gTaken;
    dropRequest();  // what the read does to a sound board
    pc::inport(0xD006);
    pc::outportb(0x20, 0x20);
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class LooksTest : public TreeTest {
  protected:
    hw::HwMachine& start(std::uint16_t intcsr = 0x0043) {
        dir = device("0000:00:0d.0", kBoard, io(0xD000), 5);
        local = bridge(dir, intcsr);
        pc::installMachine(std::make_unique<hw::HwMachine>(root));
        auto& m = static_cast<hw::HwMachine&>(pc::machine());
        gTaken = 0;
        m.setvect(0x0D, takeInterrupt);
        return m;
    }

  public:
    std::string dir, local;
};

// The plain file follows no read: the test takes the status away itself.
void dropRequest() {
    if (!gDrop) return;
    std::fstream f(gDrop->local, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0x4C);
    f.put(0x03);
}

TEST_F(LooksTest, OnlyWhereTheProgramCanSeeAnInterrupt) {
    hw::HwMachine& m = start();
    auto looks = [&] { return m.counts().looks; };
    // The board's IRQ masked: nothing is looked at.
    m.outw(0xD000, 1);
    m.inw(0xD000);
    m.delay(1);
    pc::kbhit();
    pc::time();
    EXPECT_EQ(looks(), 0u);
    // Opened: a look at the next boundary, as an 8259 would pass a waiting
    // request on at once.
    m.setMasks(0x98, 0xFF);
    m.inw(0xD002);
    EXPECT_EQ(looks(), 1u);
    // Port accesses never look.
    for (std::uint16_t i = 0; i < 20; ++i) {
        m.outw(0xD000, i);
        m.inw(0xD000);
    }
    EXPECT_EQ(looks(), 1u);
    // A key poll or time read after a write looks once; right after, not again.
    pc::kbhit();
    EXPECT_EQ(looks(), 2u);
    pc::kbhit();
    pc::time();
    EXPECT_EQ(looks(), 2u);
    m.outw(0xD000, 0);
    pc::time();
    EXPECT_EQ(looks(), 3u);
    // A 1 ms wait: one look, at its end; so is the key poll after it.
    for (std::uint16_t i = 0; i < 5; ++i) {
        m.outw(0xD000, i);
        m.delay(1);
        pc::kbhit();
    }
    EXPECT_EQ(looks(), 8u);
    // The status comes up during a wait: seen at its end.
    setIntcsr(local, 0x0007);
    m.delay(1);
    EXPECT_EQ(gTaken, 1);
    // Masked again: no looks.
    m.setMasks(0xB8, 0xFF);
    const auto before = looks();
    m.outw(0xD000, 1);
    m.delay(1);
    pc::kbhit();
    EXPECT_EQ(looks(), before);
}

// A long wait looks a gap apart (at least 1 ms, more when a look costs
// more) and sleeps in between.
TEST_F(LooksTest, ALongWaitLooksAGapApartAndSleeps) {
    hw::HwMachine& m = start();
    m.setMasks(0x98, 0xFF);
    m.inw(0xD000);
    const auto before = m.counts().looks;
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    m.delay(40);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    const auto n = m.counts().looks - before;
    EXPECT_GE(m.lookGapNs(), 1'000'000);
    EXPECT_GE(n, 2u);
    EXPECT_LE(n, std::uint64_t(40'000'000 / m.lookGapNs() + 1));
    EXPECT_GE(wall, 0.040);
    EXPECT_LT(cpu, wall / 2) << "the wait spun";
}

// The board's request follows its status at the looks, as at an 8259's
// edge-triggered input: a status that stays set is one request, also when
// a handler reads the board's flags (a look then sees that it stayed); one
// that drops when they are read and comes again is a new one.
TEST_F(LooksTest, ARequestIsOneUntilItDrops) {
    struct Row {
        const char* name;
        void (*handler)();
        bool drops;  // the flags read takes the status away
        int taken;   // after three writes and waits with the board requesting
        std::uint64_t looks;
    };
    const Row rows[] = {
        {"handler reads the flags, the request goes", serveBoard, true, 3, 1 + 3 * 2},
        {"handler reads the flags, the request stays", serveBoard, false, 1, 1 + 3 + 1},
        {"a handler that does not read them", takeInterrupt, false, 1, 1 + 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        hw::HwMachine& m = start();
        gDrop = r.drops ? this : nullptr;
        m.setvect(0x0D, r.handler);
        m.setMasks(0x98, 0xFF);
        m.inw(0xD000);
        for (std::uint16_t k = 1; k <= 4; k <<= 1) {
            setIntcsr(local, 0x0007);  // the board requests
            m.outw(0xD000, k);
            m.delay(1);
        }
        EXPECT_EQ(gTaken, r.taken);
        EXPECT_EQ(m.counts().looks, r.looks);
        gDrop = nullptr;
        pc::resetPlatform();
        std::filesystem::remove_all(root + "/devices");
    }
}

}  // namespace
