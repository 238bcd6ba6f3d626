// The PCI BIOS wrappers over the simulated bus and without any BIOS.
#include <gtest/gtest.h>

#include <iterator>

#include "board/pci.h"
#include "pci_fixture.h"
#include "platform/pci/dkr7.h"
#include "platform/pci/pci_bios.h"
#include "platform/sim/pci_bus.h"

namespace {

class Wrappers : public PciTest {
  protected:
    void install(int boards, bool pcibios = true) {
        sim::MachineConfig m;
        m.pcibios = pcibios;
        for (int i = 0; i < boards; ++i) {
            m.boards.emplace_back();
            m.boards.back().base = std::uint16_t(0x300 + 0x20 * i);
        }
        installBus(std::move(m));
    }
    // Devices of these (vendor, device) identifiers, in bus order.
    template <std::size_t N>
    void installIds(const unsigned (&ids)[N][2]) {
        sim::MachineConfig m;
        for (const auto& id : ids) {
            m.boards.emplace_back();
            m.boards.back().vendor = std::uint16_t(id[0]);
            m.boards.back().device = std::uint16_t(id[1]);
            m.boards.back().base = 0;
        }
        installBus(std::move(m));
    }
};

TEST_F(Wrappers, PresenceFillsTheResults) {
    install(40);  // two buses
    EXPECT_EQ(pciPciBiosPresent(), 1);
    EXPECT_EQ(fPciBiosPresent, 1);
    EXPECT_EQ(bcdVersion, 0x0210u);
    EXPECT_EQ(wMechanism, 1u);
    EXPECT_EQ(nMaxPciBus, 1);
}

TEST_F(Wrappers, FailedPresenceLeavesTheResults) {
    install(1);
    ASSERT_EQ(pciPciBiosPresent(), 1);
    install(1, false);
    EXPECT_EQ(pciPciBiosPresent(), 0);
    EXPECT_EQ(fPciBiosPresent, 0);
    EXPECT_EQ(bcdVersion, 0x0210u);
    EXPECT_EQ(wMechanism, 1u);
    pcibios::setService(nullptr);
    fPciBiosPresent = 1;
    EXPECT_EQ(pciPciBiosPresent(), 0);
    EXPECT_EQ(fPciBiosPresent, 0);
}

TEST_F(Wrappers, SearchPastTheLastLeavesTheLocation) {
    install(3);
    ASSERT_EQ(pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, 2), 1);
    unsigned last = wBusDevFun;
    EXPECT_EQ(last, sim::SimPciBus::busDevFunOf(2));
    EXPECT_EQ(pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, 3), 0);
    EXPECT_EQ(wBusDevFun, last);
    // Argument order: device first, vendor second.
    EXPECT_EQ(pciFindPciDevice(dkr7::kVendorId, dkr7::kDeviceId, 0), 0);
    EXPECT_EQ(pciFindPciDevice(dkr7::kDeviceId, 0xFFFF, 0), 0);
    EXPECT_EQ(pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, -1), 0);
}

// A first search for the identifiers 0:0 after the presence check (as the
// unprivileged-read test of libpci makes) finds nothing and breaks nothing.
TEST_F(Wrappers, FirstSearchForIdentifiersZeroFindsNothing) {
    install(2);
    ASSERT_EQ(pciPciBiosPresent(), 1);
    wBusDevFun = 0xABCD;
    EXPECT_EQ(pciFindPciDevice(0, 0, 0), 0);
    EXPECT_EQ(wBusDevFun, 0xABCDu);
    EXPECT_EQ(pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, 1), 1);
    EXPECT_EQ(wBusDevFun, sim::SimPciBus::busDevFunOf(1));
}

