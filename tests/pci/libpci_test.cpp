// The libpci backend: against dump files, a fake sysfs tree and this
// machine's own bus.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <sstream>

#include "board/discr.h"
#include "board/pci.h"
#include "pci_fixture.h"
#include "platform/pc/machine.h"
#include "platform/pci/config_dump.h"
#include "platform/pci/dkr7.h"
#include "platform/pci/libpci_bios.h"
#include "platform/sim/pci_bus.h"
#include "test_util.h"

namespace {

using pcibios::makeBusDevFun;

// Devices as `lspci -x` shows them on a small virtual machine.
const char* kHostBridge =
    "00:00.0 Host bridge: Intel Corporation 440FX\n"
    "00: 86 80 57 0d 00 00 00 00 00 00 00 06 00 00 00 00\n"
    "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "20: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "30: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "\n";
const char* kVirtioNet =
    "00:03.0 Ethernet controller: Red Hat, Inc. Virtio 1.0 network device (rev 01)\n"
    "00: f4 1a 41 10 07 05 10 00 01 00 00 02 00 00 00 00\n"
    "10: 00 00 00 00 00 10 bf fe 00 00 00 00 00 00 00 00\n"
    "20: 0c 00 00 fe 00 00 00 00 00 00 00 00 f4 1a 01 11\n"
    "30: 00 00 00 00 40 00 00 00 00 00 00 00 0b 01 00 00\n"
    "\n";

// A DKR7-PCI board in the state a finished VPD read of `address` leaves,
// as one device of a dump at `bdf`; `bytes` cuts the dump short.
std::string boardDump(unsigned bdf, unsigned base, unsigned irq, unsigned address,
                      std::size_t bytes = 256) {
    sim::MachineConfig m;
    m.boards.emplace_back();
    m.boards[0].base = std::uint16_t(base);
    m.boards[0].irq = irq;
    m.boards[0].serial = "54321";
    sim::SimPciBus bus(m);
    auto& f = bus.function(0);
    f.write(0x4E, 2, address);
    while (!(f.read(0x4E, 2) & 0x8000)) {
    }
    return pcibios::formatConfigDump(bdf, f.config().data(), bytes, "Bridge: PCI9030 (fake)");
}

class LibpciDump : public LibpciTest {
  protected:
    pcibios::LibpciBios& open(const std::string& text) {
        pcibios::LibpciOptions o;
        o.dumpFile = dir.write("dump.txt", text);
        return openLibpci(o);
    }
};

TEST_F(LibpciDump, FakeBoardAmongRealDevices) {
    // In no particular order in the file; the search goes by location.
    unsigned board = makeBusDevFun(0, 0, 0x0D, 0);
    open(std::string(kVirtioNet) + boardDump(board, 0xD000, 11, 0xD0) + kHostBridge +
         boardDump(makeBusDevFun(0, 2, 0, 0), 0xD100, 10, 0xD0));
    ASSERT_EQ(pciPciBiosPresent(), 1);
    EXPECT_EQ(nMaxPciBus, 2);
    EXPECT_EQ(bios->deviceCount(), 4);

    ASSERT_EQ(pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, 0), 1);
    EXPECT_EQ(wBusDevFun, board);
    ASSERT_EQ(pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, 1), 1);
    EXPECT_EQ(wBusDevFun, makeBusDevFun(0, 2, 0, 0));
    EXPECT_EQ(pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, 2), 0);
    ASSERT_EQ(pciFindPciDevice(0x1041, 0x1AF4, 0), 1);
    EXPECT_EQ(wBusDevFun, makeBusDevFun(0, 0, 3, 0));
    EXPECT_EQ(pciReadConfigDword(wBusDevFun, 0x2C), 0x11011AF4ul);
    EXPECT_EQ(pciReadConfigByte(wBusDevFun, 0x3C), 0x0B);
    EXPECT_EQ(pciReadConfigWord(wBusDevFun, 0x14), 0x1000u);

    // Discovery over the dump: the writes to the VPD address register fail
    // (a dump is read only) and the flag and data of the dump are read.
    ASSERT_EQ(mainDISCR(1), 1);
    EXPECT_EQ(wPort, 0xD000u);
    EXPECT_EQ(nFoundIrq, 11);
    // Both reads see the data of the read of 0xD0 (bytes "321" and 0xFF).
    EXPECT_STREQ(SN,
                 "1\xFF"
                 "321");
    EXPECT_TRUE(notices.any("writing configuration byte 0x4E of 0000:00:0d.0 failed"))
        << notices.all();
    ASSERT_EQ(mainDISCR(2), 1);
    EXPECT_EQ(wPort, 0xD100u);
    EXPECT_EQ(nFoundIrq, 10);
    EXPECT_EQ(mainDISCR(3), 0);
}

