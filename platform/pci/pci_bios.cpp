#include "platform/pci/pci_bios.h"

#include <algorithm>

namespace pcibios {

namespace {
Service* active = nullptr;
}

void setService(Service* s) {
    active = s;
}
Service* service() {
    return active;
}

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

bool Service::findDevice(unsigned deviceId, unsigned vendorId, int index, unsigned& busDevFun) {
    if (vendorId >= 0xFFFF || deviceId > 0xFFFF || index < 0) return false;
    list();
    auto it = byId_.find(vendorId << 16 | deviceId);
    if (it == byId_.end() || std::size_t(index) >= it->second.size()) return false;
    busDevFun = it->second[std::size_t(index)];
    return true;
}

// A refused or failed read answers all ones, as an absent device does.
std::uint32_t Service::readAs(unsigned bdf, unsigned reg, unsigned width) {
    std::uint32_t v = 0;
    if (!accessFits(reg, width) || !read(bdf, reg, width, v))
        return 0xFFFFFFFFu >> (32 - 8 * width);
    return v;
}

void Service::writeAs(unsigned bdf, unsigned reg, unsigned width, std::uint32_t value) {
    if (accessFits(reg, width)) write(bdf, reg, width, value);
}

std::uint8_t Service::readByte(unsigned bdf, unsigned reg) {
    return std::uint8_t(readAs(bdf, reg, 1));
}
std::uint16_t Service::readWord(unsigned bdf, unsigned reg) {
    return std::uint16_t(readAs(bdf, reg, 2));
}
std::uint32_t Service::readDword(unsigned bdf, unsigned reg) {
    return readAs(bdf, reg, 4);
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
