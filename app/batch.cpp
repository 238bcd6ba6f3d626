#include "app/batch.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/myapp.h"
#include "app/record.h"
#include "board/defines.h"
#include "platform/boot/boot.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/text/cp866.h"
#include "platform/tv/display.h"
#include "test/watch.h"
#include "textwin/scrolwin.h"

namespace {

constexpr const char* kName = "dkr7test";

enum Status { kPassed = 0, kFailed = 1, kUsage = 2, kNotRun = 3 };

volatile std::sig_atomic_t gStopSignal = 0;

void onStop(int sig) {
    if (gStopSignal == 0) gStopSignal = sig;
    // The reader of the output is gone: later writes just fail.
    if (sig == SIGPIPE) std::signal(SIGPIPE, SIG_IGN);
}

// SIGINT and SIGTERM (and a hang-up, or a reader of the output that went
// away) end the run after the pass at hand, so that the interrupt hookup is
// still taken back and the record written; a second SIGINT or SIGTERM ends
// the program at once.  A signal the program was started with ignored stays
// ignored.
void catchStopSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = onStop;
        sa.sa_flags = sig == SIGPIPE ? 0 : SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

// The screen the application draws on while nobody looks at it.
class HiddenScreen : public TDisplay {
  public:
    int columns() const override { return 80; }
    int rows() const override { return 25; }
    void flush(const TScreenCell*, int, int) override {}
    void setCursor(int, int, bool, bool) override {}
    bool getEvent(TEvent&, int) override { return false; }
    bool inputPending() override { return false; }
    bool keyPending() override { return false; }
};

// The "key" that ends the run: a stop signal, the passes or the time asked
// for.  Before the run only a stop signal counts (it also ends the wait for
// an EEPROM that does not answer).
class StopKeys : public pc::KeyboardSource {
  public:
    explicit StopKeys(const record::Tally& tally) : tally_(tally) {}
    void startRun(std::uint64_t passes, double seconds) {
        running_ = true;
        passes_ = passes;
        deadlineNs_ = seconds > 0 ? pc::machine().clock().nowNs() + std::int64_t(seconds * 1e9) : 0;
    }
    bool kbhit() override {
        if (gStopSignal) {
            if (running_ && !stoppedBy_) stoppedBy_ = gStopSignal;
            return true;
        }
        if (!running_) return false;
        if (passes_ && tally_.run.passes >= passes_) return true;
        return deadlineNs_ && pc::machine().clock().nowNs() >= deadlineNs_;
    }
    // The signal that ended the run (0: it ended otherwise).
    int stoppedBy() const { return stoppedBy_; }
    int getch() override { return 0; }

  private:
    const record::Tally& tally_;
    bool running_ = false;
    std::uint64_t passes_ = 0;
    std::int64_t deadlineNs_ = 0;
    int stoppedBy_ = 0;
};

// The test window's lines on standard output as they are stored: on a
// terminal the progress line is rewritten in place, elsewhere every update
// is a line of its own.
class LinePrinter : public LineObserver {
  public:
    LinePrinter() : terminal_(isatty(STDOUT_FILENO) == 1) {}
    void lineStored(int index, const char* text, char, bool replaced) override {
        const std::string out = cp866::toOutput(text);
        const std::size_t width = std::char_traits<char>::length(text);
        if (!terminal_) {
            std::fputs(out.c_str(), stdout);
            std::fputc('\n', stdout);
        } else if (open_ && replaced && index == index_) {
            std::fputc('\r', stdout);
            std::fputs(out.c_str(), stdout);
            for (std::size_t i = width; i < width_; ++i)
                std::fputc(' ', stdout);
        } else {
            if (open_) std::fputc('\n', stdout);
            std::fputs(out.c_str(), stdout);
        }
        open_ = terminal_;
        index_ = index;
        width_ = width;
        // Written out by the next wait of the test (at once, inside its own
        // time), not between its waits.
    }
    // Ends a line left open on the terminal.
    void finish() {
        if (open_) std::fputc('\n', stdout);
        open_ = false;
        std::fflush(stdout);
    }