TEST_F(LibpciDump, ShortDumpReadsAllOnesBeyondItsEnd) {
    unsigned board = makeBusDevFun(0, 0, 0x0E, 0);
    open(std::string(kHostBridge) + boardDump(board, 0xD000, 11, 0xCC, 64));
    ASSERT_EQ(pciPciBiosPresent(), 1);
    EXPECT_EQ(pciReadConfigWord(board, 0x18), 0xD001u);
    EXPECT_EQ(pciReadConfigWord(board, 0x4E), 0xFFFFu);
    EXPECT_EQ(pciReadConfigDword(board, 0x50), 0xFFFFFFFFul);
    EXPECT_TRUE(notices.any("has no configuration byte 0x4E")) << notices.all();
    EXPECT_EQ(notices.lines().size(), 1u);  // said once
}

TEST_F(LibpciDump, BrokenDumpsAreRefusedNotFatal) {
    const char* bad[] = {
        "00:00.0 x\n00: zz\n\n",       // bad byte
        "00:00.0 x\n00: 86 80 57 0d",  // no final newline
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        notices.lines().clear();
        open(text);
        EXPECT_EQ(pciPciBiosPresent(), 0);
        EXPECT_FALSE(bios->initError().empty());
        EXPECT_TRUE(notices.any("pci: cannot reach the PCI bus")) << notices.all();
        EXPECT_EQ(pciFindPciDevice(dkr7::kDeviceId, dkr7::kVendorId, 0), 0);
        EXPECT_EQ(pciReadConfigDword(0, 0), 0xFFFFFFFFul);
    }
    for (const char* path : {"/nonexistent/dump.txt", "/dev/null", "/tmp"}) {
        SCOPED_TRACE(path);
        pcibios::LibpciOptions o;
        o.dumpFile = path;
        pcibios::LibpciBios b(o);
        pcibios::BiosInfo info;
        EXPECT_FALSE(b.present(info));
        EXPECT_NE(b.initError().find("not an existing regular file"), std::string::npos)
            << b.initError();
    }
}

// A fake sysfs tree: the real linux-sysfs code path of libpci, with writes.
struct FakeSysfs {
    testutil::TempDir dir;
    std::string add(const std::string& name, const std::array<std::uint8_t, 256>& config,
                    int kernelIrq) {
        std::string d = dir.path + "/devices/" + name;
        std::filesystem::create_directories(d);
        std::string cfg(reinterpret_cast<const char*>(config.data()), config.size());
        char hex[32];
        dir.write("devices/" + name + "/config", cfg);
        std::snprintf(hex, sizeof hex, "0x%04x\n", config[0] | config[1] << 8);
        dir.write("devices/" + name + "/vendor", hex);
        std::snprintf(hex, sizeof hex, "0x%04x\n", config[2] | config[3] << 8);
        dir.write("devices/" + name + "/device", hex);
        std::snprintf(hex, sizeof hex, "0x%02x%02x%02x\n", config[0xB], config[0xA], config[9]);
        dir.write("devices/" + name + "/class", hex);
        dir.write("devices/" + name + "/irq", std::to_string(kernelIrq) + "\n");
        std::string res;
        for (int i = 0; i < 13; ++i)
            res += "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
        dir.write("devices/" + name + "/resource", res);
        return d + "/config";
    }
};

