// Board discovery on simulated machines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "board/discr.h"
#include "board/pci.h"
#include "pci_fixture.h"
#include "platform/pc/machine.h"
#include "platform/pci/notice.h"
#include "platform/pci/pci_bios.h"
#include "platform/sim/pci_bus.h"

namespace {

sim::BoardConfig board(unsigned base, unsigned irq, const char* serial) {
    sim::BoardConfig b;
    b.base = std::uint16_t(base);
    b.irq = irq;
    b.serial = serial;
    return b;
}

sim::BoardConfig foreign() {
    sim::BoardConfig b;
    b.subsystem = 0x12345678;  // another product on the same bridge chip
    b.base = 0x200;
    b.irq = 9;
    b.serial = "99999";
    return b;
}

class Discovery : public PciTest {
  protected:
    void install(std::vector<sim::BoardConfig> boards, bool pcibios = true) {
        sim::MachineConfig m;
        m.pcibios = pcibios;
        m.boards = std::move(boards);
        installBus(std::move(m));
    }
};

struct Case {
    const char* name;
    std::vector<sim::BoardConfig> boards;
    int nDev;
    int result;
    unsigned port;
    int irq;         // nFoundIrq afterwards
    const char* sn;  // SN afterwards
    int foundDev;    // nFoundDev afterwards
};

TEST_F(Discovery, Table) {
    const Case cases[] = {
        {"one board", {board(0x300, 5, "00001")}, 1, 1, 0x300, 5, "00001", 1},
        {"one board, second asked", {board(0x300, 5, "00001")}, 2, 0, 0, 5, "00001", 1},
        {"two boards, first",
         {board(0x300, 5, "11111"), board(0x320, 10, "22222")},
         1,
         1,
         0x300,
         5,
         "11111",
         1},
        {"two boards, second",
         {board(0x300, 5, "11111"), board(0x320, 10, "22222")},
         2,
         1,
         0x320,
         10,
         "22222",
         2},
        {"foreign device first", {foreign(), board(0x300, 5, "00001")}, 1, 1, 0x300, 5, "00001", 1},
        {"foreign device between",
         {board(0x300, 5, "11111"), foreign(), board(0x340, 7, "33333")},
         2,
         1,
         0x340,
         7,
         "33333",
         2},
        // Base 0: not taken; the search goes on and the last board examined
        // leaves its serial and IRQ.
        {"base 0 asked",
         {board(0x300, 5, "11111"), board(0, 6, "22222"), board(0x340, 7, "33333")},
         2,
         0,
         0,
         7,
         "33333",
         3},
        {"after base 0",
         {board(0x300, 5, "11111"), board(0, 6, "22222"), board(0x340, 7, "33333")},
         3,
         1,
         0x340,
         7,
         "33333",
         3},
        {"nDev 0", {board(0x300, 5, "11111"), board(0x320, 10, "22222")}, 0, 0, 0, 10, "22222", 2},
        {"nDev negative", {board(0x300, 5, "11111")}, -1, 0, 0, 5, "11111", 1},
        {"no board", {foreign()}, 1, 0, 0, 0, "", 0},
        {"IRQ 0", {board(0x300, 0, "00001")}, 1, 1, 0x300, 0, "00001", 1},
        {"IRQ 255", {board(0x300, 255, "00001")}, 1, 1, 0x300, 255, "00001", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetDiscoveryState();
        install(c.boards);
        ASSERT_EQ(pciPciBiosPresent(), 1);
        EXPECT_EQ(mainDISCR(std::int16_t(c.nDev)), c.result);
        EXPECT_EQ(wPort, c.port);
        EXPECT_EQ(nFoundIrq, c.irq);
        EXPECT_STREQ(SN, c.sn);
        EXPECT_EQ(nFoundDev, c.foundDev);
        EXPECT_EQ(fDevFound1, c.result);
    }
}

// Listing as the start-up dialog does: 1, 2, ... until 0.  Each call starts
// again from the first device, so the first board's EEPROM is read n times.
TEST_F(Discovery, ListingRereadsFromTheFirstDevice) {
    install({board(0x300, 5, "11111"), board(0x320, 10, "22222"), board(0x340, 11, "33333")});
    int n = 0;
    while (mainDISCR(std::int16_t(n + 1)))
        ++n;
    EXPECT_EQ(n, 3);
    // dkr7test's search counts the failed search too.
    EXPECT_EQ(iDev, 4);
    // Two EEPROM double words per board examined; four calls (the last one
    // fails) examine board 1 four times, board 2 three times, board 3 twice.
    EXPECT_EQ(bus->function(0).operations(), 2u * 4);
    EXPECT_EQ(bus->function(1).operations(), 2u * 3);
    EXPECT_EQ(bus->function(2).operations(), 2u * 2);
    EXPECT_EQ(keys.taken, 0);
}

TEST_F(Discovery, SerialComesFromEepromBytesCEtoD2) {
    install({board(0x300, 5, "A1b2Z")});
    ASSERT_EQ(mainDISCR(1), 1);
    EXPECT_EQ(std::string(SN, 5), "A1b2Z");
    EXPECT_EQ(SN[5], 0);
}

TEST_F(Discovery, WholeSubsystemDwordMustMatch) {
    auto b = board(0x300, 5, "00001");
    b.subsystem = 0x02024A2D;  // the maker's, another model
    install({b});
    EXPECT_EQ(mainDISCR(1), 0);
    EXPECT_EQ(nFoundDev, 0);
}

// A waiting key is taken by the EEPROM read in progress, even when the read
// itself completed.
TEST_F(Discovery, WaitingKeyIsTakenByTheRead) {
    install({board(0x300, 5, "00001")});
    keys.keys = 1;
    EXPECT_EQ(mainDISCR(1), 1);
    EXPECT_EQ(keys.taken, 1);
    EXPECT_STREQ(SN, "00001");
}

// Reads in a row look at the keyboard at most once a millisecond (each look
// is a system call on a terminal), the first read at once.
TEST_F(Discovery, ReadsInARowLookForAKeyAtMostOnceAMillisecond) {
    std::vector<sim::BoardConfig> boards;
    for (unsigned i = 0; i < 40; ++i)
        boards.push_back(board(0x300 + 8 * i, 5, "00001"));
    install(boards);
    const auto start = std::chrono::steady_clock::now();
    int n = 0;
    while (mainDISCR(std::int16_t(n + 1)))
        ++n;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    ASSERT_EQ(n, 40);
    EXPECT_GE(keys.kbhitCalls, 1);
    EXPECT_LE(keys.kbhitCalls, ms + 1);
    EXPECT_EQ(bus->function(0).operations(), 2u * 41);  // 1720 reads in all
}

std::vector<std::string> waitNotices;

TEST_F(Discovery, HangingEepromIsCutShortByKeys) {
    auto b = board(0x300, 5, "00001");
    b.vpdHang = true;
    install({b});
    waitNotices.clear();
    setEepromWaitNotice([](const std::string& line) { waitNotices.push_back(line); });
    // Each of the two reads waits for a key, seen after its first wait.
    keys.keys = 2;
    keys.hitsBefore = 2;
    EXPECT_EQ(mainDISCR(1), 1);
    EXPECT_EQ(keys.taken, 2);
    EXPECT_EQ(wPort, 0x300u);
    EXPECT_EQ(nFoundIrq, 5);
    EXPECT_TRUE(fSerialCut);
    // Nothing completed: the serial is what the data register held (zeros).
    EXPECT_EQ(std::memcmp(SN, "\0\0\0\0\0", 6), 0);
    // Per read: the start and a first round of 4095 polls spun; then the
    // read restarted, a wait for a key, a few polls, the restart at which
    // the key is seen.
    EXPECT_EQ(bus->function(0).operations(), 2u * 3);
    EXPECT_EQ(bus->function(0).polls(), 2u * (4095 + 16));
    // A person is there: each wait says what it waits for.
    ASSERT_EQ(waitNotices.size(), 2u);
    EXPECT_EQ(waitNotices[0],
              "pci: the serial EEPROM of the board at 0000:00:00.0 does not answer the read of "
              "its address 0xCC: waiting for it; a key goes on without it");
    EXPECT_NE(waitNotices[1].find("address 0xD0"), std::string::npos);
    EXPECT_EQ(EepromFailure(sim::SimPciBus::busDevFunOf(0)), "");  // a key is no failure
}

TEST_F(Discovery, HangingEepromWaitsForAKeyInRoundsOfATenthOfASecond) {
    auto b = board(0x300, 5, "00001");
    b.vpdHang = true;
    install({b});
    setEepromWaitNotice([](const std::string&) {});
    struct Clocked : FakeKeys {
        std::vector<std::int64_t> at;
        bool kbhit() override {
            at.push_back(pc::machine().clock().nowNs());
            return FakeKeys::kbhit();
        }
    } clocked;
    clocked.keys = 2;
    clocked.hitsBefore = 40;
    pc::setKeyboard(&clocked);
    const std::int64_t start = pc::machine().clock().nowNs();
    EXPECT_EQ(mainDISCR(1), 1);
    // The first round spins (a read that is merely slow costs no wait);
    // every later one waits 100 ms for a key and polls 16 times.
    ASSERT_GE(clocked.at.size(), 4u);
    EXPECT_EQ(clocked.at[0] - start, 0);
    const std::int64_t waited = clocked.at.back() - start;
    EXPECT_GE(waited, 2 * 12 * 100'000'000LL);
    EXPECT_LE(waited, 2 * 14 * 100'000'000LL);
    EXPECT_LE(bus->function(0).polls(), 2u * (4095 + 14 * 16));
}

TEST_F(Discovery, HangingEepromWithNobodyAtTheKeysIsGivenUp) {
    struct Unattended : FakeKeys {
        bool attended() override { return false; }
    } nobody;
    pc::setKeyboard(&nobody);
    auto hung = board(0x300, 5, "00001");
    hung.vpdHang = true;
    install({hung, board(0x320, 7, "22222")});
    std::vector<std::string> notices;
    static std::vector<std::string>* seen;
    seen = &notices;
    pcibios::setNoticeHandler([](const std::string& line) { seen->push_back(line); });
    const std::int64_t start = pc::machine().clock().nowNs();
    EXPECT_EQ(mainDISCR(2), 1);
    pcibios::setNoticeHandler(nullptr);
    // Given up after its bound, the first read; the second is not waited for.
    const std::int64_t waited = pc::machine().clock().nowNs() - start;
    EXPECT_GE(waited, std::int64_t(kEepromGiveUpMs) * 1'000'000);
    EXPECT_LE(waited, std::int64_t(kEepromGiveUpMs + 200) * 1'000'000);
    const std::string why =
        "the serial EEPROM of the board at 0000:00:00.0 does not answer the read of its "
        "address 0xCC within 3 s";
    EXPECT_EQ(EepromFailure(sim::SimPciBus::busDevFunOf(0)), why);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "pci: " + why + ": given up (no key can come here)");
    // The board behind it answers as ever.
    EXPECT_STREQ(SN, "22222");
    EXPECT_EQ(EepromFailure(sim::SimPciBus::busDevFunOf(1)), "");
    // Asked again (the board table is filled board by board): no new wait.
    const std::int64_t again = pc::machine().clock().nowNs();
    EXPECT_EQ(mainDISCR(1), 1);
    EXPECT_TRUE(fSerialCut);
    EXPECT_EQ(pc::machine().clock().nowNs(), again);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(Discovery, HangingEepromGoesOnWithTheKeyOfTheFirstRead) {
    // One key: the first read stops at it; the second has none left and
    // would wait for ever, so the test stops the wait after a bound.
    struct Bounded : FakeKeys {
        bool kbhit() override { return FakeKeys::kbhit() || kbhitCalls > 50; }
    } bounded;
    bounded.keys = 1;
    pc::setKeyboard(&bounded);
    auto b = board(0x300, 5, "00001");
    b.vpdHang = true;
    install({b});
    EXPECT_EQ(mainDISCR(1), 1);
    EXPECT_EQ(bounded.taken, 1);
}

}  // namespace
