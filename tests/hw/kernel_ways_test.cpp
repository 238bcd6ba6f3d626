// The kernel's ways with the board's files, on plain-file trees: BAR0
// mapped from its page with the registers at the BAR's offset, the decode
// bits, a bound driver, uio_cif and its LINTi1, a board whose configuration
// names no interrupt line of the PC.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/hw/hw_machine.h"
#include "platform/pc/pc.h"
#include "tests/hw/hw_tree.h"

namespace {

using namespace hwtree;

using KernelWaysTest = TreeTest;

// BAR0 starts 0xC00 into its page (as the resource file says): the mapping
// is of the page, the registers at 0xC00 in it.  A plain file must hold the
// whole page, so the resource line gives BAR0 the page's length here.  With
// BAR1 there as well, INTCSR is read and written through the mapping only.
TEST_F(KernelWaysTest, Bar0IsMappedAtItsOffsetInThePageAndUsed) {
    const std::string d =
        device("0000:00:0d.0", kBoard, io(0xD000), 5, true, memory(0xFE000C00, 4096));
    const std::string mem = d + "/resource0";
    write(mem, std::string(4096, '\0'));
    setIntcsr(mem, 0x0043, 0xC4C);
    setIntcsr(mem, 0x5A5A, 0x04C);  // where a mapping at offset 0 would look
    const std::string local = bridge(d, 0x1234);
    {
        pc::installMachine(std::make_unique<hw::HwMachine>(root));
        auto& m = static_cast<hw::HwMachine&>(pc::machine());
        gTaken = 0;
        m.setvect(0x0D, takeInterrupt);
        m.inw(0xD000);
        EXPECT_EQ(intcsr(mem, 0xC4C), 0x0003);  // armed: the PCI enable off
        m.setMasks(0x98, 0xFF);
        setIntcsr(mem, 0x0007, 0xC4C);  // the board requests
        m.outw(0xD000, 1);
        m.delay(1);
        EXPECT_EQ(gTaken, 1);
        EXPECT_GE(m.counts().looks, 2u);
        setIntcsr(mem, 0x0003, 0xC4C);  // served: quiet again
        pc::resetPlatform();
    }
    EXPECT_EQ(intcsr(mem, 0xC4C) & ~0x0004, 0x0043);  // given back
    EXPECT_EQ(intcsr(mem, 0x04C), 0x5A5A);
    EXPECT_EQ(intcsr(local), 0x1234);  // BAR1 never reached
    EXPECT_FALSE(noticed("cannot be observed")) << all();
}

// The command register's decode bit of the window used: off, the program
// says which bit, not that the registers read all ones.
TEST_F(KernelWaysTest, ADecodeBitThatIsOffIsNamed) {
    struct Row {
        const char* name;
        int command;
        bool bar0File, bar1;
        const char* said;
    };
    const Row rows[] = {
        {"I/O off, BAR1 only", 0x02, false, true,
         "does not decode its I/O ports (command bit 0 is off)"},
        {"memory off, BAR0 only", 0x01, true, false,
         "does not decode its memory window, BAR0 (command bit 1 is off)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(root + "/devices");
        gNotices.clear();
        const std::string d = device("0000:00:0d.0", kBoard, io(0xD000), 5, true,
                                     memory(0xFE000000, 4096), r.command);
        if (r.bar0File) {
            write(d + "/resource0", std::string(4096, '\0'));
            setIntcsr(d + "/resource0", 0x0043);
        }
        if (r.bar1) bridge(d, 0x0043);
        hw::HwMachine m(root);
        m.setMasks(0x98, 0xFF);
        m.inw(0xD000);
        EXPECT_TRUE(noticed(std::string("cannot be observed: the board at 0000:00:0d.0 ") + r.said))
            << all();
        EXPECT_TRUE(noticed("echo 1 > /sys/bus/pci/devices/0000:00:0d.0/enable")) << all();
        EXPECT_FALSE(noticed("all ones")) << all();
    }
}

// A kernel driver bound to the board: refused, with its name and the
// command that unbinds it, before anything of the board is touched; only
// uio_cif with the UIO source is the program's own.
TEST_F(KernelWaysTest, ABoundDriverIsRefusedWithTheUnbindCommand) {
    struct Row {
        const char* driver;
        hw::IrqSource source;
        bool refused;
        const char* said;
    };
    const Row rows[] = {
        {"vfio-pci", hw::IrqSource::Auto, true, "the kernel driver vfio-pci; as root, unbind it"},
        {"vfio-pci", hw::IrqSource::Uio, true, "the kernel driver vfio-pci;"},
        {"hilscher", hw::IrqSource::Lint1, true,
         "the kernel driver hilscher (uio_cif), which --irq-source=lint1 does not use"},
        {"hilscher", hw::IrqSource::Auto, false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.driver) + " " + hw::irqSourceName(r.source));
        std::filesystem::remove_all(root + "/devices");
        std::filesystem::remove_all(root + "/drivers");
        gNotices.clear();
        const std::string d = device("0000:00:0d.0", kBoard, io(0xD000), 5);
        const std::string local = bridge(d, 0x0043);
        std::filesystem::create_directories(root + "/drivers/" + r.driver);
        std::filesystem::create_directory_symlink(std::string("../../drivers/") + r.driver,
                                                  d + "/driver");
        const std::string ports = read(d + "/resource2");
        hw::HwMachine m(root, r.source);
        std::string board, holder;
        EXPECT_EQ(m.takeBoard(0xD000, board, holder), !r.refused);
        m.outw(0xD000, 0xBEEF);
        if (r.refused) {
            EXPECT_EQ(board, "0000:00:0d.0");
            EXPECT_NE(holder.find(r.said), std::string::npos) << holder;
            EXPECT_NE(
                holder.find("echo 0000:00:0d.0 > " + root + "/drivers/" + r.driver + "/unbind"),
                std::string::npos)
                << holder;
            EXPECT_EQ(read(d + "/resource2"), ports);
            EXPECT_EQ(intcsr(local), 0x0043);
        } else {
            EXPECT_NE(read(d + "/resource2"), ports);
            // No uio device in this tree: said when the IRQ opens; bit 6
            // stays on for the module.
            m.setMasks(0x98, 0xFF);
            m.inw(0xD000);
            EXPECT_TRUE(noticed("cannot be observed: " + d + " has no uio device")) << all();
            EXPECT_EQ(intcsr(local) & 0x0041, 0x0041);
        }
    }
}

// uio_cif's handler answers LINTi1 only: a board on LINTi2 (its EEPROM
// enabled LINTi2 alone) is refused the UIO source, untouched.  UIO asked
// for without the module: the interrupt cannot be taken, and the bind
// commands are named.
TEST_F(KernelWaysTest, UioIsForLinti1BoardsBoundToTheModule) {
    const std::string d = device("0000:00:0d.0", kBoard, io(0xD000), 5);
    const std::string local = bridge(d, 0x0058);
    std::filesystem::create_directories(root + "/drivers/hilscher");
    std::filesystem::create_directory_symlink("../../drivers/hilscher", d + "/driver");
    for (hw::IrqSource s : {hw::IrqSource::Uio, hw::IrqSource::Auto}) {
        SCOPED_TRACE(hw::irqSourceName(s));
        hw::HwMachine m(root, s);
        std::string board, holder;
        EXPECT_FALSE(m.takeBoard(0xD000, board, holder));
        EXPECT_NE(holder.find("answers LINTi1 only, while this board interrupts on LINTi2"),
                  std::string::npos)
            << holder;
        EXPECT_NE(holder.find("/drivers/hilscher/unbind"), std::string::npos) << holder;
        EXPECT_EQ(intcsr(local), 0x0058);
    }
    std::filesystem::remove(d + "/driver");
    setIntcsr(local, 0x0043);
    gNotices.clear();
    {
        hw::HwMachine m(root, hw::IrqSource::Uio);
        m.setMasks(0x98, 0xFF);
        m.inw(0xD000);
        EXPECT_TRUE(
            noticed("cannot be observed: --irq-source=uio was given, but the board is "
                    "not bound to uio_cif (as root: modprobe uio_cif; echo \"10b5 9030 "
                    "4a2d 0101\" > " +
                    root + "/drivers/hilscher/new_id)"))
            << all();
        EXPECT_EQ(intcsr(local) & 0x0040, 0);  // no handler: the PCI enable off
    }
    EXPECT_EQ(intcsr(local), 0x0043);
}

// Configuration byte 0x3C naming no line of the PC (0, 255, above 15): the
// board is wired to a free line of the software controllers, or to the one
// the program names, and its interrupt comes in there.
TEST_F(KernelWaysTest, ABoardWithNoLineOfThePcGetsOne) {
    const std::string a = device("0000:00:0d.0", kBoard, io(0xD000), 255);
    const std::string b = device("0000:00:0e.0", kBoard, io(0xD100), 0);
    device("0000:00:0f.0", kBoard, io(0xD200), 5);
    device("0000:00:10.0", kBoard, io(0xD300), 200);
    const std::string local = bridge(a, 0x0043);
    pc::installMachine(std::make_unique<hw::HwMachine>(root));
    auto& m = static_cast<hw::HwMachine&>(pc::machine());
    EXPECT_EQ(pc::boardIrq(0xD000, 255), 11u);
    EXPECT_EQ(pc::boardIrq(0xD000, 255), 11u);  // the same, once chosen
    EXPECT_EQ(pc::boardIrq(0xD100, 0), 10u);
    EXPECT_EQ(pc::boardIrq(0xD200, 5), 5u);      // a line of its own stays
    EXPECT_EQ(pc::boardIrq(0xD200, 7), 7u);      // (hooking another finds nothing there)
    EXPECT_EQ(pc::boardIrq(0xD300, 7), 7u);      // the line the program names
    EXPECT_EQ(pc::boardIrq(0xE000, 255), 255u);  // no board there
    EXPECT_TRUE(
        noticed("names no interrupt line of the PC (configuration byte 0x3C is 255); its "
                "interrupt needs none here and comes to this program as IRQ 11"))
        << all();
    // Its interrupt arrives on IRQ 11 (vector 0x73).
    gTaken = 0;
    m.setvect(0x73, takeInterrupt);
    m.setMasks(0xB8, 0xF7);
    m.inw(0xD000);
    setIntcsr(local, 0x0007);
    m.outw(0xD000, 1);
    m.delay(1);
    EXPECT_EQ(gTaken, 1);
}

}  // namespace

