// The tree dkr7-sysfs serves, without FUSE: its layout, the kernel's rights
// and access sizes, and the models behind the files.
#include "tools/sysfs/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

sim::MachineConfig twoBoards() {
    sim::MachineConfig m;
    m.boards.resize(2);
    m.boards[1].base = 0;  // no port window
    m.boards[1].irq = 11;
    return m;
}

std::string readAll(sysfs::Tree& t, const std::string& path, bool root = true) {
    sysfs::Entry e;
    EXPECT_TRUE(t.lookup(path, e)) << path;
    std::string out(4096, '\0');
    long n = t.read(e, out.data(), out.size(), 0, root);
    EXPECT_GE(n, 0) << path;
    out.resize(std::size_t(std::max(n, 0L)));
    return out;
}

TEST(SysfsTree, LayoutLikeTheKernels) {
    sysfs::Tree t(twoBoards());
    std::vector<std::string> names;
    ASSERT_TRUE(t.list("/devices", names));
    EXPECT_EQ(names, (std::vector<std::string>{"0000:00:00.0", "0000:00:01.0"}));
    ASSERT_TRUE(t.list("/devices/0000:00:00.0", names));
    EXPECT_EQ(names.size(), 12u);
    ASSERT_TRUE(t.list("/devices/0000:00:01.0", names));
    EXPECT_EQ(std::count(names.begin(), names.end(), "resource2"), 0);  // BAR2 empty

    EXPECT_EQ(readAll(t, "/devices/0000:00:00.0/vendor"), "0x10b5\n");
    EXPECT_EQ(readAll(t, "/devices/0000:00:00.0/device"), "0x9030\n");
    EXPECT_EQ(readAll(t, "/devices/0000:00:00.0/subsystem_vendor"), "0x4a2d\n");
    EXPECT_EQ(readAll(t, "/devices/0000:00:00.0/subsystem_device"), "0x0101\n");
    EXPECT_EQ(readAll(t, "/devices/0000:00:00.0/class"), "0x068000\n");
    std::string res = readAll(t, "/devices/0000:00:00.0/resource");
    EXPECT_EQ(std::count(res.begin(), res.end(), '\n'), 13);
    EXPECT_NE(res.find("0x0000000000000300 0x0000000000000307 0x0000000000040101\n"),
              std::string::npos);
    // The kernel's IRQ number is not configuration byte 0x3C.
    EXPECT_NE(readAll(t, "/devices/0000:00:01.0/irq"), "11\n");
    EXPECT_EQ(std::uint8_t(readAll(t, "/devices/0000:00:01.0/config")[0x3C]), 11);

    sysfs::Entry e;
    EXPECT_FALSE(t.lookup("/devices/0000:00:02.0", e));
    EXPECT_FALSE(t.lookup("/devices/0000:00:00.0/vpd", e));
    EXPECT_FALSE(t.lookup("/slots", e));
    ASSERT_TRUE(t.lookup("/devices/0000:00:00.0/resource2", e));
    EXPECT_EQ(e.mode, 0600u);
    ASSERT_TRUE(t.lookup("/devices/0000:00:00.0/config", e));
    EXPECT_EQ(e.mode, 0644u);
}

TEST(SysfsTree, RightsAndAccessSizes) {
    sysfs::Tree t(twoBoards());
    sysfs::Entry cfg, ports, local, enable, vendor;
    ASSERT_TRUE(t.lookup("/devices/0000:00:00.0/config", cfg));
    ASSERT_TRUE(t.lookup("/devices/0000:00:00.0/resource2", ports));
    ASSERT_TRUE(t.lookup("/devices/0000:00:00.0/resource1", local));
    ASSERT_TRUE(t.lookup("/devices/0000:00:00.0/enable", enable));
    ASSERT_TRUE(t.lookup("/devices/0000:00:00.0/vendor", vendor));
    char buf[256];
    struct Row {
        const char* name;
        sysfs::Entry* e;
        bool write;
        std::size_t size;
        off_t off;
        bool root;
        long result;
    };
    const Row rows[] = {
        {"config, user: the first 64 bytes only", &cfg, false, 256, 0, false, 64},
        {"config, user past 0x3F: nothing", &cfg, false, 4, 0x4C, false, 0},
        {"config, root", &cfg, false, 256, 0, true, 256},
        {"config write, user", &cfg, true, 2, 0x4E, false, -EACCES},
        {"config write, root", &cfg, true, 2, 0x4E, true, 2},
        {"ports: 2 bytes", &ports, false, 2, 0, true, 2},
        {"ports: 3 bytes", &ports, false, 3, 0, true, -EINVAL},
        {"ports: past the window", &ports, false, 2, 7, true, -EINVAL},
        {"local: INTCSR", &local, false, 2, 0x4C, true, 2},
        {"local: past 128", &local, true, 4, 126, true, -EINVAL},
        {"enable, user", &enable, true, 2, 0, false, -EACCES},
        {"identity files are read only", &vendor, true, 2, 0, true, -EACCES},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::fill(buf, buf + sizeof buf, '0');
        long n = r.write ? t.write(*r.e, buf, r.size, r.off, r.root)
                         : t.read(*r.e, buf, r.size, r.off, r.root);
        EXPECT_EQ(n, r.result);
    }
}

