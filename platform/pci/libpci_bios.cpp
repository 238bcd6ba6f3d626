#include "platform/pci/libpci_bios.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "platform/pci/config_regs.h"
#include "platform/pci/device_files.h"
#include "platform/pci/notice.h"

extern "C" {
#include <pci/pci.h>
}

namespace pcibios {

namespace {

// libpci's own error routine ends the process; ours turns every error into
// an exception that the operation in progress catches (libpci is built with
// unwind tables, so this crosses its frames cleanly).
struct LibpciError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string vformat(const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

// libpci's callback type carries noreturn as a type attribute, which the
// standard attribute does not give (clang checks it).
__attribute__((noreturn)) void onError(char* msg, ...);
void onError(char* msg, ...) {
    va_list ap;
    va_start(ap, msg);
    std::string text = vformat(msg, ap);
    va_end(ap);
    throw LibpciError(text);
}

// The last warning, so that a failed write can say why.  libpci is used from
// one thread only.
std::string lastWarning;

void onWarning(char* msg, ...) {
    va_list ap;
    va_start(ap, msg);
    lastWarning = vformat(msg, ap);
    va_end(ap);
}

void onDebug(char*, ...) {}

std::string location(unsigned bdf) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04x:%02x:%02x.%u", domainOf(bdf), busOf(bdf), devOf(bdf),
                  fnOf(bdf));
    return buf;
}

constexpr const char* kDefaultSysfs = "/sys/bus/pci";

bool overlaps(unsigned reg, unsigned width, unsigned first, unsigned count) {
    return reg < first + count && first < reg + width;
}

// The files libpci reads of every device while it lists the bus, before
// any of them can be checked one by one: a tree where one of them is not a
// regular file (a FIFO would hang the scan) is not read at all.
std::string scanRefusal(const std::string& root) {
    std::string dir = root + "/devices";
    DIR* d = opendir(dir.c_str());
    if (!d) return "";
    std::string refusal;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        for (const char* f : {"vendor", "device"}) {
            std::string path = dir + "/" + e->d_name + "/" + f;
            struct stat st {};
            if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
                std::string why;
                int fd = openDeviceFile(path, O_RDONLY, kAnySize, why);
                if (fd >= 0) close(fd);
                refusal = path + " " + (why.empty() ? "is not a regular file" : why);
                break;
            }
        }
        if (!refusal.empty()) break;
    }
    closedir(d);
    return refusal;
}

// A VPD read of another program waits at most this long for ours to end.
constexpr long kVpdLockWaitMs = 1000;

}  // namespace

std::string dumpFileFromEnvironment() {
    const char* v = std::getenv(kDumpVariable);
    return v ? v : "";
}

struct LibpciBios::Impl {
    struct Dev {
        unsigned bdf;
        pci_dev* d;
        std::uint16_t vendor, device;
        // The device's config file, checked before libpci may open it, and
        // kept open: a VPD read sequence holds an flock on it, so that two
        // programs never interleave their sequences on the one pair of VPD
        // registers (the kernel's own `vpd` file takes a lock of its own).
        bool checked = false, refused = false;
        int config = -1;
        bool vpdHeld = false, vpdBusy = false;
    };

    LibpciOptions opt;
    pci_access* acc = nullptr;
    bool tried = false, sysfs = false;
    std::string initError;
    std::vector<Dev> devs;  // in search order
    bool toldInit = false, toldRoot = false, toldDump = false, toldRead = false, toldWrite = false;

    ~Impl() { close(); }

    void close() {
        for (Dev& d : devs)
            if (d.config >= 0) ::close(d.config);
        if (!acc) return;
        try {
            pci_cleanup(acc);
        } catch (const LibpciError&) {
        }
        acc = nullptr;
        devs.clear();
    }

