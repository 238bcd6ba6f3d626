#include "platform/hw/hw_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/pc/pic.h"
#include "platform/pci/config_regs.h"
#include "platform/pci/dkr7.h"
#include "platform/pci/libpci_bios.h"
#include "platform/pci/notice.h"

namespace hw {

namespace {

constexpr unsigned kIoResource = 0x100;  // IORESOURCE_IO in the resource flags

bool readHexFile(const std::string& path, unsigned long long& v) {
    std::ifstream in(path);
    std::string s;
    if (!(in >> s)) return false;
    errno = 0;
    char* end = nullptr;
    v = std::strtoull(s.c_str(), &end, 16);
    return errno == 0 && end != s.c_str() && *end == 0;
}

std::string hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// Under kernel lockdown even root may not reach ports from user space.
bool lockedDown() {
    std::ifstream in("/sys/kernel/security/lockdown");
    std::string s;
    std::getline(in, s);
    return s.find("[integrity]") != std::string::npos ||
           s.find("[confidentiality]") != std::string::npos;
}

std::string why(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            if (geteuid() == 0 && lockedDown())
                return std::string(std::strerror(err)) + " (the kernel is in lockdown mode)";
            return std::string(std::strerror(err)) + " (board port access needs root)";
        case EROFS:
            return std::string(std::strerror(err)) + " (sysfs is read-only here: a container?)";
        case ENOENT:
            return std::string(std::strerror(err)) + " (the kernel offers no port file)";
        default:
            return std::strerror(err);
    }
}

}  // namespace

std::vector<BoardInfo> findBoards(const std::string& root, std::vector<std::string>& notes) {
    std::vector<BoardInfo> boards;
    std::string dir = root + "/devices";
    DIR* d = opendir(dir.c_str());
    if (!d) return boards;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
    // dddd:bb:dd.f in fixed-width hex sorts like the bus.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string p = dir + "/" + name + "/";
        unsigned long long vendor = 0, device = 0, subVendor = 0, subDevice = 0;
        if (!readHexFile(p + "vendor", vendor) || vendor != dkr7::kVendorId) continue;
        if (!readHexFile(p + "device", device) || device != dkr7::kDeviceId) continue;
        if (!readHexFile(p + "subsystem_vendor", subVendor) ||
            subVendor != dkr7::kSubsystemVendorId)
            continue;
        if (!readHexFile(p + "subsystem_device", subDevice) || subDevice != dkr7::kSubsystemId)
            continue;
        std::ifstream res(p + "resource");
        std::string line;
        int lines = 0;
        while (lines < 3 && std::getline(res, line))
            ++lines;
        if (lines < 3) line.clear();  // no BAR2 line: no window
        std::istringstream fields(line);
        std::string s, e, f;
        fields >> s >> e >> f;
        unsigned long long start = std::strtoull(s.c_str(), nullptr, 16);
        unsigned long long flags = std::strtoull(f.c_str(), nullptr, 16);
        if (!(flags & kIoResource) || start == 0) {
            notes.push_back("hw: the DKR7-PCI board at " + name +
                            " has no I/O window in BAR2; it is left out");
            continue;
        }
        if (start + dkr7::kPortCount > 0x10000) {
            notes.push_back("hw: the DKR7-PCI board at " + name + " has its ports at " +
                            hex(unsigned(start), 8) + ", beyond port 0xFFF8; it is left out");
            continue;
        }
        BoardInfo b;
        b.name = name;
        b.base = unsigned(start);
        b.resource = p + "resource2";
        // The first 64 bytes of the configuration file are readable by anyone.
        unsigned char cfg[64];
        int fd = open((p + "config").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && pread(fd, cfg, sizeof cfg, 0) == ssize_t(sizeof cfg)) {
            b.irqLine = cfg[pcicfg::kInterruptLine];
            b.ioDecoding = (cfg[pcicfg::kCommand] & 1) != 0;
        } else {
            b.irqLine = 255;
        }
        if (fd >= 0) close(fd);
        boards.push_back(b);
    }
    return boards;
}

// The board's window on the port bus: each access becomes one real I/O cycle
// of the same width through the BAR's sysfs file.
class BoardPorts : public pc::PortDevice {
  public:
    BoardPorts(BoardInfo info, pc::Machine& m) : info_(std::move(info)), machine_(m) {}
    ~BoardPorts() override {
        if (fd_ >= 0) close(fd_);
    }
    const BoardInfo& info() const { return info_; }

