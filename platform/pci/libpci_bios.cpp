#include "platform/pci/libpci_bios.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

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
    };

    LibpciOptions opt;
    pci_access* acc = nullptr;
    bool tried = false;
    std::string initError;
    std::vector<Dev> devs;  // in search order
    bool toldInit = false, toldRoot = false, toldDump = false, toldRead = false, toldWrite = false;

    ~Impl() { close(); }

    void close() {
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
        if (tryMethod(PCI_ACCESS_SYS_BUS_PCI)) return true;
        if (!opt.sysfsPath.empty()) return false;
        std::string sysfsError = initError;
        if (tryMethod(PCI_ACCESS_PROC_BUS_PCI)) return true;
        initError = sysfsError + "; " + initError;
        return false;
    }

    // Every VPD poll comes through here: a binary search of the sorted list.
    const Dev* find(unsigned bdf) {
        if (!open()) return nullptr;
        auto it = std::lower_bound(devs.begin(), devs.end(), bdf,
                                   [](const Dev& d, unsigned b) { return d.bdf < b; });
        return it != devs.end() && it->bdf == bdf ? &*it : nullptr;
    }

    // Reads `width` bytes; false when refused (the caller answers all ones).
    bool read(unsigned bdf, unsigned reg, unsigned width, std::uint8_t* buf) {
        const Dev* d = find(bdf);
        if (!d) return false;
        std::string why;
        try {
            if (pci_read_block(d->d, int(reg), buf, int(width))) return true;
        } catch (const LibpciError& e) {
            why = e.what();
        }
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
        const Dev* d = find(bdf);
        if (!d) return;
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
