/*
 * Builds the device index from the backend's list once, on the first presence check or search, and
 * passes on only the writes that accessFits() accepts.
 */
#include "platform/pci/pci_bios.h"

#include <algorithm>

namespace pcibios {

void Service::list() {
    if (listed_) return;
    listed_ = true;
    for (const DeviceId& d : devices()) {
        byId_[std::uint32_t(d.vendor) << 16 | d.device].push_back(d.busDevFun);
        if (domainOf(d.busDevFun) == 0) lastBus_ = std::max(lastBus_, busOf(d.busDevFun));
    }
}

bool Service::present(BiosInfo& info) {
    if (!answers()) return false;
    list();
    info.version = 0x0210;
    info.mechanism = 0x01;
    info.lastBus = lastBus_;
    return true;
}

void Service::lookUp(std::uint32_t id) {
    list();
    auto it = byId_.find(id);
    lastId_ = id;
    // The pointer stays good because list() fills the map only once. An unknown pair gets the
    // shared empty list, so findDevice() can ask for size() without a null test.
    lastFound_ = it == byId_.end() ? &kNone : &it->second;
}

void Service::writeAs(unsigned bdf, unsigned reg, unsigned width, std::uint32_t value) {
    if (accessFits(reg, width)) write(bdf, reg, width, value);
}

void Service::writeByte(unsigned bdf, unsigned reg, std::uint8_t v) {
    writeAs(bdf, reg, 1, v);
}
void Service::writeWord(unsigned bdf, unsigned reg, std::uint16_t v) {
    writeAs(bdf, reg, 2, v);
}
void Service::writeDword(unsigned bdf, unsigned reg, std::uint32_t v) {
    writeAs(bdf, reg, 4, v);
}

}  // namespace pcibios
