// pciscan's own discovery: what differs from dkr7test's.
#include <gtest/gtest.h>

#include "board/discr.h"
#include "board/pci.h"
#include "platform/pc/machine.h"
#include "platform/pci/pci_bios.h"
#include "platform/sim/pci_bus.h"
#include "tests/pci/pci_fixture.h"
#include "tools/scan/scan.h"

namespace {

class ScanDiscovery : public PciTest {
  protected:
    void SetUp() override {
        PciTest::SetUp();
        scan::resetState();
    }
    sim::BoardConfig& add(std::uint32_t subsystem, unsigned base, unsigned irq) {
        machine.boards.emplace_back();
        auto& b = machine.boards.back();
        b.subsystem = subsystem;
        b.base = std::uint16_t(base);
        b.irq = irq;
        return b;
    }
    void install() { installBus(machine); }
    sim::MachineConfig machine;
};

TEST_F(ScanDiscovery, AnyModelOfTheMakerAndItsTypeText) {
    add(0x01014A2D, 0x300, 5).serial = "11111";
    auto& b = add(0x07774A2D, 0x320, 10);
    b.serial = "22222";
    b.type = "XY";
    install();
    ASSERT_EQ(scan::mainDISCR(2), 1);
    EXPECT_EQ(scan::wPort, 0x320u);
    EXPECT_EQ(scan::nFoundIrq, 10);
    EXPECT_STREQ(scan::SN, "22222");
    EXPECT_STREQ(scan::TP, "XY      ");
    EXPECT_EQ(scan::IDdev, 0x0777ul);
    // Only the requested board's EEPROM is read: five double words.
    EXPECT_EQ(bus->function(0).operations(), 0u);
    EXPECT_EQ(bus->function(1).operations(), 5u);
    // dkr7test's own results are untouched.
    EXPECT_EQ(::wPort, 0u);
    EXPECT_STREQ(::SN, "");
}

TEST_F(ScanDiscovery, ForeignSubsystemVendorDoesNotCount) {
    add(0x01011234, 0x300, 3);
    add(0x01014A2D, 0x320, 7);
    add(0x55551234, 0x340, 9);
    install();
    ASSERT_EQ(scan::mainDISCR(1), 1);
    EXPECT_EQ(scan::wPort, 0x320u);
    EXPECT_EQ(scan::IDdev, 0x0101ul);
    // Past the last board: IDdev is the last device examined, nFoundIrq the
    // last board of the maker, read before the number is compared.
    EXPECT_EQ(scan::mainDISCR(2), 0);
    EXPECT_EQ(scan::wPort, 0u);
    EXPECT_EQ(scan::IDdev, 0x5555ul);
    EXPECT_EQ(scan::nFoundIrq, 7);
    EXPECT_EQ(scan::nFoundDev, 1);
    // Three searches found a device, the fourth none: the index stays at 3.
    EXPECT_EQ(scan::iDev, 3);
}

}  // namespace
