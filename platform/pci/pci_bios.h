// The PCI BIOS service the programs call on: a presence check, a device
// search and configuration reads and writes, as the BIOS functions B101h to
// B10Dh offer them.  Whoever builds the machine installs one service (the
// simulated bus, or libpci on a real machine); board/pci wraps it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace pcibios {

// Answer of the presence check (B101h).
struct BiosInfo {
    unsigned version = 0;    // BCD: major in the high byte, minor in the low byte
    unsigned mechanism = 0;  // configuration mechanisms supported (bit 0: mechanism 1)
    unsigned lastBus = 0;    // number of the last PCI bus
};

// A device location as the BIOS hands it over: bus in bits 15-8, device in
// bits 7-3, function in bits 2-0.  Bits 31-16 carry the PCI domain, which is
// 0 on every machine a PCI BIOS knew; a location in another domain keeps
// its configuration accesses apart from domain 0.
constexpr unsigned makeBusDevFun(unsigned domain, unsigned bus, unsigned dev, unsigned fn) {
    return (domain << 16) | ((bus & 0xFF) << 8) | ((dev & 0x1F) << 3) | (fn & 7);
}
constexpr unsigned domainOf(unsigned bdf) {
    return bdf >> 16;
}
constexpr unsigned busOf(unsigned bdf) {
    return (bdf >> 8) & 0xFF;
}
constexpr unsigned devOf(unsigned bdf) {
    return (bdf >> 3) & 0x1F;
}
constexpr unsigned fnOf(unsigned bdf) {
    return bdf & 7;
}

// Configuration space a BIOS reaches: 256 bytes.  A word access must be at an
// even offset and a double word at a multiple of 4; the BIOS refuses others
// (status 87h).  A refused or failed read yields all ones, as a read of an
// absent device does; a refused write changes nothing.
constexpr unsigned kConfigSize = 256;
constexpr bool accessFits(unsigned reg, unsigned width) {
    return reg < kConfigSize && reg % width == 0 && reg + width <= kConfigSize;
}

// A device as a backend lists it.
struct DeviceId {
    unsigned busDevFun;
    std::uint16_t vendor, device;
};

// The front the PCI wrappers call (libpci's shape): presence, the device
// search and the byte/word/double-word accesses are written here once, over
// four backend operations.  The device search answers from the backend's
// device list, taken once: a find costs a table look-up, not a bus walk.
class Service {
  public:
    virtual ~Service() = default;
    // B101h: true when a PCI BIOS answers; then `info` is filled.
    bool present(BiosInfo& info);
    // B102h: the index-th device (from 0) with these identifiers, in the
    // BIOS's search order (ascending domain, bus, device, function).
    bool findDevice(unsigned deviceId, unsigned vendorId, int index, unsigned& busDevFun) {
        if (vendorId >= 0xFFFF || deviceId > 0xFFFF || index < 0) return false;
        return find(deviceId, vendorId, index, busDevFun);
    }
    // B108h..B10Ah
    std::uint8_t readByte(unsigned busDevFun, unsigned reg) {
        return std::uint8_t(readAs(busDevFun, reg, 1));
    }
    std::uint16_t readWord(unsigned busDevFun, unsigned reg) {
        return std::uint16_t(readAs(busDevFun, reg, 2));
    }
    std::uint32_t readDword(unsigned busDevFun, unsigned reg) { return readAs(busDevFun, reg, 4); }
    // B10Bh..B10Dh
    void writeByte(unsigned busDevFun, unsigned reg, std::uint8_t value);
    void writeWord(unsigned busDevFun, unsigned reg, std::uint16_t value);
    void writeDword(unsigned busDevFun, unsigned reg, std::uint32_t value);

  protected:
    // Whether a BIOS answers at all (a backend may say once why not).
    virtual bool answers() = 0;
    // The search behind findDevice, for identifiers in range and an index
    // of 0 or more.  By default it answers from the device list.
    virtual bool find(unsigned deviceId, unsigned vendorId, int index, unsigned& busDevFun);
    // Every device, in the BIOS's search order; empty when there is no bus.
    // Asked once.
    virtual std::vector<DeviceId> devices() = 0;
    // `width` (1, 2 or 4) bytes at `reg`, where accessFits(); a read that
    // is refused or fails returns false.
    virtual bool read(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t& value) = 0;
    virtual void write(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t value) = 0;

  private:
    // A refused or failed read answers all ones, as an absent device does.
    std::uint32_t readAs(unsigned busDevFun, unsigned reg, unsigned width) {
        std::uint32_t v = 0;
        if (!accessFits(reg, width) || !read(busDevFun, reg, width, v))
            return 0xFFFFFFFFu >> (32 - 8 * width);
        return v;
    }
    void writeAs(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t value);
    void list();

    bool listed_ = false;
    unsigned lastBus_ = 0;
    // Locations by vendor (high half) and device (low half), in search order.
    std::unordered_map<std::uint32_t, std::vector<unsigned>> byId_;
};

// The active service; nullptr (the start value) means the machine has no PCI
// BIOS.  The caller keeps ownership.
inline Service* gService = nullptr;
inline void setService(Service* service) {
    gService = service;
}
inline Service* service() {
    return gService;
}

}  // namespace pcibios
