// The PCI BIOS service the programs call on: a presence check, a device
// search and configuration reads and writes, as the BIOS functions B101h to
// B10Dh offer them.  Whoever builds the machine installs one service (the
// simulated bus, or libpci on a real machine); board/pci wraps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/pci/le_bytes.h"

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
    // BIOS's search order (ascending domain, bus, device, function).  A
    // program asks for index 0, 1, 2, ... of one pair of identifiers, again
    // for every board it lists: the pair's list is looked up once, and each
    // find is a step into it.
    bool findDevice(unsigned deviceId, unsigned vendorId, int index, unsigned& busDevFun) {
        if (vendorId >= 0xFFFF || deviceId > 0xFFFF || index < 0) return false;
        const std::uint32_t id = vendorId << 16 | deviceId;
        if (!lastFound_ || id != lastId_) lookUp(id);
        if (std::size_t(index) >= lastFound_->size()) return false;
        busDevFun = (*lastFound_)[std::size_t(index)];
        return true;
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
    // Every device, in the BIOS's search order; empty when there is no bus.
    // Asked once: the search answers from it.
    virtual std::vector<DeviceId> devices() = 0;
    // `width` (1, 2 or 4) bytes at `reg`, where accessFits(); a read that
    // is refused or fails returns false.
    virtual bool read(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t& value) = 0;
    virtual void write(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t value) = 0;

    // A model that keeps its configuration spaces as bytes of its own lends
    // them, so that a read (a listing of thousands of boards makes millions)
    // is a load instead of a call: the function at location i << 3 (domain
    // 0, bus i / 32, device i % 32, function 0), i below `count`, has its
    // 256 bytes at `bytes + i * stride`.  A read that reaches byte `live`
    // (whose read acts: a poll of a running operation) still goes to read(),
    // as does every write.  The bytes must stay where they are.
    void lendConfig(const std::uint8_t* bytes, std::size_t stride, std::size_t count,
                    unsigned live) {
        lent_ = {bytes, stride, count, live};
    }

  private:
    // A refused or failed read answers all ones, as an absent device does.
    std::uint32_t readAs(unsigned busDevFun, unsigned reg, unsigned width) {
        if (!accessFits(reg, width)) return 0xFFFFFFFFu >> (32 - 8 * width);
        const std::size_t slot = busDevFun >> 3;
        if ((busDevFun & 7) == 0 && slot < lent_.count &&
            (reg > lent_.live || reg + width <= lent_.live))
            return getLe(lent_.bytes + slot * lent_.stride, reg, width);
        std::uint32_t v = 0;
        if (!read(busDevFun, reg, width, v)) return 0xFFFFFFFFu >> (32 - 8 * width);
        return v;
    }
    void writeAs(unsigned busDevFun, unsigned reg, unsigned width, std::uint32_t value);
    void list();
    void lookUp(std::uint32_t id);

    bool listed_ = false;
    unsigned lastBus_ = 0;
    // Locations by vendor (high half) and device (low half), in search order.
    std::unordered_map<std::uint32_t, std::vector<unsigned>> byId_;
    // The identifiers of the last search and their locations (none: empty).
    std::uint32_t lastId_ = 0;
    const std::vector<unsigned>* lastFound_ = nullptr;
    static inline const std::vector<unsigned> kNone{};
    struct Lent {
        const std::uint8_t* bytes = nullptr;
        std::size_t stride = 0, count = 0;
        unsigned live = 0;
    } lent_;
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
