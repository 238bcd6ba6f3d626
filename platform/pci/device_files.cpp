/*
 * Opens files by path only after checking what they are, and names the process that holds a lock
 * on an open one. The opener looks at the path, opens it, then checks the descriptor against that
 * first look, so a file swapped in between is refused. The text reader goes through the same
 * opener. The lock lookup matches the descriptor's device and inode against the kernel's lock
 * table, and its result is then put into words for a message.
 */
#include "platform/pci/device_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace pcibios {

namespace {

// What a file that is not a regular one is, in words.
const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device node";
    if (S_ISSOCK(mode)) return "a socket";
    // Null means a regular file, so callers use the result itself as the test.
    return S_ISREG(mode) ? nullptr : "not a regular file";
}

// readlink writes no terminator, hence the byte kept free for it. A target over 511 bytes is cut,
// and a failed read adds nothing to the message.
std::string linkTarget(const std::string& path) {
    char buf[512];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return std::string(" to ") + buf;
}

// A negative `want` is one of the special sizes, not a byte count, so no expected size is printed
// for it.
std::string sizeRefusal(long long have, long long want) {
    std::string s = have == 0 ? "is empty (0 bytes)" : "has " + std::to_string(have) + " bytes";
    if (want >= 0) s += " where the device's region has " + std::to_string(want);
    return s;
}

}  // namespace

int openDeviceFile(const std::string& path, int flags, long long size, std::string& refusal) {
    refusal.clear();
    // Looked at before it is opened: a FIFO or a device node is never opened.
    struct stat before {};
    if (lstat(path.c_str(), &before) != 0) return -1;
    if (const char* kind = kindOf(before.st_mode)) {
        refusal = std::string("is ") + kind +
                  (S_ISLNK(before.st_mode) ? linkTarget(path) : std::string()) +
                  ", not the kernel's file";
        // Zero errno with a filled `refusal` marks a file turned down here, as opposed to a system
        // call that failed.
        errno = 0;
        return -1;
    }
    // No link followed at the last step, no wait: whatever was put there
    // since the look above is refused too.
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP comes from O_NOFOLLOW meeting a link, EISDIR from opening a directory for writing,
        // ENXIO from a socket, for instance.
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR) {
            refusal = "changed while it was opened; it is not the kernel's file";
            errno = 0;
        }
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // close may overwrite errno, and the caller needs the one from fstat.
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    if (const char* kind = kindOf(st.st_mode))
        refusal = std::string("is ") + kind + ", not the kernel's file";
    else if (st.st_dev != before.st_dev || st.st_ino != before.st_ino)
        refusal = "changed while it was opened; it is not the kernel's file";
    else if ((size == kNonEmpty && st.st_size == 0) || (size >= 0 && st.st_size != size))
        refusal = sizeRefusal(st.st_size, size);
    if (!refusal.empty()) {
        close(fd);
        errno = 0;
        return -1;
    }
    // Non-blocking mode was wanted only for the open itself; the caller gets an ordinary blocking
    // descriptor.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool readDeviceText(const std::string& path, std::string& text, std::size_t limit) {
    std::string refusal;
    int fd = openDeviceFile(path, O_RDONLY, kAnySize, refusal);
    if (fd < 0) return false;
    text.assign(limit, '\0');
    std::size_t got = 0;
    // One read may return less than asked, so it repeats until the end or `limit`; anything longer
    // is cut there.
    while (got < limit) {
        ssize_t n = read(fd, text.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    close(fd);
    text.resize(got);
    return true;
}

LockHolder lockHolder(int fd) {
    LockHolder h;
    struct stat st {};
    if (fstat(fd, &st) != 0) return h;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:2c:4 0 EOF"; a waiter's line has
    // "->" after the number, and there are none here (nobody waits).
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        char type[16], mode[16], access[16];
        long pid = 0;
        unsigned maj = 0, min = 0;
        unsigned long ino = 0;
        // The number before the colon is skipped and not counted, leaving seven fields. Device
        // numbers are hexadecimal, the inode decimal: 00:2c:4 gives major 0, minor 44, inode 4.
        if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld %x:%x:%lu", type, mode, access, &pid,
                        &maj, &min, &ino) != 7)
            continue;
        if (std::string(type) != "FLOCK" || maj != major(st.st_dev) || min != minor(st.st_dev) ||
            ino != st.st_ino)
            continue;
        h.pid = pid_t(pid);
        break;
    }
    // Without a pid there is no /proc entry to look up, and the name stays empty.
    if (h.pid <= 0) return h;
    std::ifstream comm("/proc/" + std::to_string(h.pid) + "/comm");
    if (std::getline(comm, h.name)) {
        // As the kernel keeps it, at most 15 bytes; shown only as printable ASCII.
        for (char& c : h.name)
            if (c < 0x20 || c > 0x7E) c = '?';
    }
    return h;
}

std::string describe(const LockHolder& h) {
    if (!h.name.empty()) return h.name + " (pid " + std::to_string(h.pid) + ")";
    if (h.pid > 0) return "a process that has ended (pid " + std::to_string(h.pid) + ")";
    return "another process";
}

}  // namespace pcibios
