// The PCI BIOS service on a real Linux machine, through libpci (pciutils).
//
// Configuration space is reached through the kernel only (the linux-sysfs
// method, else linux-proc): never through libpci's port-I/O methods, which
// would touch the machine's configuration ports directly.
//
// For tests libpci's dump method can stand in for the bus: `dumpFile` names a
// text file in the format `lspci -x` (-xxx, -xxxx) writes.  A dump is read
// only; writes to it fail (and change nothing).  The programs take it from
// the environment variable DKR7_PCI_DUMP (real-hardware mode only); they
// then say so on standard error and reach no real device at all, so a stray
// setting can never aim board accesses at another device.
#pragma once

#include <memory>
#include <string>

#include "platform/pci/pci_bios.h"

namespace pcibios {

constexpr const char* kDumpVariable = "DKR7_PCI_DUMP";
// The value of DKR7_PCI_DUMP, or "" when it is unset or empty.
std::string dumpFileFromEnvironment();

struct LibpciOptions {
    std::string dumpFile;   // non-empty: read this dump instead of the bus
    std::string sysfsPath;  // non-empty: the linux-sysfs method reads this tree
                            // (a directory holding devices/<dddd:bb:dd.f>/)
};

class LibpciBios : public Service {
  public:
    explicit LibpciBios(LibpciOptions options = {});
    ~LibpciBios() override;
    LibpciBios(const LibpciBios&) = delete;
    LibpciBios& operator=(const LibpciBios&) = delete;

    // Why the bus could not be opened (empty while it works or is untried).
    const std::string& initError() const;
    // Number of devices seen (the bus is opened on first use).
    int deviceCount();

  protected:
    bool answers() override;
    std::vector<DeviceId> devices() override;
    bool read(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t& value) override;
    void write(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t value) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pcibios
