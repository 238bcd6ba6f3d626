#include "app/batch.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/metrics.h"
#include "app/myapp.h"
#include "app/record.h"
#include "board/defines.h"
#include "board/discr.h"
#include "platform/boot/boot.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/term/term_guard.h"
#include "platform/text/cp866.h"
#include "platform/tv/display.h"
#include "test/watch.h"
#include "textwin/scrolwin.h"

namespace {

constexpr const char* kName = "dkr7test";

enum Status { kPassed = 0, kFailed = 1, kUsage = 2, kNotRun = 3 };

// Off a terminal the progress line goes into a log: a line at the first
// pass, then one every kHeartbeatNs, and one at most every kErrorsNs while
// the error count changes (a board failing every pass must not flood the
// journal).  The last one held back is written before the next other line.
constexpr std::int64_t kHeartbeatNs = 10'000'000'000;
constexpr std::int64_t kErrorsNs = 1'000'000'000;

std::int64_t machineNs() {
    return pc::machine().clock().nowNs();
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

// The "key" that ends the run: an ending signal, the passes or the time
// asked for.  Before the run only a signal counts (it also ends the wait
// for an EEPROM that does not answer).  No person gives keys here.
class StopKeys : public pc::KeyboardSource {
  public:
    explicit StopKeys(const record::Tally& tally) : tally_(tally) {}
    void startRun(std::uint64_t passes, double seconds) {
        running_ = true;
        passes_ = passes;
        deadlineNs_ = seconds > 0 ? machineNs() + std::int64_t(seconds * 1e9) : 0;
    }
    bool kbhit() override {
        if (const int sig = termguard::deferredEnd()) {
            if (running_ && !stoppedBy_) stoppedBy_ = sig;
            return true;
        }
        if (!running_) return false;
        if (passes_ && tally_.run.passes >= passes_) return true;
        return deadlineNs_ && machineNs() >= deadlineNs_;
    }
    int getch() override { return 0; }
    // Only a signal can come: the guard's descriptor wakes the wait.
    bool waitKey(int ms) override {
        if (kbhit()) return true;
        pollfd p{termguard::wakeFd(), POLLIN, 0};
        if (p.fd >= 0) poll(&p, 1, ms);
        return kbhit();
    }
    bool attended() override { return false; }
    // The signal that ended the run (0: it ended otherwise).
    int stoppedBy() const { return stoppedBy_; }

  private:
    const record::Tally& tally_;
    bool running_ = false;
    std::uint64_t passes_ = 0;
    std::int64_t deadlineNs_ = 0;
    int stoppedBy_ = 0;
};

// The test window's lines on standard output as they are stored: on a
// terminal the progress line is rewritten in place, elsewhere (a log) each
// update is a line of its own, paced as above.  Quiet: none of them.
class LinePrinter : public LineObserver {
  public:
    LinePrinter(const record::Tally& tally, bool quiet)
        : tally_(tally), quiet_(quiet), terminal_(isatty(STDOUT_FILENO) == 1) {}
    void lineStored(int index, const char* text, char, bool replaced) override {
        if (quiet_) return;
        if (!terminal_ && replaced && held(text)) return;
        if (!replaced) writeHeld();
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
    // Ends a line left open on the terminal, writes one held back.
    void finish() {
        writeHeld();
        if (open_) std::fputc('\n', stdout);
        open_ = false;
        boot::flushOutput();
    }

  private:
    // Whether the progress update `text` waits (kept as the one held back).
    bool held(const char* text) {
        const std::int64_t now = machineNs();
        const std::uint64_t errors = tally_.run.errors;
        const std::int64_t since = now - shownNs_;
        const bool due =
            !shown_ || since >= kHeartbeatNs || (errors != shownErrors_ && since >= kErrorsNs);
        if (due) {
            shown_ = true;
            shownNs_ = now;
            shownErrors_ = errors;
            held_.clear();
            return false;
        }
        held_ = text;
        return true;
    }
    void writeHeld() {
        if (held_.empty()) return;
        std::fputs(cp866::toOutput(held_).c_str(), stdout);
        std::fputc('\n', stdout);
        held_.clear();
    }

    const record::Tally& tally_;
    bool quiet_;
    bool terminal_;
    bool open_ = false;
    int index_ = -1;
    std::size_t width_ = 0;
    bool shown_ = false;
    std::int64_t shownNs_ = 0;
    std::uint64_t shownErrors_ = 0;
    std::string held_;
};

// Everything the unattended mode hooks into the program, for as long as it
// lives: its keyboard, its hidden screen, its printer and its tally, the
// flush of the output in the test's waits.
class BatchHooks {
  public:
    BatchHooks(const AppOptions& o) : keys(tally), printer(tally, o.quiet) {
        pc::setKeyboard(&keys);
        TScreen::setDisplay(&screen);
        setLineObserver(&printer);
        setTestWatcher(&tally);
        pc::setWaitWork(boot::flushOutput);
        TScreen::flushInWaits = true;
    }
    ~BatchHooks() {
        TScreen::flushInWaits = false;
        pc::setWaitWork(nullptr);
        setTestWatcher(nullptr);
        setLineObserver(nullptr);
        TScreen::setDisplay(nullptr);
        pc::setKeyboard(nullptr);
    }
    BatchHooks(const BatchHooks&) = delete;
    BatchHooks& operator=(const BatchHooks&) = delete;

    record::Tally tally;
    StopKeys keys;
    HiddenScreen screen;
    LinePrinter printer;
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
        case U::InUse:
            reason = InUseReason(c.board, Device.Base, c.holder);
            return kNotRun;
        case U::NoAnswer:
        case U::Identified:
            break;
    }
    // A board whose EEPROM did not answer is not one to trust with a test.
    if (const int i = boardEntry(Device.Base); i >= 0)
        if (std::string why = EepromFailure(nFound[i].busDevFun); !why.empty()) {
            reason = why;
            return kNotRun;
        }
    if (c.outcome == U::NoAnswer) {
        reason = nothingAnswers();
        return kNotRun;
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
        case SIGQUIT:
            return "SIGQUIT";
        case SIGPIPE:
            return "SIGPIPE";
    }
    return "a signal";
}

// The last line of every run: verdict, passes, errors, duration, and the
// first failure or the reason.
void summary(const record::Run& run) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", run.durationS);
    std::string s = std::string("verdict: ") + run.verdict +
                    "; passes: " + std::to_string(run.passes) +
                    "; errors: " + std::to_string(run.errors) + "; duration: " + duration + " s";
    if (run.failed)
        s += "; first failure: code " + std::to_string(run.code) + " at pass " +
             std::to_string(run.failedPass) + ": " + cp866::toOutput(run.message);
    if (!run.reason.empty()) s += "; reason: " + run.reason;
    std::printf("%s\n", s.c_str());
    boot::flushOutput();
}

}  // namespace

