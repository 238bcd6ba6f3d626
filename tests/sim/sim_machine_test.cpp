// The simulated PC assembled from a machine description: start state,
// boards on the bus, audit line and port trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/pc/machine.h"
#include "platform/sim/sim_machine.h"

namespace {

// Installs simulated machines as the global platform, drives them through the pc:: port, vector
// and delay calls, and checks what they leave behind: register values, the audit line on stderr,
// or the trace file. A test that traces to a temporary file stores its name in tracePath before it
// builds the machine, so that readTrace can read it and TearDown can remove it. The platform is
// reset before and after each test because the installed machine is global state.
class SimPc : public ::testing::Test {
  protected:
    void SetUp() override { pc::resetPlatform(); }
    void TearDown() override {
        // The reset comes before the unlink because destroying a machine can still write trace
        // lines it holds.
        pc::resetPlatform();
        if (!tracePath.empty()) ::unlink(tracePath.c_str());
    }
    // The reference is good only until the next make or resetPlatform, which replaces the machine.
    sim::SimMachine& make(sim::MachineConfig c) {
        std::string error;
        EXPECT_TRUE(sim::installMachine(c, error)) << error;
        return *sim::current();
    }
    // Opens the file anew on each call, so it shows what has reached the file and not what a
    // machine still holds in its buffer.
    std::string readTrace() {
        std::ifstream in(tracePath);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string tracePath;
};

TEST_F(SimPc, StartsWithTheDocumentedMasksDefaultRoutinesAndBoards) {
    sim::MachineConfig c = sim::defaultMachine();
    sim::BoardConfig second;
    second.base = 0x320;
    second.rid = 0x1234;
    c.boards.push_back(second);
    sim::BoardConfig unassigned;
    // A board at base 0 answers at no port but still counts, which makes three with the default
    // one.
    unassigned.base = 0;
    c.boards.push_back(unassigned);
    auto& m = make(c);
    EXPECT_EQ(pc::inportb(0x21), 0xB8);
    EXPECT_EQ(pc::inportb(0xA1), 0xFF);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(pc::getvect(v), pc::Machine::defaultRoutine(v));
    EXPECT_EQ(pc::inport(0x304), 0x40D0);
    EXPECT_EQ(pc::inport(0x324), 0x1234);
    EXPECT_EQ(pc::inport(0x314), 0xFFFF) << "nothing between the boards";
    EXPECT_EQ(m.boardCount(), 3u);
    EXPECT_EQ(m.audit(), "");
    EXPECT_EQ(sim::current(), &m);
    pc::installMachine(std::make_unique<pc::Machine>());
    EXPECT_EQ(sim::current(), nullptr) << "another kind of machine";
}

TEST_F(SimPc, AuditLineAtTheEndTellsWhatDiffers) {
    sim::MachineConfig c = sim::defaultMachine();
    c.audit = true;
    struct Case {
        const char* name;
        void (*act)();
        const char* line;
    };
    const Case cases[] = {
        {"untouched", [] {}, "sim-audit: ok\n"},
        {"put back",
         [] {
             auto old = pc::getvect(0x0D);
             // Vector 0x0D is IRQ 5 (8 + 5), and mask 0x98 is 0xB8 with bit 5 cleared. Both are
             // put back below, so the audit finds no difference.
             pc::setvect(0x0D, nullptr);
             pc::outportb(0x21, 0x98);
             pc::setvect(0x0D, old);
             pc::outportb(0x21, 0xB8);
         },
         "sim-audit: ok\n"},
        {"left hooked",
         [] {
             pc::setvect(0x0D, nullptr);
             pc::outportb(0x21, 0x98);
         },
         "sim-audit: vector 0x0D changed; master mask 0x98, was 0xB8\n"},
        {"left in service",
         [] {
             pc::setvect(0x0D, nullptr);
             pc::outportb(0x21, 0x98);
             pc::outport(0x306, 0xFF00);
             pc::outport(0x300, 1);
             pc::outportb(0x21, 0xB8);
             pc::setvect(0x0D, pc::Machine::defaultRoutine(0x0D));
         },
         "sim-audit: in service: master 0x20, slave 0x00\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh machine for each row, so nothing an earlier row left hooked or in service
        // carries over.
        auto& m = make(c);
        k.act();
        testing::internal::CaptureStderr();
        m.atExit();
        m.atExit();  // once only
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.line);
    }
    c.audit = false;
    auto& m = make(c);
    testing::internal::CaptureStderr();
    m.atExit();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SimPc, TraceIsAppendedOneAccessALine) {
    char tmpl[] = "/tmp/sim-trace-XXXXXX";
    // mkstemp creates the file and fills in its name. Only the name is needed, since the machine
    // opens the file itself.
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    tracePath = tmpl;
    sim::MachineConfig c = sim::defaultMachine();
    c.trace = tracePath;
    // A machine that ends without any access adds no line. The later ones append to the same file.
    make(c).atExit();
    make(c);
    pc::outport(0x302, 0xFFFE);
    pc::inport(0x304);
    pc::outportb(0x21, 0xB8);
    sim::current()->atExit();
    pc::inport(0x304);  // after the end: not traced
    make(c);
    pc::inportb(0xA1);
    pc::resetPlatform();  // destroyed without atExit: still written
    EXPECT_EQ(readTrace(),
              "out 0x0302 0xFFFE\nin 0x0304 0x40D0\nout 0x0021 0xB8\nin 0x00A1 0xFF\n");
}

TEST_F(SimPc, TraceGoesOutBeforeEachWaitNotAtEachAccess) {
    char tmpl[] = "/tmp/sim-trace-XXXXXX";
    ::close(::mkstemp(tmpl));
    tracePath = tmpl;
    sim::MachineConfig c = sim::defaultMachine();
    // With the virtual clock the delays below cost no real time.
    c.clock = sim::ClockKind::Virtual;
    c.trace = tracePath;
    make(c);
    pc::outport(0x302, 0xFFFE);
    EXPECT_EQ(readTrace(), "") << "held until a wait";
    pc::delay(1);
    EXPECT_EQ(readTrace(), "out 0x0302 0xFFFE\n");
    pc::inport(0x304);
    pc::delay(0);  // no wait at all
    EXPECT_EQ(readTrace(), "out 0x0302 0xFFFE\n");
    pc::beforeWait();  // an idle wait of the program's event loop
    EXPECT_EQ(readTrace(), "out 0x0302 0xFFFE\nin 0x0304 0x40D0\n");
    // A full buffer goes out by itself.
    for (std::size_t i = 0; i * 18 < sim::TraceFile::kBuffer; ++i)
        pc::outport(0x300, 0);
    // The loop writes enough 18-byte lines to make up at least kBuffer bytes, with no wait among
    // them.
    EXPECT_GE(readTrace().size(), sim::TraceFile::kBuffer);
}

TEST_F(SimPc, CrashWritesOutTheAccessesHeld) {
    char tmpl[] = "/tmp/sim-trace-XXXXXX";
    ::close(::mkstemp(tmpl));
    tracePath = tmpl;
    sim::TraceFile t;
    std::string why;
    ASSERT_TRUE(t.open(tracePath, 1 << 20, why)) << why;
    t.add({0x302, 0xFFFE, true, true});
    // The first line is now in the file, so writeHeld below must add only what came after it and
    // not repeat it.
    t.flush();
    // More than one piece of the crash writer's buffer is held.
    for (int i = 0; i < 300; ++i)
        t.add({0x21, 0xB8, true, false});
    t.add({0x304, 0x0101, false, true});
    // The size counts lines written and lines held: 18 + 4800 + 17 = 4835 bytes.
    EXPECT_EQ(t.size(), 18u + 300 * 16 + 17);
    t.writeHeld();
    std::string want = "out 0x0302 0xFFFE\n";
    for (int i = 0; i < 300; ++i)
        want += "out 0x0021 0xB8\n";
    want += "in 0x0304 0x0101\n";
    EXPECT_EQ(readTrace(), want);
}

TEST_F(SimPc, TraceStopsAtItsLimitWithOneLastLine) {
    char tmpl[] = "/tmp/sim-trace-XXXXXX";
    ::close(::mkstemp(tmpl));
    tracePath = tmpl;
    sim::MachineConfig c = sim::defaultMachine();
    c.trace = tracePath;
    // Two lines make 36 bytes and a third would make 54, so the trace stops after two. The closing
    // notice is not counted against the limit.
    c.traceLimit = 40;
    make(c);
    for (int i = 0; i < 10; ++i)
        pc::outport(0x302, 0xFFFE);  // 18 bytes a line
    sim::current()->atExit();
    EXPECT_EQ(readTrace(),
              "out 0x0302 0xFFFE\nout 0x0302 0xFFFE\n"
              "trace stopped: the limit of 40 bytes was reached\n");
    EXPECT_EQ(sim::current()->lostOutput(), "");
}

TEST_F(SimPc, FailedTraceWriteIsKeptForTheEnd) {
    sim::MachineConfig c = sim::defaultMachine();
    // /dev/full opens normally and fails each write with "no space left", so the error appears
    // only when the held line goes out in atExit. tracePath stays empty, or TearDown would try to
    // unlink the device.
    c.trace = "/dev/full";
    auto& m = make(c);
    EXPECT_EQ(m.lostOutput(), "");
    pc::outport(0x302, 0xFFFE);
    m.atExit();
    EXPECT_EQ(m.lostOutput(),
              "/dev/full: the port trace could not be written: No space left on device");
}

TEST_F(SimPc, UnwritableTraceRefusesTheMachine) {
    sim::MachineConfig c = sim::defaultMachine();
    c.trace = "/nonexistent-dir/trace";
    std::string error;
    // Calls installMachine directly because make expects success.
    EXPECT_FALSE(sim::installMachine(c, error));
    EXPECT_NE(error.find("/nonexistent-dir/trace: cannot open the trace file"), std::string::npos)
        << error;
}

TEST_F(SimPc, VirtualAndRealClocksAsConfigured) {
    sim::MachineConfig c = sim::defaultMachine();
    c.clock = sim::ClockKind::Virtual;
    auto& m = make(c);
    std::int64_t t0 = m.clock().nowNs();
    // 60,000 ms must move the virtual clock by exactly 60,000,000,000 ns, without the test waiting
    // a minute.
    pc::delay(60'000);
    EXPECT_EQ(m.clock().nowNs() - t0, 60'000'000'000);
}

}  // namespace
