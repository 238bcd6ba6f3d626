// The simulated PCI 9030's INTCSR: status bits from the board's input,
// INTA# only with the PCI interrupt enable, edge latches and their clear.
#include "platform/sim/local_9030.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One step: input level (or -1: leave it), an INTCSR write (or -1), then
// the expected status bits (2/5) and INTA#.
struct Step {
    int input;
    int write;
    std::uint16_t status;
    bool inta;
};

struct Case {
    const char* name;
    std::uint16_t start;
    int wired;
    std::vector<Step> steps;
};

const Case kCases[] = {
    {"level, PCI enable on",
     0x0043,
     1,
     {{1, -1, 0x04, true}, {0, -1, 0, false}, {1, -1, 0x04, true}}},
    {"PCI enable off: status only", 0x0003, 1, {{1, -1, 0x04, false}, {-1, 0x0043, 0x04, true}}},
    {"input disabled: status, no INTA#", 0x0042, 1, {{1, -1, 0x04, false}}},
    {"active low", 0x0041, 1, {{-1, -1, 0x04, true}, {1, -1, 0, false}}},
    {"edge: latched until cleared",
     0x0143,
     1,
     {{1, -1, 0x04, true}, {0, -1, 0x04, true}, {-1, 0x0543, 0, false}, {1, -1, 0x04, true}}},
    {"LINTi2 wired, LINTi1 at rest", 0x0058, 2, {{-1, -1, 0, false}, {1, -1, 0x20, true}}},
    {"software interrupt", 0x0042, 1, {{-1, 0x00C2, 0, true}, {-1, 0x0042, 0, false}}},
};

TEST(Local9030, IntcsrTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        sim::Local9030 l(c.start, c.wired);
        std::vector<bool> seen;
        l.onInta = [&](bool high) { seen.push_back(high); };
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.input >= 0) l.setInput(c.wired, s.input != 0);
            if (s.write >= 0) l.write(localcfg::kIntcsr, 2, std::uint32_t(s.write));
            EXPECT_EQ(l.intcsr() & 0x0024, s.status) << "step " << i;
            EXPECT_EQ(l.inta(), s.inta) << "step " << i;
            // Clear bits read as 0; status bits cannot be written.
            EXPECT_EQ(l.intcsr() & 0x0C00, 0);
        }
        for (std::size_t i = 1; i < seen.size(); ++i)
            EXPECT_NE(seen[i], seen[i - 1]) << "INTA# reported only when it changes";
    }
}

TEST(Local9030, ByteWritesReachIntcsrAndOtherRegistersKeepTheirs) {
    sim::Local9030 l(0x0043, 1);
    l.write(0x4C, 1, 0x03);  // low byte only: PCI enable off
    EXPECT_EQ(l.intcsr(), 0x0003);
    l.write(0x4C, 4, 0x12340043);  // a dword: INTCSR and PROT_AREA
    EXPECT_EQ(l.intcsr(), 0x0043);
    EXPECT_EQ(l.read(0x4E, 2), 0x1234u);
    EXPECT_EQ(l.read(0x00, 4), 0x0FFFFFF9u);  // LAS0: 8 bytes of I/O
}

}  // namespace