    std::uint16_t in(unsigned port, bool wide) override {
        if (!ready()) return wide ? 0xFFFF : 0xFF;
        unsigned char b[2] = {0xFF, 0xFF};
        std::size_t n = wide ? 2 : 1;
        if (pread(fd_, b, n, off_t(port - info_.base)) != ssize_t(n)) {
            fail("reading port " + hex(port, 4), errno);
            return wide ? 0xFFFF : 0xFF;
        }
        return wide ? std::uint16_t(b[0] | b[1] << 8) : b[0];
    }

    void out(unsigned port, std::uint16_t value, bool wide) override {
        if (!ready()) return;
        unsigned char b[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
        std::size_t n = wide ? 2 : 1;
        if (pwrite(fd_, b, n, off_t(port - info_.base)) != ssize_t(n))
            fail("writing port " + hex(port, 4), errno);
    }

  private:
    bool ready() {
        tellAboutInterrupts();
        if (fd_ >= 0) return true;
        if (openFailed_) return false;
        if (!info_.ioDecoding && !toldDecoding_) {
            toldDecoding_ = true;
            pcibios::notice("hw: the board at " + info_.name +
                            " does not decode its I/O ports (command bit 0 is off); as root, "
                            "'echo 1 > /sys/bus/pci/devices/" +
                            info_.name + "/enable' turns it on");
        }
        fd_ = open(info_.resource.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0) return true;
        openFailed_ = true;
        pcibios::notice("hw: cannot open " + info_.resource + ": " + why(errno) +
                        "; the board's ports read as all ones and writes are lost");
        return false;
    }

    void fail(const std::string& what, int err) {
        if (toldFailure_) return;
        toldFailure_ = true;
        pcibios::notice("hw: " + what + " of the board at " + info_.name + " failed: " + why(err));
    }

    // Said once, when the program uses the board with its IRQ open in the
    // controller: from then on it waits for interrupts that cannot come.
    void tellAboutInterrupts() {
        if (toldIrq_ || info_.irqLine == 0 || info_.irqLine > 15) return;
        namespace pic = pc::pic;
        unsigned irq = pic::wiredIrq(info_.irqLine);
        bool open = !pic::onSlave(irq)
                        ? !(machine_.master().imr & pic::maskBit(irq))
                        : !(machine_.slave().imr & pic::maskBit(irq)) &&
                              !(machine_.master().imr & pic::maskBit(pic::kCascadeInput));
        if (!open) return;
        toldIrq_ = true;
        pcibios::notice("hw: interrupts of the board at " + info_.name + " (IRQ " +
                        std::to_string(info_.irqLine) +
                        ") are not delivered: Linux passes a PCI interrupt to no user program "
                        "without a kernel driver, so whatever waits for it will not see it");
    }

    BoardInfo info_;
    pc::Machine& machine_;
    int fd_ = -1;
    bool openFailed_ = false, toldFailure_ = false, toldIrq_ = false, toldDecoding_ = false;
};

HwMachine::HwMachine(const std::string& root) : pc::Machine(pc::makeRealClock()) {
    std::vector<std::string> notes;
    for (BoardInfo& b : findBoards(root, notes)) {
        auto p = std::make_unique<BoardPorts>(b, *this);
        if (!claim(b.base, dkr7::kPortCount, *p)) {
            notes.push_back("hw: the ports " + hex(b.base, 4) + "-" +
                            hex(b.base + dkr7::kPortCount - 1, 4) + " of the board at " + b.name +
                            " overlap ports already in use; the board is left out");
            continue;
        }
        ports_.push_back(std::move(p));
    }
    for (const auto& n : notes)
        pcibios::notice(n);
    setMasks(pc::pic::kBiosMasterMask, pc::pic::kBiosSlaveMask);
    markStart();
}

HwMachine::HwMachine(NoBoards) : pc::Machine(pc::makeRealClock()) {
    setMasks(pc::pic::kBiosMasterMask, pc::pic::kBiosSlaveMask);
    markStart();
}

HwMachine::~HwMachine() {
    for (auto& p : ports_)
        release(*p);
}

std::size_t HwMachine::boardCount() const {
    return ports_.size();
}
const BoardInfo& HwMachine::board(std::size_t i) const {
    return ports_[i]->info();
}

void installMachine() {
    if (!pcibios::dumpFileFromEnvironment().empty())
        pc::installMachine(std::make_unique<HwMachine>(HwMachine::NoBoards{}));
    else
        pc::installMachine(std::make_unique<HwMachine>());
}

}  // namespace hw