    // One attempt with one access method; false (and initError) on failure.
    bool tryMethod(unsigned method) {
        acc = pci_alloc();
        acc->error = onError;
        acc->warning = onWarning;
        acc->debug = onDebug;
        acc->method = method;
        try {
            // pci_set_param takes non-const strings but copies them.
            std::string name, value;
            if (method == PCI_ACCESS_DUMP) name = "dump.name", value = opt.dumpFile;
            if (method == PCI_ACCESS_SYS_BUS_PCI && !opt.sysfsPath.empty())
                name = "sysfs.path", value = opt.sysfsPath;
            if (!name.empty() && pci_set_param(acc, name.data(), value.data()) != 0)
                throw LibpciError("libpci has no parameter " + name);
            pci_init(acc);
            pci_scan_bus(acc);
            for (pci_dev* d = acc->devices; d; d = d->next) {
                pci_fill_info(d, PCI_FILL_IDENT);
                // A location must fit the BIOS form with the domain above it.
                if (d->domain < 0 || d->domain > 0xFFFF) continue;
                devs.push_back({makeBusDevFun(unsigned(d->domain), d->bus, d->dev, d->func), d,
                                d->vendor_id, d->device_id});
            }
        } catch (const LibpciError& e) {
            initError = e.what();
            close();
            return false;
        }
        // libpci lists devices in another order than a BIOS searches them.
        std::sort(devs.begin(), devs.end(),
                  [](const Dev& a, const Dev& b) { return a.bdf < b.bdf; });
        initError.clear();
        return true;
    }