int runBatch(const AppOptions& options) {
    // An ending signal stops the run after the pass at hand: the hookup is
    // taken back, the record written, then the program ends by the signal.
    termguard::DeferredEnding deferred;
    record::Run run;
    std::optional<record::Board> board;
    std::string reason;
    int status = kPassed;
    int stopSignal = 0;
    {
        BatchHooks hooks(options);
        TMyApp::Unattended choice;
        choice.base = options.base;
        auto app = std::make_unique<TMyApp>(choice);
        status = refusal(choice, reason);
        if (choice.outcome == TMyApp::Unattended::Identified ||
            choice.outcome == TMyApp::Unattended::NoAnswer)
            if (record::isOpen() || !options.metrics.empty())
                board = record::chosenBoard(record::isOpen());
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
        bool ran = false;
        if (status == kPassed && !termguard::deferredEnd()) {
            hooks.keys.startRun(options.passes, options.seconds);
            app->TestTBK();
            ran = hooks.tally.ended;
        }
        run = ran ? hooks.tally.run : record::notRun(options.irqOn, options.countErrors);
        run.requestedPasses = options.passes;
        run.requestedSeconds = options.seconds;
        app.reset();  // takes back the interrupt hookup of the settings
        hooks.printer.finish();
        // A signal that came after the run had ended anyway does not change
        // its result; a failed run stays failed.
        stopSignal = ran ? hooks.keys.stoppedBy() : termguard::deferredEnd();
        if (ran && hooks.tally.result == 1) stopSignal = 0;
    }

    if (status == kUsage) {  // no run, so no record: as for any bad command line
        boot::refuseUsage(kName, reason);
        boot::finish();
        return kUsage;
    }
    if (stopSignal) {
        run.verdict = "stopped";
        run.reason = std::string("stopped by ") + signalName(stopSignal);
        std::fprintf(stderr, "%s: %s\n", kName, run.reason.c_str());
    } else if (status != kPassed) {
        run.verdict = "not run";
        run.reason = reason;
        std::fprintf(stderr, "%s: not run: %s\n", kName, reason.c_str());
    } else {
        status = std::string(run.verdict) == "pass" ? kPassed : kFailed;
    }
    summary(run);

    // Results that could not all be written: status 2, unless the test
    // failed or was not run, which say more.
    bool written = true;
    std::string error;
    if (record::isOpen()) {
        if (!record::append(record::line(run, board), error)) {
            std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
            written = false;
        }
        record::close();
    }
    if (!options.metrics.empty() &&
        !metrics::replace(options.metrics, metrics::text(run, board), error)) {
        std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
        written = false;
    }
    if (stopSignal) termguard::endNow(stopSignal);
    if (!written && status == kPassed) status = kUsage;
    return boot::end(status, kUsage);
}
