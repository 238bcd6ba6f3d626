/*
 * Counts a test run through the watcher callbacks, turns the counts and the chosen board into one
 * JSON line, and appends that line to a file kept open between runs. The descriptor, its path and
 * the last failure are shared by the whole file, and open must succeed before append can. For the
 * full-screen program recordEveryRun installs a watcher that writes a line at the end of each run;
 * other callers can fill a Run and use line and append themselves.
 */
#include "app/record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/defines.h"
#include "board/discr.h"
#include "platform/boot/boot.h"
#include "platform/pc/machine.h"
#include "platform/pci/config_dump.h"
#include "platform/text/cp866.h"
#include "platform/text/json.h"
#include "textwin/scrolwin.h"

namespace record {

namespace {

constexpr const char* kProgram = "dkr7test";

int gFd = -1;
std::string gPath;
// Outlives close; only reset clears it.
std::string gFailure;

// The name goes out unescaped, so it must be plain text; commas between members are left to the
// caller.
void member(std::string& out, const char* name) {
    out += '"';
    out += name;
    out += "\": ";
}

void number(std::string& out, const char* name, unsigned long long v) {
    member(out, name);
    out += std::to_string(v);
}

void text(std::string& out, const char* name, const std::string& utf8) {
    member(out, name);
    json::appendString(out, utf8);
}

void cp866Text(std::string& out, const char* name, const std::optional<std::string>& s) {
    member(out, name);
    // An unread text becomes null, while one read as empty stays an empty string.
    if (s)
        json::appendCp866(out, *s);
    else
        out += "null";
}

// The type text at EEPROM bytes 0x91..0x98, as the board lister reads it.
std::optional<std::string> readType(unsigned bdf) {
    // Eight characters and the closing zero.
    char tp[9] = {};
    if (!ReadTypeText(bdf, tp)) return std::nullopt;
    return std::string(tp);
}

// A text, or null for none.
void textOrNull(std::string& out, const char* name, const std::string& utf8) {
    if (utf8.empty()) {
        member(out, name);
        out += "null";
    } else {
        text(out, name, utf8);
    }
}

void nullOr(std::string& out, const char* name, bool given, const std::string& value) {
    // The value is written without quotes, so it must already be valid JSON, such as a number.
    member(out, name);
    out += given ? value : "null";
}

// What a file that is no regular one is, for the message.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

std::string hostName() {
    // The zeroed last byte is kept out of gethostname's reach, so a cut name still ends properly.
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

std::string hex4(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

bool open(const std::string& path, std::string& error) {
    // The old record is closed first, so after a failed open none is open.
    close();
    // Only a regular file holds a record: a FIFO would hold the program
    // (or lose the line to whoever reads it), a device would take it
    // nowhere.  O_NONBLOCK: opening a FIFO never waits for a reader.
    const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    struct stat st {};
    // Checked by name first, so that a FIFO or device already there is not opened at all. A
    // missing file makes stat fail and is created below.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "cannot write the record '" + path + "': " + kindOf(st.st_mode) +
                ", not a regular file";
        return false;
    }
    // Read access only serves to see whether the file ends in a torn line.
    int fd = ::open(path.c_str(), O_RDWR | flags, 0666);
    // A file that may be written but not read is still accepted; append then cannot see its last
    // byte and skips the torn-line test.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags, 0666);
    if (fd < 0) {
        error = "cannot write the record '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // changed under our feet
        error = "cannot write the record '" + path + "': " + kindOf(st.st_mode) +
                ", not a regular file";
        ::close(fd);
        return false;
    }
    // Only the open needed O_NONBLOCK; the other status flags, O_APPEND among them, stay set.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    gFd = fd;
    gPath = path;
    return true;
}

bool isOpen() {
    return gFd >= 0;
}

const std::string& path() {
    return gPath;
}

void close() {
    if (gFd >= 0) ::close(gFd);
    gFd = -1;
    gPath.clear();
}

std::optional<Board> chosenBoard(bool withType) {
    // One index serves nFound, nPort and nIRQ alike; it is negative when the current base is not
    // among the boards found.
    const int i = boardEntry(Device.Base);
    if (i < 0) return std::nullopt;
    Board b;
    b.busDevFun = nFound[i].busDevFun;
    b.base = nPort[i];
    b.irq = nIRQ[i];
    b.id = Device.ID;
    // An EEPROM that did not give the serial number will not give the type
    // either: no second wait for it.
    if (!nFound[i].serialCut) {
        b.serial = std::string(nFound[i].serial);
        if (withType) b.type = readType(b.busDevFun);
    }
    return b;
}

std::string isoTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    const long off = tm.tm_gmtoff;
    // The sign is split off so that it is printed once: -12600 seconds gives 3 hours and 30
    // minutes, "-03:30".
    const int a = int((off < 0 ? -off : off) % 86400);
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", off < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
    return std::string(buf) + zone;
}

// The top-level members are written for every run, with null where there is nothing to tell, so a
// reader finds the same keys on each line.
std::string line(const Run& run, const std::optional<Board>& board) {
    std::string o = "{";
    number(o, "format", kFormat);
    o += ", ";
    text(o, "program", kProgram);
    o += ", ";
    text(o, "version", boot::version());
    o += ", ";
    const boot::MachineChoice& m = boot::chosenMachine();
    member(o, "machine");
    o += "{";
    text(o, "kind", m.kind);
    o += ", ";
    textOrNull(o, "path", m.path);
    o += "}, ";
    text(o, "start", isoTime(run.start));
    o += ", ";
    text(o, "end", isoTime(run.end));
    o += ", ";
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", run.durationS);
    member(o, "duration_s");
    o += duration;
    o += ", ";
    text(o, "host", hostName());
    o += ", ";
    member(o, "board");
    if (board) {
        o += "{";
        text(o, "bdf", pcibios::formatLocation(board->busDevFun));
        o += ", ";
        number(o, "base", board->base);
        o += ", ";
        text(o, "base_hex", hex4(board->base));
        o += ", ";
        // 0 is no line on a PC, 255 "unknown or not connected" in PCI terms.
        nullOr(o, "irq", board->irq != 0 && board->irq != 255, std::to_string(board->irq));
        o += ", ";
        cp866Text(o, "serial", board->serial);
        o += ", ";
        cp866Text(o, "type", board->type);
        o += ", ";
        number(o, "id", board->id);
        o += ", ";
        text(o, "id_hex", hex4(board->id));
        o += "}";
    } else {
        o += "null";
    }
    o += ", ";
    member(o, "settings");
    o += "{";
    member(o, "interrupts");
    o += run.interrupts ? "true" : "false";
    o += ", ";
    text(o, "errors", run.countErrors ? "count" : "stop");
    o += "}, ";
    member(o, "requested");
    o += "{";
    nullOr(o, "passes", run.requestedPasses != 0, std::to_string(run.requestedPasses));
    o += ", ";
    char seconds[32];
    // Fifteen digits keep a typed value as typed: 0.1 stays 0.1, where seventeen would give
    // 0.10000000000000001.
    std::snprintf(seconds, sizeof seconds, "%.15g", run.requestedSeconds);
    nullOr(o, "seconds", run.requestedSeconds > 0, seconds);
    o += "}, ";
    number(o, "passes", run.passes);
    o += ", ";
    number(o, "errors", run.errors);
    o += ", ";
    member(o, "first_failure");
    if (run.failed) {
        o += "{";
        number(o, "code", run.code);
        o += ", ";
        member(o, "message");
        // The message is CP866, unlike the UTF-8 texts around it, and needs the converting call.
        json::appendCp866(o, run.message);
        o += ", ";
        number(o, "pass", run.failedPass);
        o += "}";
    } else {
        o += "null";
    }
    o += ", ";
    text(o, "verdict", run.verdict);
    o += ", ";
    textOrNull(o, "reason", run.reason);
    o += "}";
    return o;
}

bool append(const std::string& jsonLine, std::string& error) {
    if (gFd < 0) {
        error = "no record file is open";
        return false;
    }
    // A line torn by a crash stays as it is; the record starts a line of its
    // own after it.  (Appended piece by piece: GCC 12 takes an insert at the
    // front for an overlapping copy, a known false alarm of -Wrestrict.)
    std::string data;
    struct stat st {};
    if (fstat(gFd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        char last = '\n';
        // When the byte cannot be read, no newline is added.
        if (pread(gFd, &last, 1, st.st_size - 1) == 1 && last != '\n') data += '\n';
    }
    data += jsonLine;
    data += '\n';
    ssize_t n;
    do {
        // Only an interrupted write that took nothing is repeated; a short one falls through to
        // the undo below.
        n = ::write(gFd, data.data(), data.size());
    } while (n < 0 && errno == EINTR);
    // Saved now because the calls of the undo may overwrite errno.
    const int writeErrno = errno;
    if (n == ssize_t(data.size())) {
        // Pipes and terminals cannot be synced; files must be.
        if (fsync(gFd) != 0 && errno != EINVAL && errno != EROFS) {
            // Here the line is already in the file whole and stays there, although the result is
            // false.
            error = "cannot sync the record '" + gPath + "': " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (n > 0 && fstat(gFd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t end = lseek(gFd, 0, SEEK_END);
        // Cuts off just the bytes this write added: if 40 bytes of a line reached a 1000-byte
        // file, the end is 1040 and goes back to 1000.
        if (end >= n) (void)!ftruncate(gFd, end - n);
    }
    error = "cannot write the record '" + gPath +
            "': " + (n < 0 ? std::strerror(writeErrno) : "the disk took only part of it");
    return false;
}

Run notRun(bool interrupts, bool countErrors) {
    Run r;
    // Equal times and the defaults of Run give a zero duration and the verdict "not run"; the
    // reason is left to the caller.
    r.start = r.end = std::time(nullptr);
    r.interrupts = interrupts;
    r.countErrors = countErrors;
    return r;
}

void Tally::runStarted() {
    run = Run{};
    run.start = std::time(nullptr);
    // The calendar time above is for the record's start and end; the duration is measured on the
    // machine's clock alone.
    startNs = pc::machine().clock().nowNs();
    run.interrupts = Device.IrqMode == 0;
    run.countErrors = Device.ErrorMode != 0;
    ended = false;
    result = 0;
}

void Tally::passStarted() {
    // Counted at the start of a pass, so a failure in the third pass is recorded as pass 3.
    ++run.passes;
}

void Tally::checkFailed(const char* message, std::uint16_t code) {
    ++run.errors;
    // Later failures only raise the error count; the details stay those of the first.
    if (run.failed) return;
    run.failed = true;
    run.code = code;
    run.message = message ? message : "";
    run.failedPass = run.passes;
}

void Tally::runEnded(signed char r) {
    run.end = std::time(nullptr);
    run.durationS = double(pc::machine().clock().nowNs() - startNs) / 1e9;
    ended = true;
    result = r;
    // In counting mode a run may end with result 0 and still have errors, so both are looked at.
    run.verdict = r != 0 || run.errors != 0 ? "fail" : "pass";
}

namespace {

class EveryRun : public Tally {
  public:
    void runEnded(signed char r) override {
        // Must come first: it sets the end time, duration and verdict that line writes.
        Tally::runEnded(r);
        std::string error;
        if (append(line(run, board), error)) return;
        // A later run that is written well does not clear this, so the failure can still be told
        // at program end.
        gFailure = error;
        // Said where the operator looks; the program also ends non-zero.
        if (SW) SW->AddString("Протокол теста не записан!"_cp, 1);
    }
    std::optional<Board> board;
};

EveryRun* gEveryRun = nullptr;

}  // namespace

void recordEveryRun() {
    if (!gEveryRun) gEveryRun = new EveryRun;
    // The board, with its EEPROM type text, is read once here and reused for each run, so this
    // belongs after the board is chosen.
    gEveryRun->board = chosenBoard();
    setTestWatcher(gEveryRun);
}

const std::string& lastFailure() {
    return gFailure;
}

void reset() {
    close();
    gFailure.clear();
    // Unhooked before the delete, so the test is not left with a dangling watcher; a different
    // watcher stays in place.
    if (testWatcher() == gEveryRun) setTestWatcher(nullptr);
    delete gEveryRun;
    gEveryRun = nullptr;
}

}  // namespace record