    bool open() {
        if (tried) return acc != nullptr;
        tried = true;
        if (!opt.dumpFile.empty()) {
            // A FIFO or a device would block or feed endless data: take files only.
            struct stat st {};
            if (stat(opt.dumpFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                initError = "cannot read the PCI dump file " + opt.dumpFile +
                            " (not an existing regular file)";
                return false;
            }
            return tryMethod(PCI_ACCESS_DUMP);
        }
        const std::string refusal = scanRefusal(sysfsRoot());
        if (!refusal.empty()) {
            initError = refusal;
            if (!opt.sysfsPath.empty()) return false;
        } else if (tryMethod(PCI_ACCESS_SYS_BUS_PCI)) {
            sysfs = true;
            return true;
        }
        if (!opt.sysfsPath.empty()) return false;
        std::string sysfsError = initError;
        if (tryMethod(PCI_ACCESS_PROC_BUS_PCI)) return true;
        initError = sysfsError + "; " + initError;
        return false;
    }

    std::string sysfsRoot() const { return opt.sysfsPath.empty() ? kDefaultSysfs : opt.sysfsPath; }

    // Every VPD poll comes through here: a binary search of the sorted list.
    Dev* find(unsigned bdf) {
        if (!open()) return nullptr;
        auto it = std::lower_bound(devs.begin(), devs.end(), bdf,
                                   [](const Dev& d, unsigned b) { return d.bdf < b; });
        if (it == devs.end() || it->bdf != bdf) return nullptr;
        return usable(*it) ? &*it : nullptr;
    }

    // Whether the device's config file may be handed to libpci: in a sysfs
    // tree it must be the kernel's kind of file (libpci opens it blocking
    // and follows links).  Said once per device.
    bool usable(Dev& d) {
        if (d.checked || !sysfs) return !d.refused;
        d.checked = true;
        const std::string path = sysfsRoot() + "/devices/" + location(d.bdf) + "/config";
        std::string refusal;
        d.config = openDeviceFile(path, O_RDONLY, kNonEmpty, refusal);
        if (!refusal.empty()) {
            d.refused = true;
            notice("pci: " + path + " " + refusal +
                   "; the configuration space of that device is not read");
        }
        return !d.refused;
    }

    // The start of a VPD read (its address written): the device's VPD lock,
    // waited for a little.  False when another program keeps it: then the
    // sequence is dropped and its reads answer all ones, as for a user who
    // may not read these registers.
    bool takeVpd(Dev& d) {
        if (d.vpdBusy) return false;
        if (d.vpdHeld || d.config < 0) return true;
        for (long waited = 0;; ++waited) {
            if (flock(d.config, LOCK_EX | LOCK_NB) == 0) return d.vpdHeld = true;
            if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no locks here
            if (waited >= kVpdLockWaitMs) break;
            const timespec ms{0, 1'000'000};
            nanosleep(&ms, nullptr);
        }
        d.vpdBusy = true;
        notice("pci: the serial EEPROM of " + location(d.bdf) + " is being read by " +
               describe(lockHolder(d.config)) +
               "; its bytes are not read here and show as all ones");
        return false;
    }

    // Reads `width` bytes; false when refused (the caller answers all ones).
    bool read(unsigned bdf, unsigned reg, unsigned width, std::uint8_t* buf) {
        Dev* d = find(bdf);
        if (!d) return false;
        const bool vpd = overlaps(reg, width, pcicfg::kVpdAddress, 6);
        if (vpd && d->vpdBusy) return false;
        std::string why;
        bool ok = false;
        try {
            ok = pci_read_block(d->d, int(reg), buf, int(width)) != 0;
        } catch (const LibpciError& e) {
            why = e.what();
        }
        // The data of a VPD read taken: the sequence is over.
        if (d->vpdHeld && overlaps(reg, width, pcicfg::kVpdData, 4)) {
            flock(d->config, LOCK_UN);
            d->vpdHeld = false;
        }
        if (ok) return true;
        tellReadFailure(bdf, reg, width, why);
        return false;
    }

    void tellReadFailure(unsigned bdf, unsigned reg, unsigned width, const std::string& why) {
        if (!opt.dumpFile.empty()) {
            if (toldDump) return;
            toldDump = true;
            notice("pci: the dump file " + opt.dumpFile + " has no configuration byte " + hex(reg) +
                   " of " + location(bdf) + "; such reads give all ones");
            return;
        }
        if (reg + width > 64 && geteuid() != 0) {
            if (toldRoot) return;
            toldRoot = true;
            notice(
                "pci: configuration bytes beyond 0x3F (the board's serial EEPROM among them) "
                "can be read by root only; here they read as all ones. Run as root to see "
                "them.");
            return;
        }
        if (toldRead) return;
        toldRead = true;
        notice("pci: reading configuration byte " + hex(reg) + " of " + location(bdf) + " failed" +
               (why.empty() ? "" : ": " + why) + "; the read gives all ones");
    }

    static int writeAs(pci_dev* d, unsigned reg, unsigned width, std::uint32_t v) {
        switch (width) {
            case 1:
                return pci_write_byte(d, int(reg), std::uint8_t(v));
            case 2:
                return pci_write_word(d, int(reg), std::uint16_t(v));
            default:
                return pci_write_long(d, int(reg), v);
        }
    }

    void write(unsigned bdf, unsigned reg, unsigned width, std::uint32_t v) {
        Dev* d = find(bdf);
        if (!d) return;
        if (overlaps(reg, width, pcicfg::kVpdAddress, 2) && !takeVpd(*d)) return;
        std::string why;
        lastWarning.clear();
        try {
            if (writeAs(d->d, reg, width, v)) return;
            why = lastWarning;
        } catch (const LibpciError& e) {
            why = e.what();
        }
        if (toldWrite) return;
        toldWrite = true;
        std::string hint;
        if (opt.dumpFile.empty() && geteuid() != 0) hint = " (configuration writes need root)";
        notice("pci: writing configuration byte " + hex(reg) + " of " + location(bdf) + " failed" +
               (why.empty() ? "" : ": " + why) + hint);
    }

    static std::string hex(unsigned v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%02X", v);
        return buf;
    }
};

LibpciBios::LibpciBios(LibpciOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->opt = std::move(options);
}

LibpciBios::~LibpciBios() = default;

const std::string& LibpciBios::initError() const {
    return impl_->initError;
}

int LibpciBios::deviceCount() {
    return impl_->open() ? int(impl_->devs.size()) : 0;
}

bool LibpciBios::answers() {
    if (!impl_->open()) {
        if (!impl_->toldInit) notice("pci: cannot reach the PCI bus: " + impl_->initError);
        impl_->toldInit = true;
        return false;
    }
    if (impl_->devs.empty()) {
        if (!impl_->toldInit) notice("pci: no PCI device is visible on this machine");
        impl_->toldInit = true;
        return false;
    }
    return true;
}

std::vector<DeviceId> LibpciBios::devices() {
    std::vector<DeviceId> out;
    if (!impl_->open()) return out;
    out.reserve(impl_->devs.size());
    for (const auto& d : impl_->devs)
        out.push_back({d.bdf, d.vendor, d.device});
    return out;
}

bool LibpciBios::read(unsigned bdf, unsigned reg, unsigned width, std::uint32_t& value) {
    std::uint8_t b[4];
    if (!impl_->read(bdf, reg, width, b)) return false;
    value = 0;
    for (unsigned i = 0; i < width; ++i)
        value |= std::uint32_t(b[i]) << (8 * i);
    return true;
}

void LibpciBios::write(unsigned bdf, unsigned reg, unsigned width, std::uint32_t value) {
    impl_->write(bdf, reg, width, value);
}

}  // namespace pcibios
