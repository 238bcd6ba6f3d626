/*
 * Switches a terminal between the user's modes and the program's, in ordinary calls and in signal
 * handlers alike, through globals that both share. attach comes first: until it has set gIn,
 * takeModes and takeCurrentModes do nothing. With an Ending set, the first ending signal is only
 * noted in gAsked and endIfAsked later leads to endNow; a second one, or a crash, restores the
 * terminal in the handler and raises the signal again under its earlier action. Saved modes and
 * byte strings change under Blocked, so that a handler does not meet them half written.
 */
#include "platform/term/term_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace termguard {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGSEGV,
                            SIGBUS, SIGFPE,  SIGABRT, SIGILL,  SIGTSTP};
constexpr std::size_t kSignalCount = std::size(kSignals);

struct sigaction gOld[kSignalCount];
bool gIgnored[kSignalCount];
bool gInstalled = false;

int gIn = -1, gOut = -1;  // gOut only when it is another terminal
termios gUserIn, gUserOut, gProgram;
bool gHaveProgram = false;
volatile sig_atomic_t gTaken = 0;
volatile sig_atomic_t gResumed = 0;

char gGiveBack[512];
std::size_t gGiveBackLen = 0;
char gTakeAgain[256];
std::size_t gTakeAgainLen = 0;

Ending gEnding = nullptr;
volatile sig_atomic_t gAsked = 0;
volatile sig_atomic_t gEndingNow = 0;
volatile sig_atomic_t gDeferred = 0;
int gWake[2] = {-1, -1};
void (*volatile gCrashWork)() = nullptr;

// A crash may come with the stack used up.
alignas(16) char gAltStack[64 * 1024];

void writeAll(const char* p, std::size_t n) {
    // A separate output terminal comes first, then standard output if it is a terminal, and the
    // input terminal last.
    const int fd = gOut >= 0 ? gOut : (isatty(1) ? 1 : gIn);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= std::size_t(w);
    }
}

void giveBackNow() {
    if (!gTaken) return;
    // Several ways out can reach this, for example endNow or a handler and then atexit; the
    // cleared flag lets only the first one act.
    gTaken = 0;
    // The bytes go out while the program's modes still hold. takeAgainNow mirrors this: modes
    // first, then bytes.
    if (gGiveBackLen) writeAll(gGiveBack, gGiveBackLen);
    if (gOut >= 0) tcsetattr(gOut, TCSANOW, &gUserOut);
    if (gIn >= 0) tcsetattr(gIn, TCSANOW, &gUserIn);
}

void takeAgainNow() {
    if (!gHaveProgram || gIn < 0) return;
    if (gOut >= 0) tcsetattr(gOut, TCSANOW, &gProgram);
    tcsetattr(gIn, TCSANOW, &gProgram);
    if (gTakeAgainLen) writeAll(gTakeAgain, gTakeAgainLen);
    gTaken = 1;
}

std::size_t indexOf(int sig) {
    for (std::size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig) return i;
    // An unlisted signal also gives 0, the place of SIGINT, so a caller that may pass one has to
    // compare kSignals[i] with it, as endNow does.
    return 0;
}

bool isEnding(int sig) {
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT || sig == SIGPIPE;
}

void onEnd(int sig) {
    const int savedErrno = errno;
    // For example, a first SIGTERM sets gAsked to 15 and returns; a SIGINT after it fails this
    // test and goes on to end the program.
    if (gEnding && isEnding(sig) && !gAsked && !gEndingNow) {
        gAsked = sig;
        if (gWake[1] >= 0) {
            const char c = 1;
            // The pipe does not block, so the handler cannot hang here. Nothing in these functions
            // reads the byte back, so wakeFd() stays readable.
            [[maybe_unused]] ssize_t w = ::write(gWake[1], &c, 1);
        }
        errno = savedErrno;
        return;
    }
    // Every further write to a broken pipe brings another one.
    if (sig == SIGPIPE && gAsked == SIGPIPE) return;
    if (!isEnding(sig) && gCrashWork) {
        void (*work)() = gCrashWork;
        // Cleared before the call, so that another crash signal raised inside work() does not
        // start it again.
        gCrashWork = nullptr;
        work();
    }
    giveBackNow();
    // On to what was there before us (by default the end of the program
    // with the signal's status); it runs once this handler returns.
    sigaction(sig, &gOld[indexOf(sig)], nullptr);
    raise(sig);
    errno = savedErrno;
}

void onStop(int sig) {
    const int savedErrno = errno;
    // giveBackNow clears gTaken, so the state is kept here: a terminal that was not taken before
    // the stop is not taken after it.
    const bool wasTaken = gTaken;
    giveBackNow();
    struct sigaction dfl {
    }, mine{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, &mine);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    // A signal is blocked while its own handler runs; without this, raise would leave it pending
    // and the program would not stop at this point.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);  // stopped here until SIGCONT
    sigprocmask(SIG_BLOCK, &only, nullptr);
    sigaction(sig, &mine, nullptr);
    if (wasTaken) {
        takeAgainNow();
        gResumed = 1;
    }
    errno = savedErrno;
}