// The search counts only the devices with the asked identifiers, in bus
// order, however the others lie between them.
TEST_F(Wrappers, SearchSkipsOtherIdentifiersInBusOrder) {
    const unsigned ids[][2] = {{0x10B5, 0x9030}, {0x8086, 0x9030}, {0x10B5, 0x9050},
                               {0x10B5, 0x9030}, {0x8086, 0x9030}, {0x10B5, 0x9030}};
    installIds(ids);
    const struct {
        unsigned vendor, device;
        int index;
        int found;  // board number, -1 for none
    } cases[] = {{0x10B5, 0x9030, 0, 0},  {0x10B5, 0x9030, 1, 3}, {0x10B5, 0x9030, 2, 5},
                 {0x10B5, 0x9030, 3, -1}, {0x8086, 0x9030, 1, 4}, {0x10B5, 0x9050, 0, 2},
                 {0x10B5, 0x9050, 1, -1}, {0x1234, 0x9030, 0, -1}};
    for (const auto& c : cases) {
        wBusDevFun = 0xABCD;
        int r = pciFindPciDevice(c.device, c.vendor, c.index);
        EXPECT_EQ(r, c.found >= 0) << std::hex << c.vendor << ":" << c.device << " #" << c.index;
        EXPECT_EQ(wBusDevFun,
                  c.found >= 0 ? sim::SimPciBus::busDevFunOf(std::size_t(c.found)) : 0xABCDu);
    }
}

// The search steps into the list of the identifiers asked last: whatever
// order the searches come in (the next index, the same again, an earlier
// one, other identifiers between, a search past the last), every answer is
// that of a walk from the first device.
TEST_F(Wrappers, ResumedSearchAnswersAsAWalkFromTheFirstDevice) {
    const unsigned ids[][2] = {{0x10B5, 0x9030}, {0x8086, 0x9030}, {0x10B5, 0x9030},
                               {0x10B5, 0x9050}, {0x10B5, 0x9030}, {0x8086, 0x9030},
                               {0x10B5, 0x9030}, {0x10B5, 0x9030}};
    installIds(ids);
    auto walk = [&](unsigned vendor, unsigned device, int index) {
        for (int i = 0; i < int(std::size(ids)); ++i)
            if (ids[i][0] == vendor && ids[i][1] == device && index-- == 0) return i;
        return -1;
    };
    const unsigned kinds[][2] = {{0x10B5, 0x9030}, {0x8086, 0x9030}, {0x10B5, 0x9050}};
    std::uint32_t r = 12345;  // the same sequence every run
    for (int n = 0; n < 2000; ++n) {
        r = r * 1103515245u + 12345u;
        const auto& k = kinds[(r >> 16) % 3];
        const int index = int((r >> 20) % 7);
        const int want = walk(k[0], k[1], index);
        wBusDevFun = 0xABCD;
        ASSERT_EQ(pciFindPciDevice(k[1], k[0], index), want >= 0 ? 1 : 0) << n;
        ASSERT_EQ(wBusDevFun, want >= 0 ? sim::SimPciBus::busDevFunOf(std::size_t(want)) : 0xABCDu)
            << n;
    }
}

// A bus of `n` boards that counts how often its device list is asked for.
class CountingBus : public pcibios::Service {
  public:
    explicit CountingBus(unsigned n) : n_(n) {}
    int listed = 0;

  protected:
    bool answers() override { return true; }
    std::vector<pcibios::DeviceId> devices() override {
        ++listed;
        std::vector<pcibios::DeviceId> out;
        for (unsigned i = 0; i < n_; ++i)
            out.push_back(
                {pcibios::makeBusDevFun(0, i / 32, i % 32, 0), dkr7::kVendorId, dkr7::kDeviceId});
        return out;
    }
    bool read(unsigned, unsigned, unsigned, std::uint32_t&) override { return false; }
    void write(unsigned, unsigned, unsigned, std::uint32_t) override {}

  private:
    unsigned n_;
};

// The documented search walks the index from 0 for every board: the device
// list behind it is read once, not once a find.
TEST_F(Wrappers, TheDeviceListIsReadOncePerRun) {
    CountingBus bios(100);
    pcibios::setService(&bios);
    ASSERT_EQ(pciPciBiosPresent(), 1);
    EXPECT_EQ(nMaxPciBus, 3);
    for (int board = 0; board < 100; ++board)
        for (int i = 0; i <= board; ++i)
            ASSERT_EQ(pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, i), 1);
    EXPECT_EQ(wBusDevFun, pcibios::makeBusDevFun(0, 3, 3, 0));
    EXPECT_EQ(pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, 100), 0);
    EXPECT_EQ(bios.listed, 1);
}

