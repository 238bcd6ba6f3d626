// Speed of dkr7demo's test cycle on the simulated board: the median wall
// time of a cycle on the real clock over its 32 waits of 1 ms, beside the
// floor of those waits with nothing between them, and how many cycles a
// second the virtual clock allows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/report.h"
#include "platform/pc/machine.h"
#include "platform/sim/sim_machine.h"
#include "tools/demo/demo.h"

namespace {

using bench::Clock;

bool hook(sim::ClockKind kind) {
    pc::resetPlatform();
    demo::resetDemoState();
    sim::MachineConfig c = sim::defaultMachine();
    c.clock = kind;
    std::string error;
    if (!sim::installMachine(c, error)) {
        std::fprintf(stderr, "demo_bench: %s\n", error.c_str());
        return false;
    }
    demo::sa = 0x300;
    demo::irq = 5;
    demo::rid();
    demo::rin();
    demo::dk_irq();
    return true;
}

bool sound() {
    if (demo::err == 0) return true;
    std::fprintf(stderr, "demo_bench: the cycle failed with err=%d\n", int(demo::err));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int cycles = argc > 1 ? std::max(5, std::atoi(argv[1])) : 101;

    if (!hook(sim::ClockKind::Real)) return 1;
    for (int i = 0; i < 5; ++i)
        demo::testeCycle();  // warm up
    // In rounds taken in turn: the cycle, and its floor (the same 32 waits
    // with nothing between them).
    bench::Pairs pairs;
    for (int round = 0; round < 5; ++round) {
        const double floor = bench::floorPass(32, cycles / 5) / 32e6;
        std::vector<double> ns;
        for (int i = 0; i < cycles / 5; ++i) {
            auto t0 = Clock::now();
            demo::testeCycle();
            ns.push_back(double((Clock::now() - t0).count()));
        }
        pairs.push_back({bench::median(ns) / 32e6, floor});
    }
    demo::dk_end();
    if (!sound()) return 1;
    bench::report("demo_cycle_ratio_in_process", "demo_cycle_in_process", "ratio", pairs);

    if (!hook(sim::ClockKind::Virtual)) return 1;
    long n = 0;
    auto t0 = Clock::now();
    auto end = t0 + std::chrono::seconds(1);
    while (Clock::now() < end) {
        for (int i = 0; i < 100; ++i)
            demo::testeCycle();
        n += 100;
    }
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    demo::dk_end();
    if (!sound()) return 1;
    std::printf("demo_cycles_per_s_virtual %.0f cycles/s\n", double(n) / s);
    pc::resetPlatform();
    return 0;
}
