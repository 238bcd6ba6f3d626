// The files of a PCI device's sysfs folder, taken only when they are what
// the kernel serves there: a regular file of the expected size, reached
// without following a link at its last step and without blocking (a FIFO
// put in a test tree must never hang a program).  And who holds the
// advisory lock (flock) on one of them, from /proc/locks.
#pragma once

#include <sys/types.h>
#include <string>

namespace pcibios {

// Expected sizes besides an exact byte count.
constexpr long long kNonEmpty = -1;  // any size but 0
constexpr long long kAnySize = -2;   // a text attribute: any size, 0 included

// Opens `path` with `flags` (O_RDONLY or O_RDWR) if it is a regular file,
// not a symbolic link, FIFO, directory or device, of `size` bytes (or as
// kNonEmpty/kAnySize say).  The descriptor is close-on-exec and blocking.
// On failure -1: `refusal` says what the file is instead ("is a FIFO, not
// the kernel's file"), or is empty when the open itself failed (errno).
int openDeviceFile(const std::string& path, int flags, long long size, std::string& refusal);

// Reads a small text attribute (vendor, resource...) the same careful way;
// false when it is refused or cannot be read.
bool readDeviceText(const std::string& path, std::string& text, std::size_t limit = 4096);

// The process holding a flock that conflicts with one on `fd`'s file: its
// pid (0 when /proc/locks does not show it) and its name (empty when the
// process has ended since, or cannot be looked at).
struct LockHolder {
    pid_t pid = 0;
    std::string name;
};
LockHolder lockHolder(int fd);
// "dkr7test (pid 1234)", "a process that has ended (pid 1234)", "another
// process".
std::string describe(const LockHolder& holder);

}  // namespace pcibios
