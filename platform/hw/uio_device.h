// The uio device of a board bound to the uio_cif module: the kernel's
// handler takes the board's interrupt (INTA#) and counts it; a 4-byte read
// of the device gives the count, poll() wakes at the next one.  Its name is
// what the device's sysfs folder lists under uio/ ("uio0"); the device file
// is /dev/uioN, or DIR/dev/uioN in a --hw=DIR tree (tools/sysfs).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace hw {

class UioDevice {
  public:
    // The uio device of the PCI device in `deviceDir` of the tree at
    // `sysfsRoot`; null with `why` when it has none or it cannot be opened.
    // Only the kernel's kind of file: a character device under /dev, a
    // regular file in a test tree; never a FIFO, a link or a directory.
    static std::unique_ptr<UioDevice> open(const std::string& sysfsRoot,
                                           const std::string& deviceDir, std::string& why);
    ~UioDevice();
    UioDevice(const UioDevice&) = delete;
    UioDevice& operator=(const UioDevice&) = delete;

    // Whether the kernel's handler took an interrupt since the last call
    // (a read that does not wait).  False with `error` set when the device
    // went away (the driver was unbound).
    bool take(std::string& error);
    // Waits at most until `deadlineNs` of the monotonic clock for the next
    // interrupt; true when one came (take() then has it).  An ending signal
    // ends the wait early.
    bool wait(std::int64_t deadlineNs);

    const std::string& path() const { return path_; }

  private:
    UioDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
};

}  // namespace hw
