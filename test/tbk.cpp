// The loopback self-test of the chosen board, run modally from the test
// command: passes of register checks until a key is waiting, or until the
// first failure when the test is set to stop at one.
#include <new>

#include "app/myapp.h"
#include "board/defines.h"
#include "board/dkr7_pci.h"
#include "platform/pc/pc.h"
#include "platform/text/cp866.h"
#include "test/test.h"
#include "test/watch.h"
#include "textwin/scrolwin.h"

namespace {

const char* const kStartIrq = "Нажмите любую клавишу для остановки теста ..."_cp;
const char* const kStartNoIrq =
    "Прерывания ОТКЛЮЧЕНЫ. Для остановки теста нажмите любую клавишу..."_cp;
const char* const kSuccess = "Тест выполнен успешно!"_cp;
const char* const kFailed = "Ошибки при выполнении теста!"_cp;
const char* const kWalkFail = "Ошибка формир.-приема РК!"_cp;
const char* const kFlag1Fail = "Ошибка формир флагов!"_cp;
const char* const kFlag2Fail = "Ошибка формир. флагов !"_cp;
const char* const kUnplanned = "Ошибка:незапланированное прерывание"_cp;
const char* const kIrq1Fail = "Ошибка прерывания!"_cp;
const char* const kIrq2Fail = "Ошибка прерывания !"_cp;

// Walking one over K and T, direct and crossed.  Sets err; true on success.
bool walkingOne(std::uint16_t b) {
    err = 0;
    for (std::uint16_t k = 0x0001; k != 0; k = std::uint16_t(k << 1)) {
        const std::uint16_t nk = std::uint16_t(~k);
        wdk(b, k);
        wdt(b, nk);
        if (rdk(b) != k) {
            err = 11;
            return false;
        }
        if (rdt(b) != nk) {
            err = 22;
            return false;
        }
        wdk(b, nk);
        wdt(b, k);
        if (rdk(b) != nk) {
            err = 12;
            return false;
        }
        if (rdt(b) != k) {
            err = 21;
            return false;
        }
    }
    return true;
}

// One of the two flag checks: check 1 lets K lines fall and T lines rise
// (mode 0xFF00), check 2 the other way round (mode 0x00FF).
bool flagCheck(std::uint16_t b, bool second) {
    err = 0;
    if (!second) {
        wdk(b, 0xFFFF);
        wdt(b, 0x0000);
        wdd(b, 0xFF00);
    } else {
        wdk(b, 0x0000);
        wdt(b, 0xFFFF);
        wdd(b, 0x00FF);
    }
    rin(b);
    for (int s = 0; s < 8; ++s) {
        const std::uint16_t i = std::uint16_t(0xFFFFu << (s + 1));
        const std::uint16_t k = std::uint16_t(0x0101u << s);
        if (!second) {
            wdk(b, i);
            wdt(b, std::uint16_t(~i));
        } else {
            wdk(b, std::uint16_t(~i));
            wdt(b, i);
        }
        pc::delay(1);
        if (rin(b) != k) {
            err = second ? 32 : 31;
            return false;
        }
        if (rin(b) != 0) {
            err = 30;
            return false;
        }
    }
    return true;
}

// Each of K lines 0..7 (check 1) or T lines 0..7 (check 2) must raise the
// interrupt within 1 ms of its rising edge.
bool interruptCheck(std::uint16_t b, bool second) {
    err = 0;
    if (!second) {
        wdk(b, 0);
        wdt(b, 0);
        wdd(b, 0);
        rin(b);
        wdm(b, 0xFF00);
    } else {
        wdm(b, 0x00FF);
    }
    for (std::uint16_t k = 0x01; k <= 0x80; k = std::uint16_t(k << 1)) {
        if (!second)
            wdk(b, k);
        else
            wdt(b, k);
        pc::delay(1);
        if (pre == 0) {
            err = second ? 42 : 41;
            return false;
        }
        pre = 0;
    }
    err = 0;
    return true;
}

// The checks of one pass after the progress line: the message of the first
// check that failed, or null.
const char* runChecks(std::uint16_t b) {
    wdm(b, 0);
    if (!walkingOne(b)) return kWalkFail;
    if (!flagCheck(b, false)) return kFlag1Fail;
    if (!flagCheck(b, true)) return kFlag2Fail;
    if (pre != 0) return kUnplanned;  // the mask was 0 all along
    err = 0;
    if (Device.IrqMode != 0) return nullptr;
    if (!interruptCheck(b, false)) return kIrq1Fail;
    if (!interruptCheck(b, true)) return kIrq2Fail;
    return nullptr;
}

void clearShadows() {
    RDOK = RDOT = RDIK = RDIT = RMOD = RM = RINT = 0;
}

// The console demo's number for an unplanned interrupt (err stays 0 here).
constexpr std::uint16_t kUnplannedCode = 33;

void tellStart() {
    if (TestWatcher* w = testWatcher()) w->runStarted();
}
void tellPass() {
    if (TestWatcher* w = testWatcher()) w->passStarted();
}
void tellFailure(const char* message) {
    if (TestWatcher* w = testWatcher())
        w->checkFailed(message, message == kUnplanned ? kUnplannedCode : err);
}
signed char tellEnd(signed char result) {
    if (TestWatcher* w = testWatcher()) w->runEnded(result);
    return result;
}

// What starts a pass besides the board accesses (the progress line with
// its time and number, and who is told of the pass) is done inside the
// pass's first wait, so that it does not lengthen the pass; a pass that
// fails before any wait does it at its end.
struct PassStart {
    long old_t = 0;
    std::int16_t n = 0;
    bool pending = false;
} gPassStart;

void showPassStart() {
    if (!gPassStart.pending) return;
    gPassStart.pending = false;
    tellPass();
    const long t = pc::time();
    const char mode = errors != 0 ? 1 : 0;
    SW->ChangeString(TimeToStr(std::int32_t(t - gPassStart.old_t), gPassStart.n), mode);
}

void startPass(long old_t, std::int16_t n) {
    gPassStart = {old_t, n, true};
    pc::setNextWaitWork(showPassStart);
}

// The end of the pass's checks.  A pass that never waited shows its start
// now, and the screen as often as the terminal can show it.
void endPass() {
    if (!gPassStart.pending) return;
    pc::setNextWaitWork(nullptr);
    showPassStart();
    pc::runWaitWorkIfDue();
}

}  // namespace

