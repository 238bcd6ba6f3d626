// A long loopback run in count mode on the virtual clock, with the plug
// pulled and put back and interrupts lost for a while, as over a night:
// the pass number and the error count wrap as the progress line allows,
// only the failing passes count, and the hookup leaves the machine as it
// was.  (The long run and its memory figure are in bench/soak.)
#include "fixture.h"

namespace {

class Soak : public BoardFixture {};

TEST_F(Soak, CountersWrapAndFaultsComeAndGo) {
    start();
    Device.ErrorMode = 1;  // count the failures, do not stop
    Device.IrqMode = 0;    // interrupts in use, hooked as the settings do
    dk_irq(Device.Int);
    sim::Dkr7Board& board = sim::current()->board(0);
    const sim::BoardConfig healthy = board.config();
    sim::BoardConfig unplugged = healthy, deaf = healthy;
    unplugged.plug = false;
    deaf.noIrq = true;
    // Pass p runs after poll p: faults from pass 3001 to 15000 (no plug)
    // and from 20001 to 21000 (no interrupts): 13000 failing passes, and
    // one more when the interrupts come back, as the flags the deaf passes
    // left standing raise a request at once (an unplanned interrupt).
    const int passes = 24000;
    std::vector<std::string> progress;
    keys.after = passes;
    keys.onPoll = [&](int p) {
        if (p == 3001) board.setFaults(unplugged);
        if (p == 15001) board.setFaults(healthy);
        if (p == 20001) board.setFaults(deaf);
        if (p == 21001) board.setFaults(healthy);
        if (p % 5000 == 0 || p == passes) progress.push_back(line(1));
    };
    app->TestTBK();
    // Errors restart at 0 once they pass 9999.
    EXPECT_EQ(errors, 13001 - 10000);
    // The pass number restarts after 9999; the line keeps its shape.
    for (const std::string& l : progress) {
        SCOPED_TRACE(l);
        EXPECT_NE(l.find("Цикл: "), std::string::npos);
        EXPECT_EQ(cp866::fromUtf8(l).size(), 54u);
    }
    EXPECT_NE(line(1).find("Цикл: 4002"), std::string::npos) << line(1);
    EXPECT_EQ(line(2), "Ошибки при выполнении теста!");
    app->RestoreOldInterrupt();
    EXPECT_EQ(audit(), "");
}

TEST_F(Soak, TenThousandFailuresThenAWorkingBoardEndInFailure) {
    // The count restarts at 0 beyond 9999: if the board then works to the
    // end, the count shows 0, but the run failed all the same.
    start();
    Device.ErrorMode = 1;
    sim::Dkr7Board& board = sim::current()->board(0);
    const sim::BoardConfig healthy = board.config();
    sim::BoardConfig unplugged = healthy;
    unplugged.plug = false;
    board.setFaults(unplugged);
    keys.after = 10100;
    keys.onPoll = [&](int p) {
        if (p == 10001) board.setFaults(healthy);
    };
    app->TestTBK();
    EXPECT_EQ(errors, 0) << "the count restarted";
    EXPECT_EQ(line(2), "Ошибки при выполнении теста!");
    EXPECT_EQ(mod[2], 1);
    EXPECT_EQ(audit(), "");
}

}  // namespace
