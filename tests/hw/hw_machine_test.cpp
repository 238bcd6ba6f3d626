// The real-hardware machine against a fake sysfs tree.
#include "platform/hw/hw_machine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hw/restore_note.h"
#include "platform/pc/pc.h"
#include "platform/pci/notice.h"
#include "tests/hw/hw_tree.h"

namespace {

using namespace hwtree;
using HwMachineTest = TreeTest;

TEST_F(HwMachineTest, ForwardsAccessesInsideTheBoardWindowOnly) {
    std::string board = device("0000:00:0d.0", kBoard, io(0xD000), 11);
    device("0000:00:0e.0", kOtherModel, io(0xD100), 10);
    device("0000:00:0f.0", kOther, io(0xD200), 10);
    device("0000:00:10.0", kBoard, "0x00000000fe000000 0x00000000fe00007f 0x0000000000040200", 9);
    device("0000:00:11.0", kBoard, io(0xD004), 9);  // overlaps the first board
    hw::HwMachine m(root);
    ASSERT_EQ(m.boardCount(), 1u) << all();
    EXPECT_EQ(m.board(0).name, "0000:00:0d.0");
    EXPECT_EQ(m.board(0).base, 0xD000u);
    EXPECT_EQ(m.board(0).irqLine, 11u);
    EXPECT_TRUE(noticed("0000:00:10.0 has no I/O window")) << all();
    EXPECT_TRUE(noticed("of the board at 0000:00:11.0 overlap")) << all();

    EXPECT_EQ(m.inw(0xD002), 0x0403);
    EXPECT_EQ(m.inb(0xD007), 0x08);
    m.outw(0xD004, 0xBEEF);
    m.outb(0xD000, 0x55);
    EXPECT_EQ(read(board + "/resource2"), std::string("\x55\x02\x03\x04\xEF\xBE\x07\x08", 8));

    // Outside the window nothing real is reached.
    EXPECT_EQ(m.inw(0xD008), 0xFFFF);
    EXPECT_EQ(m.inw(0xD100), 0xFFFF);
    m.outw(0xCFFE, 0x1234);
    m.outw(0xD008, 0x1234);
    EXPECT_EQ(read(board + "/resource2").size(), 8u);
    // The interrupt controllers stay the software model.
    m.outb(0x21, 0x12);
    EXPECT_EQ(m.master().imr, 0x12);
}

TEST_F(HwMachineTest, SaysWhenPortsCannotBeReached) {
    device("0000:00:0d.0", kBoard, io(0xD000), 5, false);  // no port file
    hw::HwMachine m(root);
    ASSERT_EQ(m.boardCount(), 1u);
    EXPECT_TRUE(gNotices.empty()) << all();  // nothing said before the board is used
    EXPECT_EQ(m.inw(0xD000), 0xFFFF);
    m.outw(0xD002, 1);
    EXPECT_EQ(m.inw(0xD004), 0xFFFF);
    ASSERT_EQ(gNotices.size(), 1u) << all();
    EXPECT_TRUE(noticed("cannot open " + root + "/devices/0000:00:0d.0/resource2")) << all();
}

// A bridge out of reach: its PCI interrupt enable may be on, so the
// program says at the board's first use that it never sets the board's
// interrupt mask; that the interrupt cannot be observed it says once the
// board's IRQ is open.
TEST_F(HwMachineTest, SaysOnceTheIrqIsOpenWhenItsInterruptCannotBeObserved) {
    struct Row {
        unsigned line;
        std::uint8_t master, slave;
        bool told;
    };
    const Row rows[] = {
        {5, 0xB8, 0xFF, false},  // masked
        {5, 0x98, 0xFF, true},
        {11, 0xB8, 0xF7, true},   // slave IR3 and the cascade open
        {11, 0xBC, 0xF7, false},  // cascade closed
        {11, 0xB8, 0xFF, false},
        {0, 0x00, 0x00, false},  // line 0 or above 15: reaches no controller
        {255, 0x00, 0x00, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        std::filesystem::remove_all(root + "/devices");
        gNotices.clear();
        device("0000:00:0d.0", kBoard, io(0xD000), r.line);
        hw::HwMachine m(root);
        m.setMasks(r.master, r.slave);
        m.inw(0xD000);
        m.inw(0xD002);
        EXPECT_EQ(noticed("cannot be observed"), r.told) << all();
        EXPECT_TRUE(noticed("cannot be turned off: cannot open")) << all();
        EXPECT_TRUE(noticed("/devices/0000:00:0d.0/resource1: No such file")) << all();
        EXPECT_TRUE(noticed("never sets the board's interrupt mask")) << all();
        EXPECT_LE(gNotices.size(), 2u);
    }
}

std::string comm() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// One program per board: the second is refused before it touches it, and
// learns who holds it.  Two trees are two boards.
TEST_F(HwMachineTest, ABoardIsOneProgramsAndTwoTreesAreTwoBoards) {
    std::string d = device("0000:00:0d.0", kBoard, io(0xD000), 5);
    std::string board, holder;
    auto first = std::make_unique<hw::HwMachine>(root);
    ASSERT_TRUE(first->takeBoard(0xD000, board, holder));
    first->outw(0xD000, 0x1234);
    const std::string ports = read(d + "/resource2");

    hw::HwMachine second(root);
    EXPECT_FALSE(second.takeBoard(0xD000, board, holder));
    EXPECT_EQ(board, "0000:00:0d.0");
    EXPECT_EQ(holder, comm() + " (pid " + std::to_string(getpid()) + ")");
    second.outw(0xD002, 0xBEEF);
    EXPECT_EQ(second.inw(0xD000), 0xFFFF);
    EXPECT_EQ(read(d + "/resource2"), ports);
    EXPECT_TRUE(noticed("the board at 0000:00:0d.0 is in use by " + holder)) << all();
    EXPECT_TRUE(second.takeBoard(0xC000, board, holder));  // no board there: nobody's

    // The same board in another tree is another board.
    const std::string otherRoot = root + "/other";
    std::filesystem::create_directories(otherRoot);
    std::filesystem::copy(root + "/devices", otherRoot + "/devices",
                          std::filesystem::copy_options::recursive);
    hw::HwMachine elsewhere(otherRoot);
    EXPECT_TRUE(elsewhere.takeBoard(0xD000, board, holder));

    first.reset();  // given back: the next program gets it
    hw::HwMachine third(root);
    EXPECT_TRUE(third.takeBoard(0xD000, board, holder));
}

// Only the kernel's kind of file is driven: anything else in a tree is
// refused with what it is, before any access, and never waited on.
TEST_F(HwMachineTest, OnlyTheKernelsKindOfPortFileIsDriven) {
    const std::string target = root + "/elsewhere";
    struct Row {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string reason;
    };
    const Row rows[] = {
        {"a link out of the device's folder",
         [&](const std::string& f) { (void)!symlink(target.c_str(), f.c_str()); },
         "resource2 is a symbolic link to " + target + ", not the kernel's file"},
        {"a FIFO", [](const std::string& f) { mkfifo(f.c_str(), 0600); },
         "resource2 is a FIFO, not the kernel's file"},
        {"a directory", [](const std::string& f) { mkdir(f.c_str(), 0700); },
         "resource2 is a directory, not the kernel's file"},
        {"an empty file", [&](const std::string& f) { write(f, ""); },
         "resource2 is empty (0 bytes) where the device's region has 8"},
        {"larger than the BAR", [&](const std::string& f) { write(f, std::string(4096, 'x')); },
         "resource2 has 4096 bytes where the device's region has 8"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(root + "/devices");
        gNotices.clear();
        write(target, "12345678");
        std::string d = device("0000:00:0d.0", kBoard, io(0xD000), 5, false);
        r.make(d + "/resource2");
        {
            hw::HwMachine m(root);
            std::string board, holder;
            EXPECT_TRUE(m.takeBoard(0xD000, board, holder));  // refused, not in use
            m.outw(0xD000, 0xBEEF);
            EXPECT_EQ(m.inw(0xD002), 0xFFFF);
        }
        EXPECT_TRUE(noticed(r.reason)) << all();
        EXPECT_FALSE(noticed("ioctl")) << all();
        EXPECT_EQ(read(target), "12345678");
    }
}

TEST_F(HwMachineTest, AConfigOrBridgeFileThatIsNotTheKernelsIsRefused) {
    std::string d = device("0000:00:0d.0", kBoard, io(0xD000), 5);
    std::filesystem::remove(d + "/config");
    mkfifo((d + "/config").c_str(), 0600);
    {
        hw::HwMachine m(root);
        EXPECT_EQ(m.boardCount(), 0u);
        EXPECT_TRUE(noticed(d + "/config is a FIFO, not the kernel's file; the board at "
                                "0000:00:0d.0 is left out"))
            << all();
    }
    std::filesystem::remove_all(root + "/devices");
    d = device("0000:00:0d.0", kBoard, io(0xD000), 5);
    mkfifo((d + "/resource1").c_str(), 0600);
    gNotices.clear();
    hw::HwMachine m(root);
    m.setMasks(0x98, 0xFF);
    m.inw(0xD000);
    EXPECT_TRUE(noticed("cannot be observed: " + d + "/resource1 is a FIFO")) << all();
}

TEST_F(HwMachineTest, MissingTreeAndNoBoardsReachNothing) {
    hw::HwMachine none(root + "/absent");
    EXPECT_EQ(none.boardCount(), 0u);
    device("0000:00:0d.0", kBoard, io(0xD000), 5);
    hw::HwMachine dump(hw::HwMachine::NoBoards{});
    EXPECT_EQ(dump.boardCount(), 0u);
    EXPECT_EQ(dump.inw(0xD000), 0xFFFF);
    EXPECT_TRUE(gNotices.empty()) << all();
}

using HwInterruptTest = TreeTest;

// The bridge's INTCSR is a plain file here: the test sets the status bit
// itself and looks at what the machine wrote.
TEST_F(HwInterruptTest, StatusAtTheBridgeRaisesTheLineAndTheStartValueComesBack) {
    std::string d = device("0000:00:0d.0", kBoard, io(0xD000), 5);
    std::string local = d + "/resource1";
    std::string regs(128, '\0');
    write(local, regs);
    setIntcsr(local, 0x0043);
    pc::installMachine(std::make_unique<hw::HwMachine>(root));
    auto& m = static_cast<hw::HwMachine&>(pc::machine());
    gTaken = 0;
    m.setvect(0x0D, takeInterrupt);

    // Masked: the bridge is armed at the board's first use, nothing watched.
    m.inw(0xD000);
    EXPECT_EQ(intcsr(local), 0x0003);  // PCI interrupt enable off, LINTi1 on
    setIntcsr(local, 0x0007);
    m.inw(0xD000);
    EXPECT_EQ(gTaken, 0);

    // Open: looked at as soon as it opens; a status that stays set is one
    // request.
    m.setMasks(0x98, 0xFF);
    m.inw(0xD000);
    EXPECT_EQ(gTaken, 1);
    m.inw(0xD002);
    m.delay(1);
    EXPECT_EQ(gTaken, 1);
    // It drops and comes back: seen at the end of a wait, and at a key poll
    // after a write to the board.
    setIntcsr(local, 0x0003);
    m.delay(1);
    setIntcsr(local, 0x0007);
    m.outw(0xD000, 0);
    pc::kbhit();
    EXPECT_EQ(gTaken, 2);

    // The machine goes while the board still requests (a plain file does
    // not follow the mask the end writes): bit 6 stays off, said and noted.
    write(d + "/resource2", std::string(8, '\x55'));
    pc::resetPlatform();
    EXPECT_EQ(read(d + "/resource2").substr(6), std::string(2, '\0'));  // the mask cleared
    EXPECT_EQ(intcsr(local), 0x0003);
    EXPECT_TRUE(
        noticed("is left at 0x0003, its PCI interrupt enable off: the board still "
                "requests"))
        << all();

    // The next program says so at once, and the first that uses the board
    // (quiet now) gives the bit back at its end.
    gNotices.clear();
    setIntcsr(local, 0x0003);
    {
        hw::HwMachine next(root);
        EXPECT_TRUE(
            noticed("was left with its PCI interrupt enable off (INTCSR 0x0003 where it "
                    "was 0x0043) when hw_tests (pid " +
                    std::to_string(getpid()) + ")"))
            << all();
        next.inw(0xD000);
        EXPECT_TRUE(noticed("this program gives it back (0x0043)")) << all();
    }
    EXPECT_EQ(intcsr(local), 0x0043);
    gNotices.clear();
    hw::HwMachine after(root);
    EXPECT_TRUE(gNotices.empty()) << all();  // the note went with the bit
}

TEST_F(HwInterruptTest, NoneLeavesTheInterruptUnobservedButThePciEnableOff) {
    std::string d = device("0000:00:0d.0", kBoard, io(0xD000), 5);
    std::string local = d + "/resource1";
    write(local, std::string(128, '\0'));
    setIntcsr(local, 0x0047);  // the board requests from the start
    {
        hw::HwMachine m(root, hw::IrqSource::None);
        gTaken = 0;
        m.setvect(0x0D, takeInterrupt);
        m.setMasks(0x98, 0xFF);
        m.inw(0xD000);
        m.delay(2);
        EXPECT_EQ(gTaken, 0);
        EXPECT_EQ(intcsr(local) & 0x0040, 0);
        EXPECT_TRUE(noticed("cannot be observed: --irq-source=none")) << all();
    }
    EXPECT_EQ(intcsr(local), 0x0043);
}

}  // namespace