void TMyApp::TestTBK() {
    _TestTBK();
}

void TMyApp::_TestTBK() {
    for (auto& line : strings)
        line[0] = '\0';
    count = 0;
    if (TestFlag && SW) {
        TObject::destroy(SW);  // its shutDown clears TestFlag
        SW = nullptr;
    }
    // Without a window the run would have nowhere to write: no run then.
    ScrollWindow* w = nullptr;
    try {
        w = new ScrollWindow(TRect(5, 3, 74, 20), "Тест DKR7-PCI"_cp);
    } catch (const std::bad_alloc&) {
        return;
    }
    SW = w;
    deskTop->insert(w);
    RunTBK();
}

signed char TMyApp::RunTBK() {
    if (!SW) return 0;
    const std::uint16_t b = Device.Base;
    std::int16_t n = 1;
    errors = 0;
    SW->AddString(Device.IrqMode == 0 ? kStartIrq : kStartNoIrq, 0);
    SW->AddString(" ", 0);  // the place of the progress line
    tellStart();
    const long old_t = pc::time();
    errors = 0;
    rid(b);
    rin(b);
    if (Device.IrqMode != 0) dk_irq(Device.Int);
    // Whether any pass failed: the count restarts at 0 beyond 9999, and a
    // run of 10 000 failures must not end as a success.
    bool failed = false;

    while (!pc::kbhit()) {
        if (n >= 9999) n = 0;
        pre = 0;
        startPass(old_t, n);
        const char* failure = runChecks(b);
        endPass();
        if (failure) {
            tellFailure(failure);
            if (Device.ErrorMode == 0) {
                SW->AddString(failure, 1);
                if (Device.IrqMode != 0) dk_end(b, Device.Int);
                return tellEnd(1);
            }
            ++errors;
            failed = true;
        }
        ++n;
    }

    // The key that ended the run stays waiting for the application.
    SW->AddString(failed ? kFailed : kSuccess, failed ? 1 : 0);
    if (Device.IrqMode != 0) dk_end(b, Device.Int);
    clearShadows();
    rid(b);
    return tellEnd(0);
}

void TMyApp::RestoreOldInterrupt() {
    // Before a board was identified nothing was hooked and Device holds no
    // base address: touch no port then.
    if (!DeviceIdentified) return;
    if (Device.IrqMode == 0) dk_end(Device.Base, Device.Int);
}