  private:
    bool terminal_;
    bool open_ = false;
    int index_ = -1;
    std::size_t width_ = 0;
};

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

std::string tableBases(int n) {
    std::string s;
    for (int i = 0; i < n && i < kBoardTableSize; ++i)
        s += (i ? ", " : "") + hex(nPort[i]);
    return s;
}

// Why the board chosen cannot be tested, and the exit status for it.
int refusal(const TMyApp::Unattended& c, std::string& reason) {
    using U = TMyApp::Unattended;
    switch (c.outcome) {
        case U::NoBios:
            reason = "no PCI BIOS";
            return kNotRun;
        case U::NoBoard:
            reason = "no DKR7-PCI board found";
            return kNotRun;
        case U::SeveralBoards:
            reason = std::to_string(c.boards) + " DKR7-PCI boards, at " + tableBases(c.boards) +
                     ": choose one with --base=HEX";
            return kUsage;
        case U::BadBase:
            reason = "no DKR7-PCI board at base " + hex(c.base) + " (the boards are at " +
                     tableBases(c.boards) + ")";
            return kUsage;
        case U::NoAnswer:
            reason = "nothing answers at base " + hex(Device.Base) +
                     " (the identification register reads " + hex(Device.ID) + ")";
            return kNotRun;
        case U::InUse:
            reason = InUseReason(c.board, Device.Base, c.holder);
            return kNotRun;
        case U::Identified:
            break;
    }
    return kPassed;
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGPIPE:
            return "SIGPIPE";
    }
    return "a signal";
}

void summary(const record::Run& run) {
    std::string s = std::string("verdict: ") + run.verdict +
                    "; passes: " + std::to_string(run.passes) +
                    "; errors: " + std::to_string(run.errors);
    if (run.failed)
        s += "; first failure: code " + std::to_string(run.code) + " at pass " +
             std::to_string(run.failedPass) + ": " + cp866::toOutput(run.message);
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

}  // namespace

int runBatch(const AppOptions& options) {
    gStopSignal = 0;
    catchStopSignals();
    record::Tally tally;
    StopKeys keys(tally);
    HiddenScreen screen;
    LinePrinter printer;
    pc::setKeyboard(&keys);
    TScreen::setDisplay(&screen);
    setLineObserver(&printer);
    setTestWatcher(&tally);
    pc::setWaitWork([] { std::fflush(stdout); });
    TScreen::flushInWaits = true;

    TMyApp::Unattended choice;
    choice.base = options.base;
    auto app = std::make_unique<TMyApp>(choice);
    std::string reason;
    int status = refusal(choice, reason);
    std::optional<record::Board> board;
    if (choice.outcome == TMyApp::Unattended::Identified ||
        choice.outcome == TMyApp::Unattended::NoAnswer)
        if (record::isOpen()) board = record::chosenBoard();
    if (status == kPassed) {
        Device.ErrorMode = options.countErrors ? 1 : 0;
        if (options.irqOn && (kIRQ == 0 || kIRQ > 15)) {
            reason = "the board has no usable IRQ (" + std::to_string(kIRQ) +
                     "): --irq=on cannot be met";
            status = kNotRun;
        } else if (options.irqOn) {
            app->ApplyIrqMode(0);
        }
    }

    record::Run& run = tally.run;
    bool ran = false;
    if (status == kPassed && !gStopSignal) {
        keys.startRun(options.passes, options.seconds);
        app->TestTBK();
        ran = tally.ended;
    }
    if (!ran) {
        run = record::Run{};
        run.start = run.end = std::time(nullptr);
        run.interrupts = options.irqOn;
        run.countErrors = options.countErrors;
    }
    app.reset();  // takes back the interrupt hookup of the settings
    TScreen::flushInWaits = false;
    pc::setWaitWork(nullptr);
    printer.finish();
    setTestWatcher(nullptr);
    setLineObserver(nullptr);
    TScreen::setDisplay(nullptr);
    pc::setKeyboard(nullptr);

    // A signal that came after the run had ended anyway does not change
    // its result.
    const int stopSignal = ran ? keys.stoppedBy() : int(gStopSignal);
    if (status != kPassed) {
        run.verdict = "not run";
        run.reason = reason;
        std::fprintf(stderr, "%s: %s\n", kName, reason.c_str());
    } else if (stopSignal && !(ran && tally.result == 1)) {
        run.verdict = "stopped";
        run.reason = std::string("stopped by ") + signalName(stopSignal);
        std::fprintf(stderr, "%s: %s\n", kName, run.reason.c_str());
        status = 128 + stopSignal;
    } else {
        status = std::string(run.verdict) == "pass" ? kPassed : kFailed;
    }
    if (ran) summary(run);

    if (record::isOpen()) {
        std::string error;
        if (!record::append(record::line(run, board), error)) {
            std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
            if (status == kPassed) status = kUsage;
        }
        record::close();
    }
    boot::finish();
    return status;
}
