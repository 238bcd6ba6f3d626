#include "platform/hw/bridge.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/hw/reasons.h"
#include "platform/pci/device_files.h"
#include "platform/pci/local_regs.h"

namespace hw {

namespace {

// The registers through a mapping of BAR0's page(s): one load or store.
class MappedBridge : public BridgeRegs {
  public:
    MappedBridge(int fd, void* map, std::size_t length, std::size_t offset)
        : fd_(fd),
          map_(map),
          length_(length),
          regs_(static_cast<volatile std::uint8_t*>(map) + offset) {}
    ~MappedBridge() override {
        munmap(map_, length_);
        close(fd_);
    }
    bool read16(unsigned off, std::uint16_t& v) override {
        v = *reinterpret_cast<volatile std::uint16_t*>(regs_ + off);
        return true;
    }
    bool write16(unsigned off, std::uint16_t v) override {
        *reinterpret_cast<volatile std::uint16_t*>(regs_ + off) = v;
        return true;
    }
    int handle() const override { return fd_; }
    bool mapped() const override { return true; }

  private:
    int fd_;
    void* map_;
    std::size_t length_;
    volatile std::uint8_t* regs_;
};

// The registers through BAR1's file: each pread/pwrite is one I/O cycle.
class PortBridge : public BridgeRegs {
  public:
    explicit PortBridge(int fd) : fd_(fd) {}
    ~PortBridge() override { close(fd_); }
    bool read16(unsigned off, std::uint16_t& v) override {
        unsigned char b[2];
        if (pread(fd_, b, 2, off_t(off)) != 2) return false;
        v = std::uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool write16(unsigned off, std::uint16_t v) override {
        unsigned char b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        return pwrite(fd_, b, 2, off_t(off)) == 2;
    }
    int handle() const override { return fd_; }

  private:
    int fd_;
};

// Why the kernel refused the mapping, in words a technician can act on.
std::string mapRefusal(int err) {
    switch (err) {
        case EPERM:
            return std::string(std::strerror(err)) + " (the kernel is in lockdown mode)";
        case EINVAL:
            return std::string(std::strerror(err)) +
                   " (a region in its page is busy: a driver holds it, and the kernel maps such "
                   "a page only when booted with iomem=relaxed)";
        case ENODEV:
            return std::string(std::strerror(err)) + " (the file cannot be mapped)";
        default:
            return std::strerror(err);
    }
}

std::string openRefusal(const std::string& path, const std::string& refusal, int err) {
    return refusal.empty() ? "cannot open " + path + ": " + why(err, "the bridge's registers")
                           : path + " " + refusal;
}

}  // namespace

std::string notDecoded(const std::string& name, bool memory) {
    return "the board at " + name +
           (memory ? " does not decode its memory window, BAR0 (command bit 1 is off)"
                   : " does not decode its I/O ports (command bit 0 is off)") +
           "; as root, 'echo 1 > /sys/bus/pci/devices/" + name + "/enable' turns it on";
}

std::unique_ptr<BridgeRegs> openBridge(const BridgeFiles& f, std::string& why, std::string& aside) {
    why.clear();
    aside.clear();
    std::string refusal;
    // BAR0 first: a look at INTCSR is then a load, not a system call.
    std::string bar0;
    bool bar0Absent = true;  // no file at all: nothing worth saying beside BAR1's reason
    if (f.bar0.size) {
        const std::string mem = f.dir + "/resource0";
        const int fd = pcibios::openDeviceFile(mem, O_RDWR, (long long)f.bar0.size, refusal);
        bar0Absent = fd < 0 && refusal.empty() && errno == ENOENT;
        if (fd < 0) {
            bar0 = openRefusal(mem, refusal, errno);
        } else {
            // The kernel maps from the start of the BAR's page; the
            // registers lie at the BAR's offset in it.
            const auto page = std::size_t(sysconf(_SC_PAGESIZE));
            const std::size_t offset = std::size_t(f.bar0.start) & (page - 1);
            const std::size_t length = (offset + localcfg::kSize + page - 1) / page * page;
            void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (map == MAP_FAILED) {
                bar0 = "the kernel refuses to map " + mem + ": " + mapRefusal(errno);
                close(fd);
            } else if (!f.memory) {
                bar0 = notDecoded(f.name, true);
                munmap(map, length);
                close(fd);
            } else {
                return std::make_unique<MappedBridge>(fd, map, length, offset);
            }
        }
    }
    // BAR1: the same registers as I/O ports.
    std::string bar1;
    bool bar1Absent = true;
    if (f.bar1.size) {
        const std::string io = f.dir + "/resource1";
        const int fd = pcibios::openDeviceFile(io, O_RDWR, (long long)f.bar1.size, refusal);
        bar1Absent = fd < 0 && refusal.empty() && errno == ENOENT;
        if (fd < 0) {
            bar1 = openRefusal(io, refusal, errno);
        } else if (!f.io) {
            bar1 = notDecoded(f.name, false);
            close(fd);
        } else {
            if (!bar0Absent) aside = bar0;
            return std::make_unique<PortBridge>(fd);
        }
    }
    // A file that is not there at all is named only when nothing else is.
    if (bar0Absent && !bar1.empty() && !bar1Absent) bar0.clear();
    if (bar1Absent && !bar0.empty() && !bar0Absent) bar1.clear();
    why = bar0.empty() ? bar1 : bar1.empty() ? bar0 : bar0 + "; " + bar1;
    if (why.empty()) why = "the bridge has neither BAR0 nor BAR1";
    return nullptr;
}

}  // namespace hw