TEST_F(Wrappers, ReadsOfEveryWidth) {
    install(1);
    ASSERT_EQ(pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, 0), 1);
    EXPECT_EQ(pciReadConfigDword(wBusDevFun, 0x00), 0x903010B5ul);
    EXPECT_EQ(pciReadConfigDword(wBusDevFun, 0x2C), 0x01014A2Dul);  // upper half too
    EXPECT_EQ(pciReadConfigWord(wBusDevFun, 0x2E), 0x0101u);
    EXPECT_EQ(pciReadConfigWord(wBusDevFun, 0x18), 0x0301u);
    EXPECT_EQ(pciReadConfigByte(wBusDevFun, 0x3C), 5);
    EXPECT_EQ(pciReadConfigByte(wBusDevFun, 0x3D), 1);
}

// The simulated bus lends its configuration bytes to the reads: they show
// every write at once, a read that reaches the VPD flag byte is still a
// poll of the chip (and only such a read), and a location of no function
// (another function number, bus or domain) reads as an absent device.
TEST_F(Wrappers, LentConfigurationBytesReadAsTheChipDoes) {
    install(2);
    const unsigned second = sim::SimPciBus::busDevFunOf(1);
    pciWriteConfigByte(second, 0x3C, 0x0B);
    EXPECT_EQ(pciReadConfigByte(second, 0x3C), 0x0B);
    EXPECT_EQ(pciReadConfigByte(sim::SimPciBus::busDevFunOf(0), 0x3C), 5);
    pciWriteConfigWord(second, 0x4E, 0x00CC);  // a read of EEPROM address 0xCC begins
    const sim::Pci9030& chip = bus->function(1);
    const struct {
        unsigned reg, width;
        bool polls;
    } reads[] = {{0x4C, 4, true},  {0x4E, 2, true},  {0x4F, 1, true}, {0x4E, 1, false},
                 {0x50, 4, false}, {0x48, 4, false}, {0x2C, 4, false}};
    for (const auto& r : reads) {
        const unsigned long before = chip.polls();
        if (r.width == 4)
            pciReadConfigDword(second, r.reg);
        else if (r.width == 2)
            pciReadConfigWord(second, r.reg);
        else
            pciReadConfigByte(second, r.reg);
        EXPECT_EQ(chip.polls() - before, r.polls ? 1u : 0u) << std::hex << r.reg << "/" << r.width;
    }
    // Three polls complete the read: the flag and the EEPROM's bytes show.
    EXPECT_EQ(pciReadConfigWord(second, 0x4E), 0x80CCu);
    EXPECT_EQ(pciReadConfigDword(second, 0x50), bus->function(1).eepromDword(0xCC));
    for (unsigned none : {sim::SimPciBus::busDevFunOf(0) | 1, sim::SimPciBus::busDevFunOf(2),
                          pcibios::makeBusDevFun(1, 0, 0, 0), pcibios::makeBusDevFun(0, 1, 0, 0)})
        EXPECT_EQ(pciReadConfigDword(none, 0), 0xFFFFFFFFul) << std::hex << none;
}

TEST_F(Wrappers, AbsentDevicesAndRefusedAccessesReadAllOnes) {
    install(1);
    unsigned none = pcibios::makeBusDevFun(0, 0, 5, 0);
    EXPECT_EQ(pciReadConfigDword(none, 0), 0xFFFFFFFFul);
    EXPECT_EQ(pciReadConfigWord(0, 0x01), 0xFFFFu);        // odd word
    EXPECT_EQ(pciReadConfigDword(0, 0x02), 0xFFFFFFFFul);  // unaligned double word
    EXPECT_EQ(pciReadConfigByte(0, 0x100), 0xFF);          // beyond the space
    pcibios::setService(nullptr);
    EXPECT_EQ(pciReadConfigWord(0, 0), 0xFFFFu);
    pciWriteConfigWord(0, 0x4E, 0);  // nothing to reach; must not crash
}

}  // namespace
