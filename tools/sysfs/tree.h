// The simulated boards of a machine description as a tree laid out like
// /sys/bus/pci, answering as the Linux kernel's PCI sysfs code does:
//
//   devices/<dddd:bb:dd.f>/  vendor device subsystem_vendor subsystem_device
//                            class irq resource enable    (text)
//                            config                       (configuration space)
//                            resource0                    (BAR0, memory: mmap only)
//                            resource1                    (BAR1: the bridge's registers)
//                            resource2                    (BAR2: the board's ports)
//                            vpd                          (the EEPROM through VPD)
//                            driver -> ../../drivers/NAME (while a driver is bound)
//                            uio/uioN/{name,version,event,maps/map0/{addr,offset,size}}
//   drivers/NAME/            bind unbind, <dddd:bb:dd.f> -> ../../devices/...
//   dev/uioN                 the uio device of a board bound to uio_cif
//
// The same board and bridge models as the simulated PC, so their faults act
// alike.  Every method may be called from several threads at once; a read
// of a uio device waits (without holding the models) for the next event.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/machine_file.h"

namespace sysfs {

enum class Kind {
    Dir,
    Link,
    Text,
    Config,
    Memory,  // resource0
    Local,   // resource1
    Ports,   // resource2
    Enable,
    Vpd,
    Bind,
    Unbind,
    Uio,  // dev/uioN
};

struct Entry {
    Kind kind = Kind::Dir;
    int board = -1;     // index, -1 for what belongs to no device
    unsigned mode = 0;  // permission bits
    std::size_t size = 0;
    std::string text;  // Text: the contents; Link: the target; Bind, Unbind: the driver
};

// Who asks: the rights, and how a read of a uio device may wait.
struct Caller {
    bool privileged = false;  // root (CAP_SYS_ADMIN)
    bool nonblocking = false;
    std::uint64_t handle = 0;           // from open(), for a uio device
    std::function<bool()> interrupted;  // a waiting read ends with -EINTR once true
};

class Tree {
  public:
    explicit Tree(const sim::MachineConfig& config);
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // "/", "/devices", "/devices/0000:00:00.0", "/devices/0000:00:00.0/irq"...
    bool lookup(const std::string& path, Entry& out) const;
    // Names in a directory (false when `path` is none).
    bool list(const std::string& path, std::vector<std::string>& names) const;

    // Bytes read or written, or -errno.
    long read(const Entry& e, char* buf, std::size_t size, off_t offset, const Caller& who);
    long write(const Entry& e, const char* buf, std::size_t size, off_t offset, const Caller& who);
    long read(const Entry& e, char* buf, std::size_t size, off_t offset, bool privileged);
    long write(const Entry& e, const char* buf, std::size_t size, off_t offset, bool privileged);

    // A uio device's reader: it has seen every event so far.  0 for other files.
    std::uint64_t open(const Entry& e);
    void release(std::uint64_t handle);
    // What a poll that found nothing leaves behind: called once, with true
    // at the next event or when the device goes (the poller is woken),
    // with false when a later poll or the release replaces it (only what it
    // holds is freed: waking a poller at its own next poll would have the
    // kernel poll again at once, and never time out).
    using Wake = std::function<void(bool event)>;
    // 1 when the reader has an event to read, 0 when not (then `wake` is
    // kept), -EIO when its device is gone.
    int poll(std::uint64_t handle, Wake wake);
    // Called with a path whose entry came or went (a driver bound or unbound).
    std::function<void(const std::string&)> onChange;

    // A read may wait (a board can be bound to uio_cif): then only several
    // threads serve the tree.
    bool mayWait() const;

    std::size_t boards() const { return boards_.size(); }
    static std::string deviceName(std::size_t index);

  private:
    struct Board;
    struct Reader {
        int board;
        unsigned binding;  // the uio device it opened
        std::uint32_t seen;
        Wake wake;
    };
    enum class Direction { Read, Write };

    // Both directions of every file: the buffer is filled by a read and
    // taken by a write.
    long access(const Entry& e, Direction dir, char* buf, std::size_t size, off_t offset,
                const Caller& who);
    long registers(Board& b, Kind kind, Direction dir, std::uint8_t* data, std::size_t size,
                   off_t off);
    std::uint16_t portCycle(Board& b, Direction dir, unsigned port, bool wide, std::uint16_t v);
    long vpd(Board& b, Direction dir, std::uint8_t* data, std::size_t size, off_t off,
             std::unique_lock<std::mutex>& lock);
    long vpdDword(Board& b, Direction dir, unsigned address, std::uint32_t& value);
    std::size_t vpdSize(Board& b);
    long uioRead(char* buf, std::size_t size, const Caller& who,
                 std::unique_lock<std::mutex>& lock);
    long setEnable(Board& b, const char* buf, std::size_t size);
    long bindOrUnbind(const Entry& e, const char* buf, std::size_t size,
                      std::vector<std::string>& changed);
    void bind(Board& b, const std::string& driver);
    void unbind(Board& b);
    void serviceInterrupt(Board& b);
    void enableDecoding(Board& b);
    void wakeReaders(const Board& b);

    bool lookupLocked(const std::string& path, Entry& out) const;
    std::string text(const Board& b, const std::string& file) const;
    std::string uioText(const Board& b, const std::string& file) const;
    const Board* board(const std::string& name) const;
    Board* board(const std::string& name);
    bool decodes(const Board& b, std::uint16_t bit) const;
    __attribute__((format(printf, 2, 3))) void trace(const char* fmt, ...);

    mutable std::mutex mu_;
    std::condition_variable events_;
    bool pcibios_;
    bool lockdown_;
    std::vector<std::unique_ptr<Board>> boards_;
    std::vector<std::string> drivers_;  // every driver the description names
    std::map<std::uint64_t, Reader> readers_;
    std::uint64_t nextHandle_ = 1;
    std::FILE* trace_ = nullptr;
};

}  // namespace sysfs