void install() {
    if (gInstalled) return;
    gInstalled = true;
    stack_t ss{};
    ss.ss_sp = gAltStack;
    ss.ss_size = sizeof gAltStack;
    sigaltstack(&ss, nullptr);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], nullptr, &gOld[i]);
        // Recorded for canSuspend and endNow, which must know later that the signal has no handler
        // of ours.
        gIgnored[i] = gOld[i].sa_handler == SIG_IGN;
        if (gIgnored[i]) continue;
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        if (kSignals[i] == SIGTSTP) {
            sa.sa_handler = onStop;
            sa.sa_flags = SA_ONSTACK | SA_RESTART;
        } else {
            sa.sa_handler = onEnd;
            // Without SA_RESTART an ending signal breaks a blocking call off with EINTR, so the
            // program can get to its next check.
            sa.sa_flags = SA_ONSTACK;
        }
        sigaction(kSignals[i], &sa, nullptr);
    }
    // Covers exit() and a return from main. _exit skips it, which is why endNow gives the terminal
    // back itself.
    std::atexit(giveBackNow);
}

// Changes of the guard's state wait until it is consistent again.
class Blocked {
  public:
    Blocked() {
        sigset_t all;
        sigemptyset(&all);
        for (int sig : kSignals)
            sigaddset(&all, sig);
        sigprocmask(SIG_BLOCK, &all, &old_);
    }
    // The earlier mask comes back instead of a plain unblock, so signals the caller had blocked
    // stay blocked; those that arrived meanwhile are delivered now.
    ~Blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

  private:
    sigset_t old_;
};

}  // namespace

bool attach(int inFd, int outFd) {
    if (!isatty(inFd)) return false;
    Blocked b;
    // A repeated attach of the same descriptor must not read the modes again: the program's may be
    // in force and would be saved as the user's.
    if (gIn != inFd) {
        giveBackNow();
        if (tcgetattr(inFd, &gUserIn) != 0) return false;
        gIn = inFd;
        gOut = -1;
        gHaveProgram = false;
        if (outFd >= 0 && outFd != inFd && isatty(outFd) && tcgetattr(outFd, &gUserOut) == 0)
            gOut = outFd;
    }
    install();
    return true;
}

void takeModes(const termios& program) {
    if (gIn < 0) return;
    Blocked b;
    gProgram = program;
    gHaveProgram = true;
    if (gOut >= 0) tcsetattr(gOut, TCSANOW, &gProgram);
    tcsetattr(gIn, TCSANOW, &gProgram);
    gTaken = 1;
}

void takeCurrentModes() {
    if (gIn < 0) return;
    Blocked b;
    // The terminal already has these modes, so they are only recorded, for takeAgainNow to apply
    // after a stop.
    if (tcgetattr(gIn, &gProgram) != 0) return;
    gHaveProgram = true;
    gTaken = 1;
}

void setBytes(const char* giveBack, std::size_t giveBackLen, const char* takeAgain,
              std::size_t takeAgainLen) {
    Blocked b;
    gGiveBackLen = std::min(giveBackLen, sizeof gGiveBack);
    if (gGiveBackLen) std::memcpy(gGiveBack, giveBack, gGiveBackLen);
    gTakeAgainLen = std::min(takeAgainLen, sizeof gTakeAgain);
    if (gTakeAgainLen) std::memcpy(gTakeAgain, takeAgain, gTakeAgainLen);
}

void giveBack() {
    Blocked b;
    giveBackNow();
}

void detach() {
    Blocked b;
    // Must come before the descriptors are forgotten, since restoring needs them.
    giveBackNow();
    gIn = gOut = -1;
    gHaveProgram = false;
    gGiveBackLen = gTakeAgainLen = 0;
}

bool taken() {
    return gTaken;
}

bool takeResumed() {
    if (!gResumed) return false;
    gResumed = 0;
    return true;
}

bool canSuspend() {
    // gIgnored is filled in by install, so it has to run before the look.
    install();
    return !gIgnored[indexOf(SIGTSTP)];
}

void setEnding(Ending ending) {
    install();
    Blocked b;
    // The pipe is made once and kept for later calls. If that fails, both ends are -1: the handler
    // skips its write and wakeFd() gives -1.
    if (gWake[0] < 0 && pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
    gEnding = ending;
}

void setCrashWork(void (*work)()) {
    install();
    gCrashWork = work;
}

int endAsked() {
    return gDeferred ? 0 : gAsked;
}

void endIfAsked() {
    if (gAsked && !gDeferred) endNow(gAsked);
}

DeferredEnding::DeferredEnding() {
    install();
    gDeferred = 1;
}

DeferredEnding::~DeferredEnding() {
    // A signal noted meanwhile stays in gAsked, so the next endIfAsked acts on it.
    gDeferred = 0;
}

int deferredEnd() {
    return gDeferred ? gAsked : 0;
}

int wakeFd() {
    return gWake[0];
}

void endNow(int sig) {
    sigset_t all;
    sigemptyset(&all);
    for (int s : kSignals)
        if (s != SIGTSTP) sigaddset(&all, s);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    // If the Ending itself calls endNow, it is not run a second time.
    if (!gEndingNow) {
        gEndingNow = 1;
        if (gEnding) gEnding(sig);
    }
    giveBackNow();
    const std::size_t i = indexOf(sig);
    if (kSignals[i] == sig && !gIgnored[i]) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        // Still blocked, the signal only becomes pending; the unblocking below delivers it with
        // the default action, so the parent sees a death by that signal.
        raise(sig);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
    }
    // Reached when the signal was ignored from the start or is not in the table: SIGHUP, number 1,
    // gives status 129.
    _exit(128 + sig);
}

bool suspend() {
    if (!canSuspend()) return false;
    // This program alone: a test harness or script in the same process
    // group must not be stopped with it.
    raise(SIGTSTP);
    return true;
}

}  // namespace termguard
