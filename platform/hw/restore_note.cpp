/*
 * Keeps a text file for a board of a sysfs tree, recording an INTCSR value that was left without
 * its PCI interrupt enable. The constructor fixes the path from the folder, a key for the tree and
 * the board's name; writing, reading and clearing then use that path after having the folder
 * checked. The folder override is a global looked at only during construction, so it has to be set
 * before the note object is made.
 */
#include "platform/hw/restore_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/hw/irq_source.h"

namespace hw {

namespace {

// Doubles as the format's marker: read() wants the first line to equal it exactly, so a changed
// wording makes notes already on disk unreadable.
constexpr const char* kHeading = "dkr7: INTCSR left without its PCI interrupt enable";
// Size limit for reading. What write() can produce stays below it: at most 159 bytes of head plus
// some 355 for the program, time and why lines.
constexpr std::size_t kLargest = 1024;

std::string gFolder;

// The override wins, then /run/dkr7 for root, then the runtime directory for other users, then
// /tmp. Root ignores XDG_RUNTIME_DIR, which may be another user's when the environment was
// inherited. A relative value is passed over too, since the path would then depend on the working
// directory. User 1000 without the variable gets /tmp/dkr7-1000.
std::string folder() {
    if (!gFolder.empty()) return gFolder;
    const uid_t uid = geteuid();
    struct stat st {};
    if (uid == 0 && stat("/run", &st) == 0 && S_ISDIR(st.st_mode)) return "/run/dkr7";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (uid != 0 && runtime && runtime[0] == '/') return std::string(runtime) + "/dkr7";
    return "/tmp/dkr7-" + std::to_string(uid);
}

// Only a folder of this user (or root) that nobody else may write into
// holds notes worth believing.
bool trusted(const std::string& dir, bool create, std::string& error) {
    // A folder that exists already is no error here, as the checks below decide either way. mkdir
    // makes the last component only, so the parent must exist.
    if (create && mkdir(dir.c_str(), geteuid() == 0 ? 0755 : 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat, not stat: a symbolic link fails the directory test even when it leads to a good
    // folder.
    if (lstat(dir.c_str(), &st) != 0) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    // 022 is write permission for group and others: mode 0755 passes, 0775 does not.
    if (!S_ISDIR(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0) || (st.st_mode & 022)) {
        error = dir + " is not a folder of this user that only it may write";
        return false;
    }
    return true;
}

// Resolving the path first gives one key to different spellings of a tree; a path that cannot be
// resolved is keyed as it was given.
std::string treeKey(const std::string& root) {
    char real[PATH_MAX];
    std::string path = realpath(root.c_str(), real) ? real : root;
    if (path == "/sys/bus/pci") return "sys";
    // FNV-1a: a short, stable name for the tree's path.
    std::uint64_t h = 0xcbf29ce484222325ull;
    // unsigned char keeps bytes from 0x80 up from being sign-extended, which would change the hash
    // from one platform to another. The multiplication is meant to wrap at 64 bits.
    for (unsigned char c : path)
        h = (h ^ c) * 0x100000001b3ull;
    char buf[32];
    std::snprintf(buf, sizeof buf, "tree-%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Line ends become '?' too, so a text cannot add a line of its own to the note. Bytes from 0x80 up
// are replaced whether char is signed or not: they are either negative or above 0x7E.
std::string printable(const std::string& s, std::size_t limit) {
    std::string out = s.substr(0, limit);
    for (char& c : out)
        if (c < 0x20 || c > 0x7E) c = '?';
    return out;
}

// Takes a lower-case "0x" and one to four digits, so the value is 0xFFFF at most and the cast at
// the end loses nothing. On failure v is left alone.
bool hex16(const std::string& s, std::uint16_t& v) {
    if (s.size() < 3 || s.size() > 6 || s.compare(0, 2, "0x") != 0) return false;
    unsigned long n = 0;
    for (std::size_t i = 2; i < s.size(); ++i) {
        const char c = s[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (d < 0) return false;
        n = n * 16 + unsigned(d);
    }
    v = std::uint16_t(n);
    return true;
}

// Takes 1 to limit. Comparing after each digit stops the number long before it could overflow with
// the limits used here: for 4194304, "41943040" fails at its eighth digit. Unlike hex16(), this
// changes v even when it fails.
bool decimal(const std::string& s, long long limit, long long& v) {
    if (s.empty() || s.size() > 19) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > limit) return false;
    }
    return v > 0;
}

}  // namespace

void setNoteFolder(const std::string& f) {
    gFolder = f;
}

// Only the file name is cleaned; board_ keeps the spelling given, and read() compares the note's
// board line with that. A '/' becomes '_', so the name stays inside the folder and the last '/' of
// path_ ends the folder part.
RestoreNote::RestoreNote(const std::string& root, const std::string& board) : board_(board) {
    std::string name = board;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ':' && c != '.' && c != '-')
            c = '_';
    // For board 0000:03:00.0 of the real tree as root: /run/dkr7/intcsr-sys-0000:03:00.0.
    path_ = folder() + "/intcsr-" + treeKey(root) + "-" + name;
}

// The fields are not checked here: a pid or time of 0, an empty program name or a start without
// bit 6 gives a file that read() refuses. On a default-constructed note this fails with `error`
// untouched.
bool RestoreNote::write(const PendingRestore& n, std::string& error) const {
    if (path_.empty()) return false;
    const std::string dir = path_.substr(0, path_.rfind('/'));
    if (!trusted(dir, true, error)) return false;
    // A 12-character board name and a 7-digit pid fill 107 of these bytes.
    char head[160];
    std::snprintf(head, sizeof head, "%s\nboard %s\nstart 0x%04X\nleft 0x%04X\npid %ld\n", kHeading,
                  board_.c_str(), n.start, n.left, n.pid);
    std::string text = head;
    // 15 characters is also the longest name read() accepts, so the two limits must change
    // together.
    text += "program " + printable(n.program, 15) + "\n";
    text += "time " + std::to_string(static_cast<long long>(n.when)) + "\n";
    text += "why " + printable(n.why, 300) + "\n";
    // Written aside, then put in place: a reader sees a whole note or none.
    const std::string aside = path_ + "." + std::to_string(getpid());
    // O_EXCL insists on a new file, and the pid in the name keeps two writing programs apart. The
    // file lies in the note's own folder, so the rename stays within one file system and is
    // atomic. Mode 0644 gives no write permission to group or others, as read() demands.
    int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + aside + ": " + std::strerror(errno);
        return false;
    }
    // A short write counts as a failure; close is checked because some file systems report a write
    // error only there.
    const bool whole = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    const bool closed = close(fd) == 0;
    // The rename is tried only after the text went out whole, so a failed write leaves an earlier
    // note as it was. The message is built before unlink, which may change errno.
    if (!whole || !closed || rename(aside.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        unlink(aside.c_str());
        return false;
    }
    return true;
}

bool RestoreNote::read(PendingRestore& n) const {
    if (path_.empty()) return false;
    std::string error;
    if (!trusted(path_.substr(0, path_.rfind('/')), false, error)) return false;
    // O_NONBLOCK keeps a FIFO under this name from blocking the open; the regular-file test below
    // then turns it down.
    int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    char buf[kLargest + 1];
    ssize_t got = -1;
    // The tests use the open descriptor, so they hold for the very file that is read, even if the
    // path is replaced meanwhile.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0) &&
        !(st.st_mode & 022) && st.st_size <= off_t(kLargest))
        got = ::read(fd, buf, kLargest);
    close(fd);
    if (got <= 0) return false;
    std::istringstream in(std::string(buf, std::size_t(got)));
    std::string line;
    if (!std::getline(in, line) || line != kHeading) return false;
    PendingRestore p;
    bool board = false, start = false, left = false, pid = false, program = false, when = false;
    // Lines may come in any order, and a repeated key counts as its last line says. An unknown key
    // or a line without a space, even an empty one, spoils the whole note. "why" has no flag, so
    // it may be missing.
    while (std::getline(in, line)) {
        const std::size_t sp = line.find(' ');
        if (sp == std::string::npos) return false;
        const std::string key = line.substr(0, sp), value = line.substr(sp + 1);
        long long v = 0;
        if (key == "board") {
            board = value == board_;
        } else if (key == "start") {
            start = hex16(value, p.start);
        } else if (key == "left") {
            left = hex16(value, p.left);
        } else if (key == "pid") {
            // 4194304 is 2^22, the highest pid limit of 64-bit Linux.
            pid = decimal(value, 4194304, v);
            p.pid = long(v);
        } else if (key == "program") {
            program = !value.empty() && value.size() <= 15 && printable(value, 15) == value;
            p.program = value;
        } else if (key == "time") {
            when = decimal(value, 1LL << 40, v);
            p.when = std::time_t(v);
        } else if (key == "why") {
            p.why = printable(value, 300);
        } else {
            return false;
        }
    }
    // Only a value that differs from the start in the PCI interrupt
    // enable is one this program could have left.
    using namespace intcsr;
    // Start 0x0040 and left 0x0000 differ by 0x0040, which the mask removes, so they pass. A
    // difference in a bit outside the mask refuses the note.
    const std::uint16_t ignored = kPciEnable | kNoSetting;
    const bool values =
        (p.start & kPciEnable) && !(p.left & kPciEnable) && ((p.start ^ p.left) & ~ignored) == 0;
    if (!(board && start && left && pid && program && when && values)) return false;
    // The caller's struct is written only here, so a refused note leaves it unchanged.
    n = p;
    return true;
}

// Never makes the folder, and leaves the file where it is if the folder fails the check. A note
// that does not exist is no error.
void RestoreNote::clear() const {
    std::string error;
    if (!path_.empty() && trusted(path_.substr(0, path_.rfind('/')), false, error))
        unlink(path_.c_str());
}

}  // namespace hw
