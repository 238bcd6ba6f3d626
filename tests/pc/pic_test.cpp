// The 8259 pair as the machine models it: priority through the cascade,
// the EOI rules, masking, nesting, and the command-port protocol.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/machine.h"
#include "tests/pc/pc_fixture.h"

namespace {

// Every IRQ vector gets a recording routine; what it does besides logging
// (EOIs, nested requests) is up to the test.
std::vector<std::string> gLog;
std::function<void(int)> gBody;

template <int V>
void recorder() {
    char buf[8];
    std::snprintf(buf, sizeof buf, "+%02X", V);
    gLog.push_back(buf);
    if (gBody) gBody(V);
    std::snprintf(buf, sizeof buf, "-%02X", V);
    gLog.push_back(buf);
}

template <int Base, std::size_t... I>
void installRange(pc::Machine& m, std::index_sequence<I...>) {
    (m.setvect(Base + int(I), &recorder<Base + int(I)>), ...);
}

// The vectors the BIOS gives the IRQs (bases 0x08 and 0x70): what these
// tests check the machine against, so written out here.
int vectorOfIrq(unsigned irq) {
    return irq < 8 ? 0x08 + int(irq) : 0x70 + int(irq - 8);
}

void properEoi(int vector) {
    if (vector >= 0x70) pc::outportb(0xA0, 0x20);
    pc::outportb(0x20, 0x20);
}

class Pic : public VirtualPcTest {
  protected:
    void SetUp() override {
        VirtualPcTest::SetUp();
        m->setMasks(0x00, 0x00);
        installRange<0x08>(*m, std::make_index_sequence<8>());
        installRange<0x70>(*m, std::make_index_sequence<8>());
        gLog.clear();
        gBody = properEoi;
    }
    void TearDown() override {
        gBody = nullptr;
        VirtualPcTest::TearDown();
    }
    // Just the entries, in order.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (auto& s : gLog)
            if (s[0] == '+') out.push_back(s.substr(1));
        return out;
    }
    // A device raising its line; the next instruction boundary follows.
    void raise(unsigned irq) {
        m->raiseIrq(irq);
        m->poll();
    }
};

struct PriorityCase {
    const char* name;
    std::vector<unsigned> raised;  // while interrupts are off
    std::vector<std::string> order;
};