namespace {

// A uio device whose read fails inside a wait (the driver unbound under
// the program) is dropped, said once, and the wait goes on by the clock
// alone: it is never slept on again.  The plain file answers its interrupt
// count once, then end of file; a plain file is always readable.
TEST_F(KernelWaysTest, AUioDeviceThatFailsInAWaitIsDroppedAndTheWaitEnds) {
    const std::string d = device("0000:00:0d.0", kBoard, io(0xD000), 5);
    const std::string local = bridge(d, 0x0043);
    std::filesystem::create_directories(root + "/drivers/hilscher");
    std::filesystem::create_directory_symlink("../../drivers/hilscher", d + "/driver");
    std::filesystem::create_directories(d + "/uio/uio0");
    std::filesystem::create_directories(root + "/dev");
    write(root + "/dev/uio0", std::string("\x01\x00\x00\x00", 4));
    // Installed: the handler's end of interrupt goes to this machine.
    pc::installMachine(std::make_unique<hw::HwMachine>(root, hw::IrqSource::Uio));
    auto& m = static_cast<hw::HwMachine&>(pc::machine());
    std::string board, holder;
    ASSERT_TRUE(m.takeBoard(0xD000, board, holder)) << holder;
    gTaken = 0;
    m.setvect(0x0D, takeInterrupt);
    m.setMasks(0x98, 0xFF);
    m.inw(0xD000);  // the IRQ opens: the one interrupt is taken
    EXPECT_EQ(gTaken, 1);
    m.delay(2);
    m.delay(1);
    EXPECT_EQ(gTaken, 1);
    EXPECT_TRUE(
        noticed("/dev/uio0 answered 0 bytes; the interrupt of the board at "
                "0000:00:0d.0 is no longer taken"))
        << all();
}

}  // namespace

