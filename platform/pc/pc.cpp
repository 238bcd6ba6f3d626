/*
 * Forwards port, interrupt and clock calls to the installed machine, and key reads to the current
 * keyboard source. Around those calls it adds what the machine does not do: checks for an ending
 * signal, interrupt polls before the keyboard is looked at, and work run inside delays. The
 * keyboard source and the wait work are file-wide pointers without a lock, so callers are expected
 * to stay on one thread.
 */
#include "platform/pc/pc.h"

#include <cerrno>
#include <ctime>

#include "platform/pc/console.h"
#include "platform/pc/detail.h"
#include "platform/pc/machine.h"
#include "platform/term/term_guard.h"

#include <chrono>
#include <utility>

namespace pc {

namespace {

// Keys from standard input, through the buffer the console shares.
class StdinKeyboard : public KeyboardSource {
  public:
    bool kbhit() override { return detail::Input::get().hasByte(); }
    int getch() override { return detail::Input::get().takeByte(); }
    bool waitKey(int ms) override { return detail::Input::get().waitByte(ms); }
    bool attended() override { return detail::Input::get().fromTerminal(); }
};

StdinKeyboard gStdin;
// Never null: setKeyboard() turns null into &gStdin, so callers use it unchecked.
KeyboardSource* gKeyboard = &gStdin;
WaitWork gWaitWork = nullptr;
WaitWork gNextWaitWork = nullptr;
std::chrono::steady_clock::time_point gWaitWorkRan{};

void runRegularWork() {
    if (!gWaitWork) return;
    gWaitWork();
    // Stamped after the work returns, so its own running time does not count towards the next
    // frame interval.
    gWaitWorkRan = std::chrono::steady_clock::now();
}

void runWaitWork() {
    // The slot is emptied before the call, so work that sets a successor leaves it for the next
    // delay.
    if (WaitWork once = std::exchange(gNextWaitWork, nullptr)) once();
    runRegularWork();
}

}  // namespace

std::uint8_t inportb(unsigned port) {
    return machine().inb(port);
}
void outportb(unsigned port, std::uint8_t value) {
    machine().outb(port, value);
}
std::uint16_t inport(unsigned port) {
    return machine().inw(port);
}
void outport(unsigned port, std::uint16_t value) {
    machine().outw(port, value);
}

bool takeBoard(unsigned base, std::string& board, std::string& holder) {
    return machine().takeBoard(base, board, holder);
}

unsigned boardIrq(unsigned base, unsigned line) {
    return machine().boardIrq(base, line);
}

InterruptRoutine getvect(int vector) {
    return machine().getvect(vector);
}
void setvect(int vector, InterruptRoutine routine) {
    machine().setvect(vector, routine);
}
void disable() {
    machine().disable();
}
void enable() {
    machine().enable();
}

// The waits and the keyboard polls are where an ending signal ends the
// program: whatever it set up is whole there.
void delay(unsigned ms) {
    termguard::endIfAsked();
    // With ms == 0 no work is passed, so one-time work stays pending for a later delay.
    machine().delay(ms, ms > 0 && (gWaitWork || gNextWaitWork) ? runWaitWork : nullptr);
    termguard::endIfAsked();
}

void setWaitWork(WaitWork work) {
    gWaitWork = work;
}

void setNextWaitWork(WaitWork work) {
    gNextWaitWork = work;
}

void runWaitWorkIfDue() {
    // kFrameUs is 1'000'000 / 60 = 16666 microseconds in integer arithmetic.
    if (std::chrono::steady_clock::now() - gWaitWorkRan >= std::chrono::microseconds(kFrameUs))
        runRegularWork();
}

void beforeWait() {
    if (Machine* m = installedMachine()) {
        // An idle wait is where the program next sees what an interrupt did.
        m->poll(Machine::Boundary::Observe);
        // Comes after the poll, so port accesses made by interrupt routines there are already
        // recorded.
        m->beforeWait();
    }
}

long time() {
    return machine().time();
}

int kbhit() {
    termguard::endIfAsked();
    machine().poll(Machine::Boundary::Observe);
    return gKeyboard->kbhit() ? 1 : 0;
}

int getch() {
    termguard::endIfAsked();
    machine().poll(Machine::Boundary::Observe);
    return gKeyboard->getch();
}

bool KeyboardSource::waitKey(int ms) {
    timespec ts{ms / 1000, long(ms % 1000) * 1'000'000};
    // An interrupted nanosleep() stores the remaining time in ts, so the loop resumes rather than
    // restarts the wait; an ending signal stops it early.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !termguard::endAsked()) {
    }
    return kbhit();
}

int waitKey(unsigned ms) {
    termguard::endIfAsked();
    Machine& m = machine();
    m.poll(Machine::Boundary::Observe);
    if (gKeyboard->kbhit()) return 1;
    m.beforeWait();
    Clock& clock = m.clock();
    // An instant clock is moved on by the full wait, since the keyboard source would spend real
    // time.
    if (clock.instant())
        clock.waitUntil(clock.nowNs() + std::int64_t(ms) * 1'000'000);
    else
        gKeyboard->waitKey(int(ms));
    termguard::endIfAsked();
    m.poll(Machine::Boundary::Observe);
    return gKeyboard->kbhit() ? 1 : 0;
}

bool keyboardAttended() {
    return gKeyboard->attended();
}

// The pointer is kept without ownership: the source must outlive its use here.
void setKeyboard(KeyboardSource* source) {
    gKeyboard = source ? source : &gStdin;
}

void resetPlatform() {
    detail::resetMachine();
    gKeyboard = &gStdin;
    gWaitWork = nullptr;
    gNextWaitWork = nullptr;
    gWaitWorkRan = {};
    setInputFd(0);
    setOutputFd(1);
}

}  // namespace pc
