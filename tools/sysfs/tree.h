// The simulated boards of a machine description as a tree laid out like
// /sys/bus/pci: devices/<dddd:bb:dd.f>/ with the identity files, irq,
// resource, config (configuration space with VPD and the serial EEPROM),
// resource0/resource1 (the bridge's local registers, INTCSR driven by the
// board's request), resource2 (the board's ports) and enable.  The same
// board and bridge models as the simulated PC, so their faults act alike.
//
// Rights as the kernel gives them: config reads past byte 0x3F only for a
// privileged reader, the resource files and enable for root only (the file
// modes; the mount enforces them).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/dkr7_board.h"
#include "platform/sim/machine_file.h"
#include "platform/sim/pci_9030.h"

namespace sysfs {

enum class Kind { Dir, Text, Config, Local, Ports, Enable };

struct Entry {
    Kind kind = Kind::Dir;
    int board = -1;     // index, -1 for the directories above the devices
    unsigned mode = 0;  // permission bits
    std::size_t size = 0;
    std::string text;  // Kind::Text
};

class Tree {
  public:
    explicit Tree(const sim::MachineConfig& config);
    ~Tree();

    // "/", "/devices", "/devices/0000:00:00.0", "/devices/0000:00:00.0/irq"...
    bool lookup(const std::string& path, Entry& out) const;
    // Names in a directory (false when `path` is none).
    bool list(const std::string& path, std::vector<std::string>& names) const;

    // Bytes read or written, or -errno.  `privileged`: the caller is root.
    long read(const Entry& e, char* buf, std::size_t size, off_t offset, bool privileged);
    long write(const Entry& e, const char* buf, std::size_t size, off_t offset, bool privileged);

    std::size_t boards() const { return boards_.size(); }
    static std::string deviceName(std::size_t index);

  private:
    struct Board;
    enum class Direction { Read, Write };
    // Both directions of every file: the buffer is filled by a read and
    // taken by a write.
    long access(const Entry& e, Direction dir, char* buf, std::size_t size, off_t offset,
                bool privileged);
    std::uint16_t portCycle(Board& b, Direction dir, unsigned port, bool wide, std::uint16_t v);
    long setEnable(Board& b, const char* buf, std::size_t size, bool privileged);
    std::string text(const Board& b, const std::string& file) const;
    __attribute__((format(printf, 2, 3))) void trace(const char* fmt, ...);
    bool pcibios_;
    std::vector<std::unique_ptr<Board>> boards_;
    std::FILE* trace_ = nullptr;
};

}  // namespace sysfs
