// Speed of the loopback test: one pass of RunTBK on the simulated board with
// interrupts in use, including the redraw of the progress line (memory
// display).  With the real clock a pass is bounded below by its 32 waits of
// 1 ms; with the virtual clock it shows the cost of everything else.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/pass_keys.h"
#include "bench/common/report.h"
#include "board/dkr7_pci.h"
#include "platform/tv/backend/memory_display.h"
#include "regwin/regwin.h"
#include "regwin/regwinp.h"
#include "tests/loopback/chosen_board.h"

namespace {

using bench::median;
using bench::PassKeys;

struct Bench {
    MemoryDisplay display{80, 25};
    std::unique_ptr<TMyApp> app;

    explicit Bench(sim::ClockKind clock) {
        sim::MachineConfig config = sim::defaultMachine();
        config.clock = clock;
        std::string error;
        app = chooseBoard(config, display, error);
        if (!app) throw std::runtime_error(error);
        Device.IrqMode = 0;  // interrupts in use
        dk_irq(Device.Int);
    }
    ~Bench() { unchooseBoard(app); }
    // Runs the test for `passes` passes; the durations of the passes in ns.
    std::vector<double> run(int passes) {
        PassKeys keys(passes);
        pc::setKeyboard(&keys);
        app->TestTBK();
        pc::setKeyboard(nullptr);
        return keys.passNs();
    }
};

// The pass on the real clock beside its floor, the same 32 waits with
// nothing between them, in rounds taken in turn: the figure and its floor
// go out as the counters run.sh prints (bench/common/report.h names them).
void BM_TestPassRealClock(benchmark::State& state) {
    Bench b(sim::ClockKind::Real);
    bench::Pairs pairs;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            const double floor = bench::floorPass(32, int(state.range(0))) / 32e6;
            pairs.push_back({median(b.run(int(state.range(0)))) / 32e6, floor});
        }
    }
    const bench::Summary s = bench::summarize(pairs);
    state.counters["ratio"] = s.median;
    state.counters["ratio_min"] = s.min;
    state.counters["ratio_max"] = s.max;
    state.counters["floor"] = s.floor;
    state.counters["over_floor"] = s.overFloor;
    state.counters["over_floor_min"] = s.overFloorMin;
    state.counters["over_floor_max"] = s.overFloorMax;
}
BENCHMARK(BM_TestPassRealClock)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TestPassesVirtualClock(benchmark::State& state) {
    Bench b(sim::ClockKind::Virtual);
    const int passes = int(state.range(0));
    for (auto _ : state)
        b.run(passes);
    state.SetItemsProcessed(state.iterations() * passes);
}
BENCHMARK(BM_TestPassesVirtualClock)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One periodic refresh of the idle program: both register windows read
// from the board, nothing changed, nothing drawn; and one in which every
// line changes and is drawn, the screen flushed to a memory display.
void BM_RegisterRefresh(benchmark::State& state) {
    Bench b(sim::ClockKind::Virtual);
    b.app->NewRegWindow();
    TScreen::flush();
    for (auto _ : state) {
        RW_first->Refresh();
        RW_last->Refresh();
        TScreen::flush();
    }
}
BENCHMARK(BM_RegisterRefresh)->Unit(benchmark::kMicrosecond);

void BM_RegisterRefreshAllChanged(benchmark::State& state) {
    Bench b(sim::ClockKind::Virtual);
    b.app->NewRegWindow();
    TScreen::flush();
    std::uint16_t v = 0;
    for (auto _ : state) {
        v = std::uint16_t(~v);
        RDOK = RDOT = RMOD = RM = RINT = v;
        RW_first->Refresh();
        RW_last->Refresh();
        TScreen::flush();
    }
    RDOK = RDOT = RMOD = RM = RINT = 0;
}
BENCHMARK(BM_RegisterRefreshAllChanged)->Unit(benchmark::kMicrosecond);

// One idle pass of the event loop with both register windows up (the
// refresh every 50th pass included), on a display that never waits.
void BM_IdlePass(benchmark::State& state) {
    Bench b(sim::ClockKind::Virtual);
    b.app->NewRegWindow();
    TScreen::flush();
    for (auto _ : state) {
        TEvent e;
        b.app->getEvent(e);
        b.app->handleEvent(e);
    }
}
BENCHMARK(BM_IdlePass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