TEST(SysfsTree, TheModelsBehindTheFiles) {
    sim::MachineConfig m = twoBoards();
    m.boards[0].serial = "12345";
    sysfs::Tree t(m);
    sysfs::Entry cfg, ports, local, enable;
    ASSERT_TRUE(t.lookup("/devices/0000:00:00.0/config", cfg));
    ASSERT_TRUE(t.lookup("/devices/0000:00:00.0/resource2", ports));
    ASSERT_TRUE(t.lookup("/devices/0000:00:00.0/resource1", local));
    ASSERT_TRUE(t.lookup("/devices/0000:00:00.0/enable", enable));
    auto rd16 = [&](sysfs::Entry& e, off_t off) {
        unsigned char b[2] = {0, 0};
        EXPECT_EQ(t.read(e, reinterpret_cast<char*>(b), 2, off, true), 2);
        return unsigned(b[0] | b[1] << 8);
    };
    auto wr16 = [&](sysfs::Entry& e, off_t off, unsigned v) {
        char b[2] = {char(v), char(v >> 8)};
        EXPECT_EQ(t.write(e, b, 2, off, true), 2);
    };
    // The serial EEPROM through the VPD registers: address, poll, data.
    wr16(cfg, 0x4E, 0xCC);
    unsigned flag = 0;
    for (int i = 0; i < 10 && !(flag & 0x8000); ++i)
        flag = rd16(cfg, 0x4E);
    EXPECT_TRUE(flag & 0x8000);
    EXPECT_EQ(rd16(cfg, 0x52), unsigned('1' | '2' << 8));  // bytes 0xCE, 0xCF

    // The board: identification, loopback, and its request at the bridge.
    EXPECT_EQ(rd16(ports, 4), 0x40D0u);
    wr16(ports, 0, 0xA5A5);
    EXPECT_EQ(rd16(ports, 0), 0xA5A5u);
    wr16(local, 0x4C, 0x0003);  // PCI interrupt enable off, LINTi1 on
    wr16(ports, 0, 0);
    rd16(ports, 6);          // the flags of the edges so far, dropped
    wr16(ports, 6, 0xFF00);  // K lines 0..7 raise the interrupt
    wr16(ports, 0, 0x0001);  // a rising edge on K line 0
    EXPECT_EQ(rd16(local, 0x4C) & 0x0004, 0x0004u);
    EXPECT_EQ(rd16(ports, 6), 0x0100u);  // the flags read: the request drops
    EXPECT_EQ(rd16(local, 0x4C) & 0x0004, 0u);

    // enable: I/O decoding off, and the board no longer answers.
    EXPECT_EQ(t.write(enable, "0\n", 2, 0, true), 2);
    EXPECT_EQ(std::uint8_t(readAll(t, "/devices/0000:00:00.0/config")[4]) & 1, 0);
    EXPECT_EQ(rd16(ports, 4), 0xFFFFu);
    EXPECT_EQ(t.write(enable, "1\n", 2, 0, true), 2);
    EXPECT_EQ(rd16(ports, 4), 0x40D0u);
}

TEST(SysfsTree, NoPciBiosMeansNoDevices) {
    sim::MachineConfig m = twoBoards();
    m.pcibios = false;
    sysfs::Tree t(m);
    std::vector<std::string> names{"x"};
    ASSERT_TRUE(t.list("/devices", names));
    EXPECT_TRUE(names.empty());
}

}  // namespace
