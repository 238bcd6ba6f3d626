// The simulated PCI 9030 function: configuration space and VPD.
#include <gtest/gtest.h>

#include "platform/sim/pci_9030.h"

namespace {

// Drives one simulated PCI 9030 function directly through its configuration reads and writes, with
// no bus or BIOS wrapper between. The board built here gives the register and EEPROM values the
// tests expect. VPD access goes through two registers: a word written to 0x4E starts an operation,
// bit 15 of that word is then polled, and the data passes through 0x50. A read is finished when
// bit 15 becomes set, a write when it becomes clear.
sim::BoardConfig dkr7() {
    sim::BoardConfig b;
    b.base = 0x300;
    b.irq = 11;
    b.serial = "12345";
    b.type = "DKR7-PCI";
    return b;
}

TEST(Sim9030, ReadOnlyRegistersIgnoreWrites) {
    struct Row {
        unsigned reg, width;
        std::uint32_t write;
        std::uint32_t after;  // value read back
    };
    const Row rows[] = {
        {0x00, 4, 0, 0x903010B5},      // identifiers
        {0x08, 4, 0, 0x06800001},      // class, revision
        {0x18, 4, 0xFFFFFFFF, 0x301},  // BAR2: I/O base | 1
        {0x2C, 4, 0, 0x01014A2D},      // subsystem
        {0x34, 1, 0x99, 0x40},         // capability pointer
        {0x3D, 1, 0x04, 0x01},         // interrupt pin
        {0x4C, 2, 0xFFFF, 0x0003},     // VPD capability header
        {0x3C, 1, 0x0A, 0x0A},         // interrupt line: writable
        {0x04, 2, 0xFFFF, 0x0143},     // command: only the implemented bits
        {0x06, 2, 0x0000, 0x0290},     // status
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.reg);
        // A fresh function for each row, so that one row's write cannot change what a later row
        // reads.
        sim::Pci9030 f(dkr7(), 0);
        f.write(r.reg, r.width, r.write);
        EXPECT_EQ(f.read(r.reg, r.width), r.after);
    }
}

TEST(Sim9030, CapabilityListEndsAtVpd) {
    sim::Pci9030 f(dkr7(), 0);
    EXPECT_TRUE(f.read(0x06, 2) & 0x10);
    unsigned ids[3], at[3], n = 0;
    // Each capability holds its identifier at p and the next pointer at p + 1; zero ends the list.
    // The limit on n keeps a looping list from overrunning the arrays.
    for (unsigned p = f.read(0x34, 1); p && n < 3; p = f.read(p + 1, 1)) {
        at[n] = p;
        ids[n++] = f.read(p, 1);
    }
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(at[0], 0x40u);
    EXPECT_EQ(ids[0], 0x01u);  // power management
    EXPECT_EQ(at[1], 0x48u);
    EXPECT_EQ(ids[1], 0x06u);  // hot swap
    EXPECT_EQ(at[2], 0x4Cu);
    EXPECT_EQ(ids[2], 0x03u);  // VPD
    // The walk may also have stopped at its limit, so the zero next pointer is checked by itself.
    EXPECT_EQ(f.read(0x4D, 1), 0u);
}

TEST(Sim9030, VpdReadCompletesAfterPolls) {
    sim::Pci9030 f(dkr7(), 0);
    f.write(0x4E, 2, 0x8000 | 0x10);  // a write operation sets no data we look at
    for (int i = 0; i < sim::Pci9030::kWritePolls; ++i)
        f.read(0x4E, 2);
    ASSERT_EQ(f.read(0x4E, 2) & 0x8000, 0u);

    const unsigned addresses[] = {0xCC, 0xD0, 0x90, 0x94, 0x98, 0x00};
    for (unsigned a : addresses) {
        SCOPED_TRACE(a);
        f.write(0x4E, 2, a);
        unsigned polls = 0, nn = 0;
        // The limit turns a flag that never sets into a failed check instead of an endless loop.
        // The poll that sees the flag is not counted, hence polls + 1 below.
        while (!((nn = f.read(0x4E, 2)) & 0x8000) && polls < 100)
            ++polls;
        EXPECT_EQ(polls + 1, unsigned(sim::Pci9030::kReadPolls));
        EXPECT_EQ(nn & 0x7FFF, a);
        EXPECT_EQ(f.read(0x50, 4), f.eepromDword(a));
    }
    // Byte order: the byte at A in bits 7-0.
    EXPECT_EQ(f.eepromDword(0xCC) >> 16, 0x3231u);  // "12" at 0xCE, 0xCF
    // Serial digits "345" at 0xD0 to 0xD2 are 0x33, 0x34, 0x35, lowest address in the lowest byte.
    EXPECT_EQ(f.eepromDword(0xD0) & 0xFFFFFF, 0x353433u);
    EXPECT_EQ(f.eepromDword(0x90) >> 8, 0x524B44u);  // "DKR" at 0x91..0x93
    EXPECT_EQ(f.eepromDword(0x00), 0x903010B5u);
}

TEST(Sim9030, StartingAReadClearsTheFlag) {
    sim::Pci9030 f(dkr7(), 0);
    f.write(0x4E, 2, 0xCC);
    while (!(f.read(0x4E, 2) & 0x8000)) {
    }
    f.write(0x4E, 2, 0xD0);
    // The flag left by the finished read of 0xCC must be gone, or a poller would take old data for
    // the new address.
    EXPECT_EQ(f.read(0x4E, 2), 0xD0u);
}

TEST(Sim9030, HangingEepromNeverSetsTheFlag) {
    auto b = dkr7();
    b.vpdHang = true;
    sim::Pci9030 f(b, 0);
    f.write(0x4E, 2, 0xCC);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(f.read(0x4E, 2) & 0x8000, 0u);
    EXPECT_EQ(f.polls(), 10000u);
}

TEST(Sim9030, VpdWritesReachTheUserAreaOnly) {
    sim::Pci9030 f(dkr7(), 0);
    for (unsigned a : {0x00u, 0xA0u}) {
        std::uint32_t before = f.eepromDword(a);
        f.write(0x50, 4, 0xDEADBEEF);
        f.write(0x4E, 2, 0x8000 | a);
        // One such write for each of the two addresses gives the count of 2 at the end.
        f.write(0x50, 4, 0xDEADBEEF);  // during the operation: counted
        while (f.read(0x4E, 2) & 0x8000) {
        }
        EXPECT_EQ(f.eepromDword(a), a >= sim::Pci9030::kUserArea ? 0xDEADBEEF : before);
    }
    EXPECT_EQ(f.dataWritesDuringOperation(), 2u);
}

}  // namespace