TEST_F(LibpciDump, FakeSysfsTreeTakesWritesAndNeverCompletesVpd) {
    FakeSysfs tree;
    sim::MachineConfig m;
    m.boards.emplace_back();
    m.boards[0].base = 0xD000;
    m.boards[0].irq = 11;
    std::string config = tree.add("0000:00:0d.0", sim::SimPciBus(m).function(0).config(), 37);
    pcibios::LibpciOptions o;
    o.sysfsPath = tree.dir.path;
    bios = std::make_unique<pcibios::LibpciBios>(o);
    pcibios::setService(bios.get());
    ASSERT_EQ(pciPciBiosPresent(), 1) << bios->initError();
    // The static file never sets the completion flag: each read waits for a
    // key, restarting every 4095 polls.
    keys.keys = 2;
    keys.hitsBefore = 1;
    ASSERT_EQ(mainDISCR(1), 1);
    EXPECT_EQ(keys.taken, 2);
    EXPECT_EQ(wPort, 0xD000u);
    EXPECT_EQ(nFoundIrq, 11);  // configuration byte 0x3C, not the kernel's 37
    std::string after = testutil::readFile(config);
    ASSERT_EQ(after.size(), 256u);
    EXPECT_EQ(std::uint8_t(after[0x4E]), 0xD0);  // the last address written
    EXPECT_EQ(std::uint8_t(after[0x4F]), 0x00);
}

// Every device of this machine: the bytes our wrappers read equal lspci's.
std::map<unsigned, std::vector<int>> lspciBytes(const std::string& text) {
    std::map<unsigned, std::vector<int>> devs;
    std::istringstream in(text);
    std::string line;
    std::vector<int>* cur = nullptr;
    while (std::getline(in, line)) {
        unsigned dom, bus, dev, fn, off;
        if (std::sscanf(line.c_str(), "%x:%x:%x.%x ", &dom, &bus, &dev, &fn) == 4 &&
            line.find(' ') == 12) {
            cur = &devs[makeBusDevFun(dom, bus, dev, fn)];
            continue;
        }
        if (!cur || line.size() < 4 || std::sscanf(line.c_str(), "%x:", &off) != 1) continue;
        std::istringstream bytes(line.substr(line.find(':') + 1));
        unsigned b;
        while (bytes >> std::hex >> b)
            cur->push_back(int(b));
    }
    return devs;
}

TEST(LibpciOwnBus, ConfigBytesEqualLspci) {
    if (!testutil::haveLspci()) GTEST_SKIP() << "lspci is not installed";
    bool ok = false;
    // As root all 256 bytes, otherwise the 64 anyone may read.
    std::string width = geteuid() == 0 ? "-xxx" : "-x";
    auto devs = lspciBytes(testutil::run("lspci -D -n " + width + " 2>/dev/null", &ok));
    if (!ok || devs.empty()) GTEST_SKIP() << "this machine shows no PCI devices";
    testutil::Notices notices;
    pcibios::LibpciBios bios;
    pcibios::setService(&bios);
    struct Restore {
        ~Restore() { pcibios::setService(nullptr); }
    } restore;
    resetPciState();
    ASSERT_EQ(pciPciBiosPresent(), 1) << bios.initError();
    EXPECT_EQ(bios.deviceCount(), int(devs.size()));

    // Search order: ascending location, counted per identifier pair.
    std::map<std::uint32_t, int> seen;
    for (const auto& [bdf, bytes] : devs) {
        SCOPED_TRACE(bdf);
        ASSERT_GE(bytes.size(), 64u);
        unsigned vendor = bytes[0] | bytes[1] << 8, device = bytes[2] | bytes[3] << 8;
        ASSERT_EQ(pciFindPciDevice(device, vendor, seen[vendor << 16 | device]++), 1);
        EXPECT_EQ(wBusDevFun, bdf);
        for (unsigned r = 0; r < bytes.size(); ++r) {
            ASSERT_EQ(pciReadConfigByte(wBusDevFun, r), bytes[r]) << "byte " << r;
            if (r % 2 == 0) {
                ASSERT_EQ(pciReadConfigWord(wBusDevFun, r), unsigned(bytes[r] | bytes[r + 1] << 8));
            }
            if (r % 4 == 0) {
                ASSERT_EQ(pciReadConfigDword(wBusDevFun, r), std::uint32_t(bytes[r]) |
                                                                 std::uint32_t(bytes[r + 1]) << 8 |
                                                                 std::uint32_t(bytes[r + 2]) << 16 |
                                                                 std::uint32_t(bytes[r + 3]) << 24);
            }
        }
    }
    for (const auto& [key, n] : seen)
        EXPECT_EQ(pciFindPciDevice(key & 0xFFFF, key >> 16, n), 0);
    EXPECT_TRUE(notices.lines().empty()) << notices.all();
}

