// Who is told how a loopback run goes (the record of a run, the unattended
// test).  The run itself does not depend on anyone listening.
#pragma once

#include <cstdint>

class TestWatcher {
  public:
    virtual ~TestWatcher() = default;
    // After the start lines, before the board is reset for the run.
    virtual void runStarted() {}
    // At the start of every pass, before its progress line.
    virtual void passStarted() {}
    // A check of the current pass failed, in either error mode: its failure
    // message (CP866) and code (err, or 33 for an unplanned interrupt, the
    // number the console demo gives it).
    virtual void checkFailed(const char* /*message*/, std::uint16_t /*code*/) {}
    // The run ended: RunTBK's result (0 by a key, 1 at a failure).
    virtual void runEnded(signed char /*result*/) {}
};

// nullptr (the start value): nobody is told.
void setTestWatcher(TestWatcher* watcher);
TestWatcher* testWatcher();
