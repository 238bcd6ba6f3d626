// The tree dkr7-sysfs serves, without FUSE: its layout, the kernel's rights,
// access sizes and refusals, and the models behind the files.
#include "tools/sysfs/tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pci/config_regs.h"
#include "platform/pci/local_regs.h"

namespace {

using namespace localcfg::intcsr;

constexpr const char* kDev = "/devices/0000:00:00.0";

sim::MachineConfig twoBoards() {
    sim::MachineConfig m;
    m.boards.resize(2);
    m.boards[1].base = 0;  // no port window
    m.boards[1].irq = 11;
    return m;
}

// A tree whose files are reached by path, as root unless told otherwise.
struct Served {
    explicit Served(const sim::MachineConfig& m) : t(m) {}
    sysfs::Entry at(const std::string& path) {
        sysfs::Entry e;
        EXPECT_TRUE(t.lookup(path, e)) << path;
        return e;
    }
    std::string all(const std::string& path, bool root = true) {
        std::string out(0x8000, '\0');
        long n = t.read(at(path), out.data(), out.size(), 0, root);
        EXPECT_GE(n, 0) << path;
        out.resize(std::size_t(std::max(n, 0L)));
        return out;
    }
    long put(const std::string& path, const std::string& text, off_t off = 0) {
        return t.write(at(path), text.data(), text.size(), off, true);
    }
    unsigned rd(const std::string& path, off_t off, std::size_t size = 2) {
        unsigned char b[4] = {0, 0, 0, 0};
        EXPECT_EQ(t.read(at(path), reinterpret_cast<char*>(b), size, off, true), long(size))
            << path;
        return unsigned(b[0] | b[1] << 8 | b[2] << 16 | unsigned(b[3]) << 24);
    }
    void wr(const std::string& path, off_t off, unsigned v, std::size_t size = 2) {
        char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        EXPECT_EQ(t.write(at(path), b, size, off, true), long(size)) << path;
    }
    unsigned intcsr() { return rd(std::string(kDev) + "/resource1", localcfg::kIntcsr); }
    // The board requests its interrupt: a rising edge on K line 0 with the
    // flag unmasked.
    void request() {
        std::string ports = std::string(kDev) + "/resource2";
        wr(ports, 0, 0);
        rd(ports, 6);
        wr(ports, 6, 0xFF00);
        wr(ports, 0, 1);
    }
    void clearRequest() { rd(std::string(kDev) + "/resource2", 6); }
    sysfs::Tree t;
};

struct TraceFile {
    TraceFile() {
        char name[] = "/tmp/dkr7-sysfs-trace-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        path = name;
    }
    ~TraceFile() { std::remove(path.c_str()); }
    std::vector<std::string> lines() const {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    std::string path;
};

TEST(SysfsTree, LayoutLikeTheKernels) {
    Served s(twoBoards());
    sysfs::Tree& t = s.t;
    std::vector<std::string> names;
    ASSERT_TRUE(t.list("/", names));
    EXPECT_EQ(names, (std::vector<std::string>{"devices", "drivers"}));
    ASSERT_TRUE(t.list("/devices", names));
    EXPECT_EQ(names, (std::vector<std::string>{"0000:00:00.0", "0000:00:01.0"}));
    ASSERT_TRUE(t.list(kDev, names));
    EXPECT_EQ(names,
              (std::vector<std::string>{"vendor", "device", "subsystem_vendor", "subsystem_device",
                                        "class", "irq", "resource", "config", "resource0",
                                        "resource1", "resource2", "enable", "vpd"}));
    ASSERT_TRUE(t.list("/devices/0000:00:01.0", names));
    EXPECT_EQ(std::count(names.begin(), names.end(), "resource2"), 0);  // BAR2 empty

    EXPECT_EQ(s.all(std::string(kDev) + "/vendor"), "0x10b5\n");
    EXPECT_EQ(s.all(std::string(kDev) + "/device"), "0x9030\n");
    EXPECT_EQ(s.all(std::string(kDev) + "/subsystem_vendor"), "0x4a2d\n");
    EXPECT_EQ(s.all(std::string(kDev) + "/subsystem_device"), "0x0101\n");
    EXPECT_EQ(s.all(std::string(kDev) + "/class"), "0x068000\n");
    std::string res = s.all(std::string(kDev) + "/resource");
    EXPECT_EQ(std::count(res.begin(), res.end(), '\n'), 13);
    // BAR0 inside its page, where the kernel's mapping puts it.
    EXPECT_EQ(res.substr(0, 57), "0x00000000fe000c00 0x00000000fe000c7f 0x0000000000040200\n");
    EXPECT_NE(res.find("0x0000000000000300 0x0000000000000307 0x0000000000040101\n"),
              std::string::npos);
    // The kernel's IRQ number is not configuration byte 0x3C.
    EXPECT_NE(s.all("/devices/0000:00:01.0/irq"), "11\n");
    EXPECT_EQ(std::uint8_t(s.all("/devices/0000:00:01.0/config")[0x3C]), 11);

    sysfs::Entry e;
    EXPECT_FALSE(t.lookup("/devices/0000:00:02.0", e));
    EXPECT_FALSE(t.lookup(std::string(kDev) + "/driver", e));  // none bound
    EXPECT_FALSE(t.lookup(std::string(kDev) + "/uio", e));
    EXPECT_FALSE(t.lookup("/dev", e));
    EXPECT_FALSE(t.lookup("/slots", e));
    // Modes and sizes as sysfs gives them: a BAR's file is as long as the BAR.
    const struct {
        const char* file;
        unsigned mode;
        std::size_t size;
    } files[] = {{"resource0", 0600, 128}, {"resource1", 0600, 128}, {"resource2", 0600, 8},
                 {"config", 0644, 256},    {"enable", 0600, 4096},   {"vpd", 0600, 0},
                 {"vendor", 0444, 4096}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        ASSERT_TRUE(t.lookup(std::string(kDev) + "/" + f.file, e));
        EXPECT_EQ(e.mode, f.mode);
        EXPECT_EQ(e.size, f.size);
    }
}

TEST(SysfsTree, RightsAndAccessSizes) {
    sim::MachineConfig m = twoBoards();
    Served s(m);
    sysfs::Entry cfg = s.at(std::string(kDev) + "/config"),
                 ports = s.at(std::string(kDev) + "/resource2"),
                 local = s.at(std::string(kDev) + "/resource1"),
                 memory = s.at(std::string(kDev) + "/resource0"),
                 enable = s.at(std::string(kDev) + "/enable"),
                 vendor = s.at(std::string(kDev) + "/vendor"),
                 vpd = s.at(std::string(kDev) + "/vpd");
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
        {"config, root, crossing the end: cut", &cfg, false, 8, 252, true, 4},
        {"config write, user", &cfg, true, 2, 0x4E, false, -EACCES},
        {"config write, root", &cfg, true, 2, 0x4E, true, 2},
        {"config write at the end", &cfg, true, 2, 256, true, -EFBIG},
        {"ports: 2 bytes", &ports, false, 2, 0, true, 2},
        {"ports: 3 bytes", &ports, false, 3, 0, true, -EINVAL},
        {"ports: crossing the end, cut to one byte", &ports, false, 2, 7, true, 1},
        {"ports: read at the end", &ports, false, 2, 8, true, 0},
        {"ports: write at the end", &ports, true, 2, 8, true, -EFBIG},
        {"local: INTCSR", &local, false, 2, 0x4C, true, 2},
        {"local: 8 bytes", &local, false, 8, 0, true, -EINVAL},
        {"local: crossing the end, cut to two bytes", &local, true, 4, 126, true, 2},
        {"memory BAR: no read", &memory, false, 2, 0x4C, true, -EIO},
        {"memory BAR: no write", &memory, true, 2, 0x4C, true, -EIO},
        {"memory BAR: past its end, nothing", &memory, false, 2, 128, true, 0},
        {"enable, user", &enable, true, 2, 0, false, -EACCES},
        {"enable: not a number", &enable, true, 2, 0, true, -EINVAL},
        {"vpd write off a double word", &vpd, true, 4, 2, true, -EINVAL},
        {"vpd write of 3 bytes", &vpd, true, 3, 0, true, -EINVAL},
        {"identity files are read only", &vendor, true, 2, 0, true, -EACCES},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::fill(buf, buf + sizeof buf, 'x');
        long n = r.write ? s.t.write(*r.e, buf, r.size, r.off, r.root)
                         : s.t.read(*r.e, buf, r.size, r.off, r.root);
        EXPECT_EQ(n, r.result);
    }
}

TEST(SysfsTree, TheModelsBehindTheFiles) {
    sim::MachineConfig m = twoBoards();
    m.boards[0].serial = "12345";
    Served s(m);
    const std::string cfg = std::string(kDev) + "/config", ports = std::string(kDev) + "/resource2",
                      local = std::string(kDev) + "/resource1";
    // The serial EEPROM through the VPD registers: address, poll, data.
    s.wr(cfg, 0x4E, 0xCC);
    unsigned flag = 0;
    for (int i = 0; i < 10 && !(flag & 0x8000); ++i)
        flag = s.rd(cfg, 0x4E);
    EXPECT_TRUE(flag & 0x8000);
    EXPECT_EQ(s.rd(cfg, 0x52), unsigned('1' | '2' << 8));  // bytes 0xCE, 0xCF

    // The board: identification, loopback, and its request at the bridge.
    EXPECT_EQ(s.rd(ports, 4), 0x40D0u);
    s.wr(ports, 0, 0xA5A5);
    EXPECT_EQ(s.rd(ports, 0), 0xA5A5u);
    s.wr(local, 0x4C, 0x0003);  // PCI interrupt enable off, LINTi1 on
    s.request();
    EXPECT_EQ(s.rd(local, 0x4C) & 0x0004, 0x0004u);
    EXPECT_EQ(s.rd(ports, 6), 0x0100u);  // the flags read: the request drops
    EXPECT_EQ(s.rd(local, 0x4C) & 0x0004, 0u);
    // A double word is two of the board's 16-bit cycles.
    EXPECT_EQ(s.rd(ports, 0, 4), 0x00000001u);  // K inputs, then T inputs
}

// The command register's decode bits gate the BARs of their space: a cycle
// nobody answers reads all ones and writes nothing.  The kernel's enable
// file counts enables and does not turn decoding off.
TEST(SysfsTree, DecodeBitsAndTheEnableCount) {
    Served s(twoBoards());
    const std::string cfg = std::string(kDev) + "/config", enable = std::string(kDev) + "/enable",
                      ports = std::string(kDev) + "/resource2",
                      local = std::string(kDev) + "/resource1";
    EXPECT_EQ(s.all(enable), "0\n");  // the firmware enabled it, no driver did
    EXPECT_EQ(s.put(enable, "0\n"), -EIO);
    const unsigned start = s.intcsr();

    const struct {
        const char* name;
        unsigned command;
        bool io;
    } rows[] = {{"I/O off, memory on", pcicfg::command::kMemory, false},
                {"both off", 0, false},
                {"I/O on, memory off", pcicfg::command::kIo, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        s.wr(cfg, pcicfg::kCommand, r.command);  // as setpci COMMAND=... does
        EXPECT_EQ(s.rd(ports, 4), r.io ? 0x40D0u : 0xFFFFu);
        EXPECT_EQ(s.rd(local, 0x4C, 1), r.io ? (start & 0xFF) : 0xFFu);
        s.wr(local, 0x4C, 0x0003);  // lost while I/O decoding is off
        if (r.io) {
            EXPECT_EQ(s.intcsr() & ~kStatus, 0x0003u);
            s.wr(local, 0x4C, start);
        }
    }
    s.wr(cfg, pcicfg::kCommand, 0);
    EXPECT_EQ(s.put(enable, "1\n"), 2);
    EXPECT_EQ(s.all(enable), "1\n");
    EXPECT_EQ(s.rd(cfg, pcicfg::kCommand) & pcicfg::command::kDecode, pcicfg::command::kDecode);
    EXPECT_EQ(s.rd(ports, 4), 0x40D0u);
    EXPECT_EQ(s.put(enable, "0x1"), 3);  // kstrtoul's numbers
    EXPECT_EQ(s.all(enable), "2\n");
    EXPECT_EQ(s.put(enable, "0"), 1);
    EXPECT_EQ(s.put(enable, "0"), 1);
    EXPECT_EQ(s.all(enable), "0\n");
    EXPECT_EQ(s.rd(ports, 4), 0x40D0u);  // disabling leaves the decoding
}

// BAR0 gets its own page at the board's offset; BAR1 and BAR2 never share a
// port, whatever the boards' bases; the configuration BARs and the resource
// file agree (lspci shows a region from both).
TEST(SysfsTree, BarsApartWhateverTheBase) {
    const struct {
        const char* name;
        std::vector<unsigned> bases;
        unsigned offset;
    } rows[] = {
        {"a base where the first BAR1 would be", {0x300, 0xE000, 0x320}, 0xC00},
        {"bases across the BAR1 blocks", {0xE000, 0xE080, 0xE0F8, 0xE100, 0x0}, 0},
        {"many boards", std::vector<unsigned>(70, 0), 0xF80},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        sim::MachineConfig m;
        for (std::size_t i = 0; i < r.bases.size(); ++i) {
            m.boards.emplace_back();
            m.boards.back().base = std::uint16_t(r.bases[i] ? r.bases[i] : 0x1000 + 8 * i);
            m.boards.back().bar0Offset = r.offset;
        }
        Served s(m);
        std::vector<std::pair<unsigned long long, unsigned long long>> io;
        for (std::size_t i = 0; i < m.boards.size(); ++i) {
            const std::string dev = "/devices/" + sysfs::Tree::deviceName(i);
            std::istringstream lines(s.all(dev + "/resource"));
            std::string cfg = s.all(dev + "/config");
            for (unsigned bar = 0; bar < 3; ++bar) {
                unsigned long long start = 0, end = 0, flags = 0;
                lines >> std::hex >> start >> end >> flags;
                auto reg = std::uint32_t(std::uint8_t(cfg[0x10 + 4 * bar])) |
                           std::uint32_t(std::uint8_t(cfg[0x11 + 4 * bar])) << 8 |
                           std::uint32_t(std::uint8_t(cfg[0x12 + 4 * bar])) << 16 |
                           std::uint32_t(std::uint8_t(cfg[0x13 + 4 * bar])) << 24;
                EXPECT_EQ(start, reg & (bar == 0 ? ~0xFu : ~0x3u)) << dev << " BAR" << bar;
                if (bar == 0) {
                    EXPECT_EQ(start & 0xFFF, r.offset) << dev;
                }
                if (bar > 0 && start) io.push_back({start, end});
            }
        }
        std::sort(io.begin(), io.end());
        for (std::size_t k = 1; k < io.size(); ++k)
            EXPECT_GT(io[k].first, io[k - 1].second)
                << std::hex << io[k - 1].first << " and " << io[k].first << " overlap";
        EXPECT_EQ(io.size(), 2 * m.boards.size());
    }
}

TEST(SysfsTree, LockdownRefusesWritesNotReads) {
    sim::MachineConfig m = twoBoards();
    m.lockdown = true;
    Served s(m);
    const std::string dev = kDev;
    for (const char* f : {"/config", "/resource1", "/resource2"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(s.t.write(s.at(dev + f), "\0\0", 2, 0x4C % 8, true), -EPERM);
        s.rd(dev + f, 4);  // reads go on
    }
    EXPECT_EQ(s.rd(dev + "/resource2", 4), 0x40D0u);
    EXPECT_EQ(s.all(dev + "/vpd").substr(0, 4), "\xB5\x10\x30\x90");
    EXPECT_EQ(s.put(dev + "/enable", "1\n"), 2);  // the enable file is not locked down
}

TEST(SysfsTree, ABoundDriverAndItsUnbinding) {
    sim::MachineConfig m = twoBoards();
    m.boards[0].driver = "vfio-pci";
    Served s(m);
    const std::string dev = kDev;
    sysfs::Entry e = s.at(dev + "/driver");
    EXPECT_EQ(e.kind, sysfs::Kind::Link);
    EXPECT_EQ(e.text, "../../drivers/vfio-pci");
    EXPECT_EQ(s.at("/drivers/vfio-pci/0000:00:00.0").text, "../../devices/0000:00:00.0");
    std::vector<std::string> names;
    ASSERT_TRUE(s.t.list("/drivers/vfio-pci", names));
    EXPECT_EQ(names, (std::vector<std::string>{"bind", "unbind", "0000:00:00.0"}));
    // The driver's probe enabled the device; the file is busy while it is bound.
    EXPECT_EQ(s.all(dev + "/enable"), "1\n");
    EXPECT_EQ(s.put(dev + "/enable", "1\n"), -EBUSY);

    std::vector<std::string> changed;
    s.t.onChange = [&](const std::string& p) { changed.push_back(p); };
    EXPECT_EQ(s.put("/drivers/vfio-pci/unbind", "0000:00:01.0\n"), -ENODEV);  // not its device
    EXPECT_EQ(s.t.write(s.at("/drivers/vfio-pci/unbind"), "0000:00:00.0\n", 13, 0, false), -EACCES);
    EXPECT_EQ(s.put("/drivers/vfio-pci/unbind", "0000:00:00.0\n"), 13);
    EXPECT_FALSE(s.t.lookup(dev + "/driver", e));
    EXPECT_FALSE(s.t.lookup("/drivers/vfio-pci/0000:00:00.0", e));
    EXPECT_NE(std::find(changed.begin(), changed.end(), dev + "/driver"), changed.end());
    EXPECT_EQ(s.all(dev + "/enable"), "0\n");
    EXPECT_EQ(s.put(dev + "/enable", "1\n"), 2);

    EXPECT_EQ(s.put("/drivers/vfio-pci/bind", "0000:00:00.0"), 12);
    EXPECT_EQ(s.at(dev + "/driver").text, "../../drivers/vfio-pci");
    EXPECT_EQ(s.put("/drivers/vfio-pci/bind", "0000:00:00.0"), -EBUSY);
    EXPECT_EQ(s.put("/drivers/vfio-pci/bind", "0000:00:07.0"), -ENODEV);
}

// uio = on: the board bound to uio_cif.  Its handler answers INTA# (LINTi1
// enabled and active): it clears LINTi1's enable and counts an event, which
// a read of dev/uio0 returns.
TEST(SysfsTree, TheUioDeviceWaitsForTheInterrupt) {
    TraceFile trace;
    sim::MachineConfig m = twoBoards();
    m.boards[0].uio = true;
    m.trace = trace.path;
    Served s(m);
    const std::string dev = kDev;
    EXPECT_EQ(s.at(dev + "/driver").text, "../../drivers/hilscher");
    std::vector<std::string> names;
    ASSERT_TRUE(s.t.list(dev + "/uio", names));
    EXPECT_EQ(names, std::vector<std::string>{"uio0"});
    EXPECT_EQ(s.all(dev + "/uio/uio0/name"), "CIF_???\n");
    EXPECT_EQ(s.all(dev + "/uio/uio0/maps/map0/addr"), "0x00000000fe000c00\n");
    EXPECT_EQ(s.all(dev + "/uio/uio0/maps/map0/offset"), "0xc00\n");
    ASSERT_TRUE(s.t.list("/dev", names));
    EXPECT_EQ(names, std::vector<std::string>{"uio0"});

    sysfs::Entry uio = s.at("/dev/uio0");
    std::uint64_t h = s.t.open(uio);
    ASSERT_NE(h, 0u);
    sysfs::Caller who;
    who.privileged = true;
    who.handle = h;
    char buf[4];
    EXPECT_EQ(s.t.read(uio, buf, 2, 0, who), -EINVAL);
    who.nonblocking = true;
    EXPECT_EQ(s.t.read(uio, buf, 4, 0, who), -EAGAIN);
    // A poll that finds nothing leaves its wake-up; a later one replaces
    // it, which frees it without waking its poller (the kernel would poll
    // again at once, for ever).
    std::atomic<int> woken{0}, freed{0};
    EXPECT_EQ(s.t.poll(h, [&](bool event) { event ? ++woken : ++freed; }), 0);
    EXPECT_EQ(s.t.poll(h, [&](bool event) { event ? ++woken : ++freed; }), 0);
    EXPECT_EQ(woken.load(), 0);
    EXPECT_EQ(freed.load(), 1);

    // The read waits in another thread while the ports go on here.
    who.nonblocking = false;
    std::atomic<long> got{1};
    std::int32_t count = 0;
    std::thread reader([&] {
        char b[4];
        got = s.t.read(uio, b, 4, 0, who);
        std::memcpy(&count, b, 4);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(got.load(), 1);  // still waiting
    EXPECT_EQ(s.rd(dev + "/resource2", 4), 0x40D0u);
    s.request();
    reader.join();
    EXPECT_EQ(got.load(), 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(s.intcsr() & (kLint1Enable | kPciEnable), kPciEnable);  // the handler's doing
    EXPECT_EQ(s.all(dev + "/uio/uio0/event"), "1\n");
    std::vector<std::string> lines = trace.lines();
    auto at = [&](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) - lines.begin();
    };
    // INTA# asserted, then dropped by the handler's write (LINTi1 still active,
    // its enable cleared), then the event.
    EXPECT_LT(at("inta 1"), at("inta 0"));
    EXPECT_LT(at("inta 0"), at("intcsr 0x0046"));
    EXPECT_LT(at("intcsr 0x0046"), at("uio0 event 1"));
    EXPECT_LT(at("uio0 event 1"), std::ptrdiff_t(lines.size()));

    // Served, enabled again: the next interrupt is the next event.
    s.clearRequest();
    s.wr(dev + "/resource1", localcfg::kIntcsr, 0x0043);
    EXPECT_EQ(s.t.poll(h, nullptr), 0);
    s.request();
    EXPECT_EQ(s.t.poll(h, nullptr), 1);
    EXPECT_EQ(s.t.read(uio, buf, 4, 0, who), 4);
    EXPECT_EQ(buf[0], 2);

    // A wait gives up when its caller is interrupted, and ends when the
    // device goes.
    std::atomic<bool> stop{false};
    who.interrupted = [&] { return stop.load(); };
    std::thread late([&] { got = s.t.read(uio, buf, 4, 0, who); });
    stop = true;
    late.join();
    EXPECT_EQ(got.load(), -EINTR);
    who.interrupted = nullptr;
    std::thread gone([&] { got = s.t.read(uio, buf, 4, 0, who); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(s.put("/drivers/hilscher/unbind", "0000:00:00.0\n"), 13);
    gone.join();
    EXPECT_EQ(got.load(), -EIO);
    sysfs::Entry e;
    EXPECT_FALSE(s.t.lookup("/dev/uio0", e));
    s.t.release(h);
}

// The handler looks at LINTi1 only: a board on LINTi2 asserts INTA# and
// nobody answers it.
TEST(SysfsTree, UioCifLeavesLinti2Unanswered) {
    TraceFile trace;
    sim::MachineConfig m = twoBoards();
    m.boards[0].uio = true;
    m.boards[0].lint = 2;
    m.trace = trace.path;
    Served s(m);
    std::uint64_t h = s.t.open(s.at("/dev/uio0"));
    s.request();
    s.rd(std::string(kDev) + "/resource2", 4);  // another access: traced once all the same
    EXPECT_EQ(s.t.poll(h, nullptr), 0);
    std::vector<std::string> lines = trace.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "inta 1"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "uio0 unhandled"), 1);
    EXPECT_EQ(s.intcsr() & kLint2Enable, kLint2Enable);
    s.t.release(h);
}

// The kernel's vpd file: the EEPROM read through the VPD registers, as long
// as the kernel's walk of the (absent) resource tags makes it.
TEST(SysfsTree, TheVpdFile) {
    sim::MachineConfig m = twoBoards();
    m.boards[0].serial = "12345";
    m.boards[1].vpdHang = true;
    Served s(m);
    const std::string vpd = std::string(kDev) + "/vpd";
    std::string all = s.all(vpd);
    // lspci reads the first tag: 0xB5 (the vendor's low byte) is a large
    // resource of length 0x3010; the kernel's walk goes past it.
    EXPECT_EQ(all.substr(0, 4), "\xB5\x10\x30\x90");
    EXPECT_GT(all.size(), 3u + 0x3010u);
    EXPECT_LE(all.size(), 0x8000u);
    EXPECT_EQ(all.substr(0xCE, 5), "12345");
    EXPECT_EQ(all.substr(0x100 + 0xCE, 5), "12345");  // past the EEPROM it repeats
    char b[2];
    EXPECT_EQ(s.t.read(s.at(vpd), b, 2, 1, true), 2);
    EXPECT_EQ(std::string(b, 2), "\x10\x30");
    // A write of the user area lands in the EEPROM.
    EXPECT_EQ(s.put(vpd, "ABCD", 0xA0), 4);
    EXPECT_EQ(s.all(vpd).substr(0xA0, 4), "ABCD");
    // An EEPROM that never answers: the kernel finds no size, the file reads empty.
    EXPECT_EQ(s.all("/devices/0000:00:01.0/vpd"), "");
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
