// The record of loopback runs: one JSON object per run, appended to a file
// as one line (JSON Lines), so that a test result outlives the screen.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "test/watch.h"

namespace record {

// The board a record names, as start-up found it.
struct Board {
    unsigned busDevFun = 0;
    std::uint16_t base = 0;
    unsigned irq = 0;
    std::optional<std::string> serial;  // CP866; none when the EEPROM did not answer
    std::optional<std::string> type;    // likewise
    std::uint16_t id = 0;               // the identification word as read
};

// The layout of a record line; raised on any change a reader of the old
// layout would misread.
constexpr int kFormat = 1;

// One run as its record tells it.
struct Run {
    std::time_t start = 0, end = 0;
    double durationS = 0;               // on the machine's clock, as the test window shows it
    std::uint64_t requestedPasses = 0;  // 0: not given
    double requestedSeconds = 0;        // 0: not given
    bool interrupts = false;            // the interrupt checks were made
    bool countErrors = false;
    std::uint64_t passes = 0;  // passes carried out (a failed one included)
    std::uint64_t errors = 0;  // failed checks counted
    bool failed = false;       // the first failure below is known
    std::uint16_t code = 0;
    std::string message;  // CP866
    std::uint64_t failedPass = 0;
    const char* verdict = "not run";  // "pass", "fail", "not run", "stopped"
    std::string reason;               // why not run, or what stopped it ("" otherwise)
};

// A run that was not carried out (the board could not be tested, or a
// signal came first), with its settings.
Run notRun(bool interrupts, bool countErrors);

// Opens FILE for appending (creating it), before any test: false and a
// message naming the fault when it cannot be written or is anything but a
// regular file (a FIFO, a directory, a device).
bool open(const std::string& path, std::string& error);
bool isOpen();
const std::string& path();
void close();

// The board chosen at start-up (null when none was chosen).  With
// `withType`, reads the type text from its EEPROM, unless the serial number
// could not be read there (only a record shows the type).
std::optional<Board> chosenBoard(bool withType = true);

// The JSON line of a run (without the newline).
std::string line(const Run& run, const std::optional<Board>& board);
// Appends one line with one write, then syncs the file.  A write that did
// not go through whole is taken back, so no reader sees half a record.
bool append(const std::string& jsonLine, std::string& error);

// ISO 8601 with the local time zone, e.g. 2026-12-24T05:17:14+03:00.
std::string isoTime(std::time_t t);
// The host name the record gives.
std::string hostName();
// A base address as the listing shows it: "0300".
std::string hex4(unsigned v);

// Counts a run as it goes: passes, errors, the first failure.
class Tally : public TestWatcher {
  public:
    void runStarted() override;
    void passStarted() override;
    void checkFailed(const char* message, std::uint16_t code) override;
    void runEnded(signed char result) override;

    Run run;
    std::int64_t startNs = 0;  // the machine's clock at the start
    bool ended = false;
    signed char result = 0;
};

// The full-screen program's recording: every run of the test is written
// when it ends, for the board noted at start-up.
void recordEveryRun();
// A record that could not be written, or "" (shown at program end).
const std::string& lastFailure();

void reset();

}  // namespace record
