// The long runs: the loopback test for 10^6 passes and dkr7demo's test for
// 10^5 cycles on the virtual clock, faults switched on and off as they go.
// Prints soak_rss_growth_kb (resident memory after the run less after its
// first tenth; goal 0), soak_passes_per_s, and the demo's figures; fails
// when the audit is not clean afterwards.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/myapp.h"
#include "board/defines.h"
#include "board/dkr7_pci.h"
#include "platform/pc/machine.h"
#include "platform/sim/sim_machine.h"
#include "platform/tv/backend/memory_display.h"
#include "tests/loopback/chosen_board.h"
#include "tools/demo/demo.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads word by word and skips the rest of a line once its first word is not the key wanted. The
// kernel gives the figure in kB; 0 comes back when the entry is not found.
long rssKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

// No key for `passes` polls; `onPoll` sees each poll's number.
struct Keys : pc::KeyboardSource {
    long passes = 0, polls = 0;
    std::function<void(long)> onPoll;
    // The poll is counted and reported before it is answered, so a fault set by `onPoll` is in
    // force for whatever follows that poll. With passes = 3, polls 1 to 3 say no key; the fourth
    // and every later one say there is one.
    bool kbhit() override {
        ++polls;
        if (onPoll) onPoll(polls);
        return polls > passes;
    }
    int getch() override { return 0; }
};

// Faults for a stretch of every 100000: no plug, then no interrupts.
void schedule(sim::Dkr7Board& board, const sim::BoardConfig& healthy, long n) {
    // Each case starts from the healthy settings, so a new fault replaces the one before: at 50000
    // the plug is back and the interrupts go. 61000 leaves the copy as it is and so ends the
    // faults. The numbers are matched exactly, so the caller's steps must land on them.
    sim::BoardConfig f = healthy;
    switch (n % 100000) {
        case 40000:
            f.plug = false;
            break;
        case 50000:
            f.noIrq = true;
            break;
        case 60000:
            f.stickyFlags = true;
            break;
        case 61000:
            break;
        default:
            return;
    }
    board.setFaults(f);
}

sim::MachineConfig virtualMachine() {
    sim::MachineConfig config = sim::defaultMachine();
    // At 32 waits of 1 ms a pass, 10^6 passes would take at least 32000 s on the real clock.
    config.clock = sim::ClockKind::Virtual;
    return config;
}

bool install() {
    pc::resetPlatform();
    std::string error;
    if (!sim::installMachine(virtualMachine(), error)) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool loopback(long passes, long& growthKb, double& perSecond) {
    MemoryDisplay display(80, 25);
    std::string error;
    auto app = chooseBoard(virtualMachine(), display, error);
    if (!app) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        return false;
    }
    // Mode 0 would stop the test at the first error the faults cause.
    Device.ErrorMode = 1;  // count
    Device.IrqMode = 0;
    dk_irq(Device.Int);
    sim::Dkr7Board& board = sim::current()->board(0);
    const sim::BoardConfig healthy = board.config();
    Keys keys;
    keys.passes = passes;
    long warm = 0;
    keys.onPoll = [&](long p) {
        schedule(board, healthy, p);
        // The first 100000 of 1000000 polls hold one whole round of faults, so memory first taken
        // on those paths is already in `warm`. Below 10 passes the quotient is 0, no poll matches,
        // and the growth is the whole resident size.
        if (p == passes / 10) warm = rssKb();
    };
    pc::setKeyboard(&keys);
    const auto t0 = Clock::now();
    app->TestTBK();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    growthKb = rssKb() - warm;
    perSecond = double(passes) / s;
    // `keys` is local, so the platform must let go of it before this function returns.
    pc::setKeyboard(nullptr);
    app->RestoreOldInterrupt();
    const std::string audit = pc::machine().audit();
    unchooseBoard(app);
    if (!audit.empty()) std::fprintf(stderr, "soak: loopback audit: %s\n", audit.c_str());
    return audit.empty();
}

bool demoCycles(long cycles, long& growthKb, double& perSecond) {
    demo::resetDemoState();
    if (!install()) return false;
    demo::sa = 0x300;
    demo::irq = 5;
    demo::rid();
    demo::dk_irq();
    sim::Dkr7Board& board = sim::current()->board(0);
    const sim::BoardConfig healthy = board.config();
    long warm = 0;
    const auto t0 = Clock::now();
    for (long c = 1; c <= cycles; ++c) {
        // Ten counts a cycle: the plug goes at cycle 4000, the faults end at 6100, and 100000
        // cycles make ten rounds.
        schedule(board, healthy, c * 10);
        if (c == cycles / 10) warm = rssKb();
        demo::err = 0;
        demo::pre = 0;
        demo::testeCycle();
        demo::rid();
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    growthKb = rssKb() - warm;
    perSecond = double(cycles) / s;
    demo::dk_end();
    const std::string audit = pc::machine().audit();
    pc::resetPlatform();
    if (!audit.empty()) std::fprintf(stderr, "soak: demo audit: %s\n", audit.c_str());
    return audit.empty();
}

}  // namespace

int main(int argc, char** argv) {
    const long passes = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const long cycles = argc > 2 ? std::atol(argv[2]) : 100'000;
    long lg = 0, dg = 0;
    double lr = 0, dr = 0;
    // The demo runs only when the loopback run succeeded; otherwise its figures are printed as 0.
    const bool ok = loopback(passes, lg, lr) && demoCycles(cycles, dg, dr);
    std::printf("soak_rss_growth_kb %ld kB\n", lg > dg ? lg : dg);
    std::printf("soak_passes_per_s %.0f passes/s\n", lr);
    std::printf("soak_demo_rss_growth_kb %ld kB\n", dg);
    std::printf("soak_demo_cycles_per_s %.0f cycles/s\n", dr);
    return ok ? 0 : 1;
}