// This machine's own devices as `lspci -x` dumps them, with a fake board
// added at a free place: the board is found and every real device reads as
// the dump shows it.
TEST(LibpciOwnBus, OwnDumpWithAFakeBoard) {
    if (!testutil::haveLspci()) GTEST_SKIP() << "lspci is not installed";
    bool ok = false;
    std::string own = testutil::run("lspci -D -n -xxx 2>/dev/null", &ok);
    auto devs = lspciBytes(own);
    if (!ok || devs.empty()) GTEST_SKIP() << "this machine shows no PCI devices";
    unsigned board = makeBusDevFun(0, 0xF0, 0x1F, 0);
    ASSERT_EQ(devs.count(board), 0u);
    resetPciState();
    resetDiscoveryState();
    testutil::TempDir dir;
    pcibios::LibpciOptions o;
    o.dumpFile = dir.write("own.txt", boardDump(board, 0xD000, 9, 0xCC) + own);
    pcibios::LibpciBios bios(o);
    pcibios::setService(&bios);
    FakeKeys keys;
    pc::setKeyboard(&keys);
    struct Restore {
        ~Restore() {
            pcibios::setService(nullptr);
            pc::setKeyboard(nullptr);
        }
    } restore;
    testutil::Notices notices;
    ASSERT_EQ(pciPciBiosPresent(), 1) << bios.initError();
    EXPECT_EQ(nMaxPciBus, 0xF0);
    EXPECT_EQ(mainDISCR(1), 1);
    EXPECT_EQ(wPort, 0xD000u);
    EXPECT_EQ(nFoundIrq, 9);
    for (const auto& [bdf, bytes] : devs)
        for (unsigned r = 0; r < bytes.size(); ++r)
            ASSERT_EQ(pciReadConfigByte(bdf, r), bytes[r]) << bdf << " byte " << r;
}

// Unprivileged, configuration space beyond 64 bytes is refused by the
// kernel: all ones, and a plain word about it; writes fail without ending
// the program.
TEST(LibpciOwnBus, UnprivilegedReadsBeyond64AreToldNotSilent) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
    {
        pcibios::LibpciBios probe;
        if (probe.deviceCount() == 0) GTEST_SKIP() << "this machine shows no PCI devices";
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        testutil::Notices notices;
        pcibios::LibpciBios bios;
        pcibios::BiosInfo info;
        if (!bios.present(info)) _exit(11);
        unsigned bdf = 0;
        bios.findDevice(0, 0, 0, bdf);  // nothing; take the first device below
        std::string lspci = testutil::run("lspci -D -n -x 2>/dev/null");
        auto devs = lspciBytes(lspci);
        if (devs.empty()) _exit(12);
        bdf = devs.begin()->first;
        const auto& bytes = devs.begin()->second;
        if (bios.readByte(bdf, 0x3C) != bytes[0x3C]) code |= 1;
        if (bios.readDword(bdf, 0x40) != 0xFFFFFFFFu) code |= 2;
        if (!notices.any("can be read by root only")) code |= 4;
        bios.writeWord(bdf, 0x4E, 0);
        if (!notices.any("configuration writes need root")) code |= 8;
        bios.readDword(bdf, 0x44);
        if (notices.lines().size() != 2) code |= 16;  // each said once
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