namespace {

// Two boards on one PCI line: hooking the line for the board the program
// took leaves the other alone (its INTCSR as it was, not locked), so a
// second program can test it; alone on its line a board is taken at the
// hook as before.
TEST_F(KernelWaysTest, ABoardSharingTheLineIsLeftToWhoeverTestsIt) {
    const std::string a = device("0000:00:0d.0", kBoard, io(0xD000), 5);
    const std::string b = device("0000:00:0e.0", kBoard, io(0xD100), 5);
    const std::string c = device("0000:00:0f.0", kBoard, io(0xD200), 7);
    const std::string localA = bridge(a, 0x0043), localB = bridge(b, 0x0043),
                      localC = bridge(c, 0x0043);
    pc::installMachine(std::make_unique<hw::HwMachine>(root));
    auto& m = static_cast<hw::HwMachine&>(pc::machine());
    std::string board, holder;
    ASSERT_TRUE(m.takeBoard(0xD000, board, holder)) << holder;
    m.setMasks(0x18, 0xFF);  // IRQ 5 and 7 open
    m.inw(0xD000);
    m.delay(1);
    EXPECT_EQ(intcsr(localA), 0x0003);  // armed: watched at its bridge
    EXPECT_EQ(intcsr(localB), 0x0043);  // not touched
    EXPECT_EQ(intcsr(localC), 0x0003);  // alone on IRQ 7: taken at the hook
    hw::HwMachine second(root);
    EXPECT_TRUE(second.takeBoard(0xD100, board, holder)) << holder;
    EXPECT_FALSE(second.takeBoard(0xD000, board, holder));
}

}  // namespace
