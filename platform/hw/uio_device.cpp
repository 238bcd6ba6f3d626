/*
 * Opens the uio device file that belongs to a PCI device and tells whether an interrupt has come.
 * open() finds the name in the device's own folder and returns an object that owns the descriptor
 * until it is destroyed. take() reads without waiting and wait() waits without reading, so after a
 * wait that returned true the count is still there for take().
 */
#include "platform/hw/uio_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/hw/hw_machine.h"
#include "platform/hw/reasons.h"
#include "platform/term/term_guard.h"

namespace hw {

namespace {

std::int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// "uio0" and "uio12" pass; "uio" alone, "uio0a" and the "." and ".." entries do not.
bool uioEntry(const char* name) {
    if (std::strncmp(name, "uio", 3) != 0 || !name[3]) return false;
    for (const char* c = name + 3; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// The name of the uio device the PCI device in `deviceDir` has ("uio0"),
// or "" when it has none.
std::string uioName(const std::string& deviceDir) {
    DIR* d = opendir((deviceDir + "/uio").c_str());
    if (!d) return "";
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (uioEntry(e->d_name)) names.emplace_back(e->d_name);
    closedir(d);
    if (names.empty()) return "";
    // readdir gives no fixed order, so sorting makes the choice repeatable. It goes by characters:
    // uio10 comes before uio2.
    std::sort(names.begin(), names.end());
    return names.front();
}

}  // namespace

std::unique_ptr<UioDevice> UioDevice::open(const std::string& root, const std::string& deviceDir,
                                           std::string& why) {
    const std::string name = uioName(deviceDir);
    if (name.empty()) {
        why = deviceDir + " has no uio device";
        return nullptr;
    }
    // The real tree's devices are under /dev; a test tree serves its own.
    const bool real = root == kSysfsRoot;
    const std::string path = (real ? std::string("/dev") : root + "/dev") + "/" + name;
    struct stat before {};
    // The kind is settled before the open, because opening a FIFO or some other device can itself
    // have effects.
    if (lstat(path.c_str(), &before) != 0) {
        why = "cannot open " + path + ": " + hw::why(errno, "the uio device");
        return nullptr;
    }
    const bool kind = real ? S_ISCHR(before.st_mode) : S_ISREG(before.st_mode);
    if (!kind) {
        why = path + (real ? " is not a character device" : " is not a regular file") +
              ", not the kernel's uio device";
        return nullptr;
    }
    // O_NONBLOCK is what lets take() come back with EAGAIN when nothing new was counted.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + path + ": " + hw::why(errno, "the uio device");
        return nullptr;
    }
    struct stat st {};
    // The path could have been replaced between lstat and open; the same device and inode number
    // show that the file checked is the file opened.
    if (fstat(fd, &st) != 0 || st.st_dev != before.st_dev || st.st_ino != before.st_ino) {
        close(fd);
        why = path + " changed while it was opened; it is not the kernel's uio device";
        return nullptr;
    }
    return std::unique_ptr<UioDevice>(new UioDevice(fd, path));
}

UioDevice::~UioDevice() {
    close(fd_);
}

// False has two meanings: with `error` untouched nothing came, with `error` set the read failed.
// The count itself is dropped, so several interrupts between two calls give a single true.
bool UioDevice::take(std::string& error) {
    std::int32_t count = 0;
    for (;;) {
        const ssize_t n = read(fd_, &count, sizeof count);
        if (n == ssize_t(sizeof count)) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return false;
        error = n < 0 ? std::string("reading ") + path_ + " failed: " + std::strerror(errno)
                      : path_ + " answered " + std::to_string(n) + " bytes";
        return false;
    }
}

bool UioDevice::wait(std::int64_t deadline) {
    for (;;) {
        // Worked out anew on each turn, so signals that interrupt the wait do not lengthen it. A
        // deadline already past returns false without a poll.
        const std::int64_t left = deadline - monotonicNs();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        timespec ts{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
        const int r = ppoll(&p, 1, &ts, nullptr);
        // poll also reports POLLERR and POLLHUP unasked, so true can mean a failed device; the
        // take() that follows finds out.
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR || termguard::endAsked()) return false;
    }
}

}  // namespace hw
