// The simulated bus written as a dump and decoded by lspci, a real peer.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/sim/pci_bus.h"
#include "test_util.h"

namespace {

// lspci -v output split into one block per device.
std::vector<std::string> blocks(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line, cur;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += line + "\n";
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

TEST(LspciPeer, DecodesTheSimulatedBus) {
    if (!testutil::haveLspci()) GTEST_SKIP() << "lspci is not installed";
    sim::MachineConfig m;
    m.boards.resize(3);
    m.boards[1].base = 0xE000;
    m.boards[1].irq = 11;
    m.boards[1].subsystem = 0x02024A2D;
    m.boards[2].base = 0;
    m.boards[2].irq = 255;
    sim::SimPciBus bus(m);
    testutil::TempDir dir;
    std::string file = dir.write("bus.txt", bus.dump());

    bool ok = false;
    auto out = blocks(testutil::run("lspci -F " + file + " -n -vv 2>/dev/null", &ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(out.size(), 3u);
    struct Want {
        const char* head;
        const char* subsystem;
        const char* irq;
        const char* io;  // nullptr: no board I/O region (BAR2) shown
    };
    const Want want[] = {
        {"00:00.0 0680: 10b5:9030 (rev 01)", "Subsystem: 4a2d:0101", "pin A routed to IRQ 5",
         "Region 2: I/O ports at 0300"},
        {"00:01.0 0680: 10b5:9030 (rev 01)", "Subsystem: 4a2d:0202", "pin A routed to IRQ 11",
         "Region 2: I/O ports at e000"},
        {"00:02.0 0680: 10b5:9030 (rev 01)", "Subsystem: 4a2d:0101", "pin A routed to IRQ 255",
         nullptr},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(out[i]);
        const std::string& b = out[i];
        EXPECT_EQ(b.rfind(want[i].head, 0), 0u);
        EXPECT_NE(b.find(want[i].subsystem), std::string::npos);
        EXPECT_NE(b.find(want[i].irq), std::string::npos);
        if (want[i].io)
            EXPECT_NE(b.find(want[i].io), std::string::npos);
        else
            EXPECT_EQ(b.find("Region 2: I/O ports"), std::string::npos);
        // The bridge's local registers as I/O (BAR1).
        EXPECT_NE(b.find("Region 1: I/O ports at e"), std::string::npos);
        EXPECT_NE(b.find("Status: Cap+"), std::string::npos);
        // The capability list as lspci walks it, ending with VPD at 0x4C.
        auto pm = b.find("Capabilities: [40] Power Management");
        auto hs = b.find("Capabilities: [48] CompactPCI hot-swap");
        auto vpd = b.find("Capabilities: [4c] Vital Product Data");
        ASSERT_NE(pm, std::string::npos);
        ASSERT_NE(hs, std::string::npos);
        ASSERT_NE(vpd, std::string::npos);
        EXPECT_LT(pm, hs);
        EXPECT_LT(hs, vpd);
    }
}

// The dump reads back byte for byte: lspci -F -xxx prints what we wrote.
TEST(LspciPeer, DumpRoundTrips) {
    if (!testutil::haveLspci()) GTEST_SKIP() << "lspci is not installed";
    sim::MachineConfig m;
    m.boards.resize(2);
    m.boards[1].base = 0x320;
    sim::SimPciBus bus(m);
    testutil::TempDir dir;
    std::string file = dir.write("bus.txt", bus.dump());
    bool ok = false;
    std::string again = testutil::run("lspci -F " + file + " -xxx -n 2>/dev/null", &ok);
    ASSERT_TRUE(ok);
    // lspci's header lines carry its own device text; compare the data lines.
    auto data = [](const std::string& t) {
        std::istringstream in(t);
        std::string line, out;
        while (std::getline(in, line))
            if (line.size() > 3 && line[2] == ':' && line[3] == ' ') out += line + "\n";
        return out;
    };
    EXPECT_EQ(data(again), data(bus.dump()));
    EXPECT_FALSE(data(again).empty());
}

}  // namespace