TEST_F(Pic, PendingRequestsAreServedInPriorityOrderThroughTheCascade) {
    const PriorityCase cases[] = {
        {"master levels", {5, 3, 7, 4}, {"0B", "0C", "0D", "0F"}},
        {"timer and keyboard first", {6, 1, 0}, {"08", "09", "0E"}},
        {"slave sits between 1 and 3", {3, 10, 1}, {"09", "72", "0B"}},
        {"slave levels among themselves", {15, 8, 12}, {"70", "74", "77"}},
        {"mixed", {7, 12, 0, 9, 4}, {"08", "71", "74", "0C", "0F"}},
        {"line 2 is wired to 9", {2}, {"71"}},
        {"no controller line", {16, 255}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gLog.clear();
        pc::disable();
        for (unsigned irq : c.raised)
            m->raiseIrq(irq);
        EXPECT_TRUE(gLog.empty()) << "taken while interrupts were off";
        pc::enable();
        EXPECT_EQ(entries(), c.order);
        EXPECT_EQ(m->master().isr, 0);
        EXPECT_EQ(m->slave().isr, 0);
        for (unsigned irq : c.raised)
            m->lowerIrq(irq);
    }
}

// What a handler leaves in service decides which later requests still get
// through.
struct EoiCase {
    const char* name;
    unsigned irq;
    bool eoiSlave, eoiMaster;
    std::vector<unsigned> probes;
    std::vector<std::string> delivered;  // besides the first interrupt
    std::uint8_t masterIsr, slaveIsr;    // left in service at the end
};

TEST_F(Pic, EndOfInterruptRows) {
    const EoiCase cases[] = {
        {"IRQ 5, no EOI: higher levels and the slave still work",
         5,
         false,
         false,
         {6, 5, 3, 10},
         {"0B", "72"},
         0x20,
         0x00},
        {"IRQ 1, no EOI: only IRQ 0", 1, false, false, {3, 10, 0}, {"08"}, 0x02, 0x00},
        {"IRQ 0, no EOI: nothing", 0, false, false, {1, 3, 10}, {}, 0x01, 0x00},
        {"IRQ 10, slave EOI only: master IR2 stays, only 0 and 1",
         10,
         true,
         false,
         {9, 3, 1},
         {"09"},
         0x04,
         0x00},
        {"IRQ 10, master EOI only: lower slave levels blocked",
         10,
         false,
         true,
         {11, 9, 3},
         {"71", "0B"},
         0x00,
         0x04},
        {"IRQ 10, both: everything works",
         10,
         true,
         true,
         {11, 9, 3},
         {"73", "71", "0B"},
         0x00,
         0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::resetPlatform();
        SetUp();
        int first = vectorOfIrq(c.irq);
        gBody = [&](int v) {
            if (v != first) return properEoi(v);
            if (c.eoiSlave) pc::outportb(0xA0, 0x20);
            if (c.eoiMaster) pc::outportb(0x20, 0x20);
        };
        raise(c.irq);
        ASSERT_EQ(gLog.size(), 2u);
        gLog.clear();
        for (unsigned p : c.probes)
            raise(p);
        EXPECT_EQ(entries(), c.delivered);
        EXPECT_EQ(m->master().isr, c.masterIsr);
        EXPECT_EQ(m->slave().isr, c.slaveIsr);
    }
}

TEST_F(Pic, OneEoiTooManyEndsTheInterruptedOuterLevel) {
    // IRQ 5's handler lets IRQ 3 in; IRQ 3's handler sends two EOIs and so
    // also ends level 5 while its handler still runs: IRQ 6 then gets in.
    gBody = [&](int v) {
        if (v == 0x0D) {
            m->raiseIrq(3);
            pc::enable();
            raise(6);
            pc::disable();
            pc::outportb(0x20, 0x20);
        } else if (v == 0x0B) {
            pc::outportb(0x20, 0x20);
            pc::outportb(0x20, 0x20);
        } else {
            properEoi(v);
        }
    };
    raise(5);
    EXPECT_EQ(gLog, (std::vector<std::string>{"+0D", "+0B", "-0B", "+0E", "-0E", "-0D"}));
}

TEST_F(Pic, NestingOnlyAfterEnableAndOnlyForHigherMasterLevels) {
    struct Case {
        const char* name;
        unsigned outer, inner;
        bool enableInside;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"higher level nests after enable", 5, 3, true, {"+0D", "+0B", "-0B", "-0D"}},
        {"higher level waits without enable", 5, 3, false, {"+0D", "-0D", "+0B", "-0B"}},
        {"lower level waits for the EOI", 3, 5, true, {"+0B", "-0B", "+0D", "-0D"}},
        {"slave levels never nest", 12, 9, true, {"+74", "-74", "+71", "-71"}},
        {"a master level above 2 nests in a slave one", 12, 1, true, {"+74", "+09", "-09", "-74"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::resetPlatform();
        SetUp();
        int outer = vectorOfIrq(c.outer);
        gBody = [&](int v) {
            if (v == outer) {
                m->raiseIrq(c.inner);
                if (c.enableInside) pc::enable();
            }
            pc::disable();  // cli; EOI; iret
            properEoi(v);
        };
        raise(c.outer);
        EXPECT_EQ(gLog, c.log);
    }
}

TEST_F(Pic, RequestLatchedWhileMaskedFiresOnUnmasking) {
    struct Case {
        const char* name;
        unsigned irq;
        unsigned maskPort;
        std::uint8_t maskBit;
        bool lowerBeforeUnmask;
        const char* vector;
    };
    const Case cases[] = {
        {"master", 5, 0x21, 0x20, false, "0D"},
        {"slave", 10, 0xA1, 0x04, false, "72"},
        {"master, line already low again (edge latched)", 4, 0x21, 0x10, true, "0C"},
        {"slave, line already low again", 14, 0xA1, 0x40, true, "76"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gLog.clear();
        pc::outportb(c.maskPort, c.maskBit);
        raise(c.irq);
        if (c.lowerBeforeUnmask) m->lowerIrq(c.irq);
        EXPECT_TRUE(gLog.empty());
        pc::outportb(c.maskPort, 0);
        EXPECT_EQ(entries(), std::vector<std::string>{c.vector});
        m->lowerIrq(c.irq);
    }
}

TEST_F(Pic, EdgeTriggeredLineThatStaysHighFiresOnce) {
    raise(5);
    raise(5);
    pc::outportb(0x20, 0x20);
    EXPECT_EQ(entries().size(), 1u);
    m->lowerIrq(5);
    raise(5);
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(Pic, SlaveRequestWithdrawnBeforeAcknowledgeIsSpuriousIrq15) {
    pc::disable();
    m->raiseIrq(10);
    pc::outportb(0xA1, 0x04);  // masked at the slave before the CPU takes it
    pc::enable();
    EXPECT_EQ(entries(), std::vector<std::string>{"77"});
    EXPECT_EQ(m->slave().isr, 0);
}

TEST_F(Pic, CommandPortReadsIrrOrIsrAsSelectedAndPolls) {
    gBody = [](int) {
        pc::outportb(0x20, 0x0B);
        EXPECT_EQ(pc::inportb(0x20), 0x20);  // ISR: level 5 in service
        pc::outportb(0x20, 0x0A);
        EXPECT_EQ(pc::inportb(0x20), 0x08);  // IRR: level 3 (masked) waits
        pc::outportb(0x20, 0x20);
    };
    pc::outportb(0x21, 0x08);
    raise(3);
    EXPECT_EQ(pc::inportb(0x20), 0x08);  // IRR is the default read
    raise(5);
    EXPECT_EQ(entries().size(), 1u);

    pc::disable();
    pc::outportb(0x21, 0x00);
    pc::outportb(0x20, 0x0C);            // poll
    EXPECT_EQ(pc::inportb(0x20), 0x83);  // level 3, now acknowledged
    EXPECT_EQ(m->master().isr, 0x08);
    pc::outportb(0x20, 0x63);  // specific EOI for level 3
    EXPECT_EQ(m->master().isr, 0x00);
    pc::enable();
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(Pic, InitialisationClearsTheMaskAndTakesNewVectorBases) {
    pc::outportb(0x21, 0xFF);
    m->raiseIrq(3);  // latched, masked
    pc::outportb(0x20, 0x11);
    EXPECT_EQ(m->master().imr, 0x00);
    EXPECT_EQ(m->master().irr, 0x00);  // edge latches cleared
    pc::outportb(0x21, 0x50);          // ICW2
    pc::outportb(0x21, 0x04);          // ICW3
    pc::outportb(0x21, 0x01);          // ICW4
    EXPECT_EQ(m->master().base, 0x50);
    pc::outportb(0x21, 0xFE);  // an ordinary mask write again
    EXPECT_EQ(pc::inportb(0x21), 0xFE);
    EXPECT_TRUE(gLog.empty());
}

}  // namespace
