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

namespace {

// One of the bridge's files, if it is the kernel's kind and of its BAR's
// size: its descriptor, else -1 with what to say (and whether the file is
// simply not there).
struct BarFile {
    int fd = -1;
    std::string said;
    bool absent = true;
};
BarFile openBar(const std::string& path, const BarWindow& bar) {
    BarFile b;
    if (!bar.size) return b;
    std::string refusal;
    b.fd = pcibios::openDeviceFile(path, O_RDWR, (long long)bar.size, refusal);
    const int err = errno;
    b.absent = b.fd < 0 && refusal.empty() && err == ENOENT;
    if (b.fd < 0) b.said = openRefusal(path, refusal, err);
    return b;
}

}  // namespace

std::unique_ptr<BridgeRegs> openBridge(const BridgeFiles& f, std::string& why, std::string& aside) {
    why.clear();
    aside.clear();
    // BAR0 first: a look at INTCSR is then a load, not a system call.
    const std::string mem = f.dir + "/resource0";
    BarFile bar0 = openBar(mem, f.bar0);
    if (bar0.fd >= 0) {
        // The kernel maps from the start of the BAR's page; the registers
        // lie at the BAR's offset in it.
        const auto page = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t offset = std::size_t(f.bar0.start) & (page - 1);
        const std::size_t length = (offset + localcfg::kSize + page - 1) / page * page;
        void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, bar0.fd, 0);
        if (map == MAP_FAILED) {
            bar0.said = "the kernel refuses to map " + mem + ": " + mapRefusal(errno);
        } else if (!f.memory) {
            bar0.said = notDecoded(f.name, true);
            munmap(map, length);
        } else {
            return std::make_unique<MappedBridge>(bar0.fd, map, length, offset);
        }
        close(bar0.fd);
    }
    // BAR1: the same registers as I/O ports.
    BarFile bar1 = openBar(f.dir + "/resource1", f.bar1);
    if (bar1.fd >= 0) {
        if (f.io) {
            if (!bar0.absent) aside = bar0.said;
            return std::make_unique<PortBridge>(bar1.fd);
        }
        bar1.said = notDecoded(f.name, false);
        close(bar1.fd);
    }
    // A file that is not there at all is named only when nothing else is.
    std::string said0 = bar0.said, said1 = bar1.said;
    if (bar0.absent && !said1.empty() && !bar1.absent) said0.clear();
    if (bar1.absent && !said0.empty() && !bar0.absent) said1.clear();
    why = said0.empty() ? said1 : said1.empty() ? said0 : said0 + "; " + said1;
    if (why.empty()) why = "the bridge has neither BAR0 nor BAR1";
    return nullptr;
}

}  // namespace hw
