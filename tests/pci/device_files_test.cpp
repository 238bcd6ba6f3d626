// A device's files taken only when they are the kernel's kind of file; the
// holder of a device's lock; libpci never handed a config file that could
// hang it, and two programs' VPD reads kept apart.
#include "platform/pci/device_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "board/discr.h"
#include "board/pci.h"
#include "pci_fixture.h"
#include "platform/pci/libpci_bios.h"
#include "platform/sim/pci_bus.h"
#include "test_util.h"

namespace {

TEST(DeviceFiles, OnlyRegularFilesOfTheExpectedSize) {
    testutil::TempDir dir;
    const std::string target = dir.write("target", "12345678");
    const std::string f = dir.path + "/f";
    struct Row {
        const char* name;
        std::function<void()> make;
        long long size;
        const char* refusal;  // "" when it is taken
    };
    const Row rows[] = {
        {"regular, the size asked", [&] { dir.write("f", "abcdefgh"); }, 8, ""},
        {"regular, any size", [&] { dir.write("f", ""); }, pcibios::kAnySize, ""},
        {"a link", [&] { (void)!symlink(target.c_str(), f.c_str()); }, 8, "is a symbolic link to "},
        {"a FIFO", [&] { mkfifo(f.c_str(), 0600); }, 8, "is a FIFO, not the kernel's file"},
        {"a directory", [&] { mkdir(f.c_str(), 0700); }, pcibios::kAnySize,
         "is a directory, not the kernel's file"},
        {"a device node (as root)",
         [&] {
             if (mknod(f.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) mkfifo(f.c_str(), 0600);
         },
         pcibios::kAnySize, ", not the kernel's file"},
        {"empty", [&] { dir.write("f", ""); }, pcibios::kNonEmpty, "is empty (0 bytes)"},
        {"empty, a size asked", [&] { dir.write("f", ""); }, 8,
         "is empty (0 bytes) where the device's region has 8"},
        {"another size", [&] { dir.write("f", "abc"); }, 8,
         "has 3 bytes where the device's region has 8"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(f);
        r.make();
        std::string refusal;
        const auto started = std::chrono::steady_clock::now();
        int fd = pcibios::openDeviceFile(f, O_RDWR, r.size, refusal);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        if (*r.refusal) {
            EXPECT_LT(fd, 0);
            EXPECT_NE(refusal.find(r.refusal), std::string::npos) << refusal;
        } else {
            EXPECT_GE(fd, 0) << refusal;
            EXPECT_TRUE(refusal.empty());
            // Handed over blocking again, closed across exec.
            EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
            close(fd);
        }
    }
    EXPECT_EQ(testutil::readFile(target), "12345678");
    // A file that is missing is no refusal: errno says why.
    std::string refusal;
    EXPECT_LT(pcibios::openDeviceFile(dir.path + "/absent", O_RDONLY, 8, refusal), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(refusal.empty());
}

TEST(DeviceFiles, TheHolderOfALockIsNamed) {
    testutil::TempDir dir;
    const std::string f = dir.write("config", "x");
    int mine = open(f.c_str(), O_RDONLY);
    int other = open(f.c_str(), O_RDONLY);
    ASSERT_EQ(flock(mine, LOCK_EX | LOCK_NB), 0);
    ASSERT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    const pcibios::LockHolder h = pcibios::lockHolder(other);
    EXPECT_EQ(h.pid, getpid());
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(h.name, name);
    EXPECT_EQ(pcibios::describe(h), name + " (pid " + std::to_string(getpid()) + ")");
    EXPECT_EQ(pcibios::describe({4242, ""}), "a process that has ended (pid 4242)");
    EXPECT_EQ(pcibios::describe({}), "another process");
    close(mine);
    close(other);
}

// A sysfs-like tree with one board whose config file the test can spoil.
class LibpciTree : public LibpciTest {
  protected:
    std::string add(const std::string& name) {
        sim::MachineConfig m;
        m.boards.emplace_back();
        m.boards[0].base = 0xD000;
        m.boards[0].irq = 11;
        sim::SimPciBus bus(m);
        const auto& config = bus.function(0).config();
        const std::string d = dir.path + "/devices/" + name;
        std::filesystem::create_directories(d);
        dir.write("devices/" + name + "/config",
                  std::string(reinterpret_cast<const char*>(config.data()), config.size()));
        dir.write("devices/" + name + "/vendor", "0x10b5\n");
        dir.write("devices/" + name + "/device", "0x9030\n");
        return d;
    }
    pcibios::LibpciBios& open() {
        pcibios::LibpciOptions o;
        o.sysfsPath = dir.path;
        return openLibpci(o);
    }
};

TEST_F(LibpciTree, AConfigFileThatIsNotTheKernelsIsNeverHandedToLibpci) {
    const std::string d = add("0000:00:0d.0");
    const std::string target = dir.write("elsewhere", std::string(256, 'z'));
    for (const char* kind : {"fifo", "link", "empty"}) {
        SCOPED_TRACE(kind);
        const std::string config = d + "/config";
        std::filesystem::remove(config);
        if (std::string(kind) == "fifo") mkfifo(config.c_str(), 0600);
        if (std::string(kind) == "link") (void)!symlink(target.c_str(), config.c_str());
        if (std::string(kind) == "empty") dir.write("devices/0000:00:0d.0/config", "");
        notices.lines().clear();
        resetPciState();
        resetDiscoveryState();
        open();
        ASSERT_EQ(pciPciBiosPresent(), 1) << bios->initError();
        EXPECT_EQ(mainDISCR(1), 0);  // its subsystem reads as all ones: not the maker's
        EXPECT_TRUE(notices.any("pci: " + config + " is ")) << notices.all();
        EXPECT_TRUE(notices.any("the configuration space of that device is not read"))
            << notices.all();
    }
    EXPECT_EQ(testutil::readFile(target), std::string(256, 'z'));
}

TEST_F(LibpciTree, AFifoAmongTheFilesLibpciListsRefusesTheTree) {
    const std::string d = add("0000:00:0d.0");
    std::filesystem::remove(d + "/vendor");
    mkfifo((d + "/vendor").c_str(), 0600);
    open();
    EXPECT_EQ(pciPciBiosPresent(), 0);
    EXPECT_NE(bios->initError().find(d + "/vendor is a FIFO"), std::string::npos)
        << bios->initError();
}

// While another program holds the board's VPD lock, an EEPROM read waits
// a little, then gives up: all ones, said with who holds it, nothing written.
TEST_F(LibpciTree, AnEepromReadWaitsForAnotherProgramsVpdRead) {
    const std::string d = add("0000:00:0d.0");
    const std::string before = testutil::readFile(d + "/config");
    int other = ::open((d + "/config").c_str(), O_RDONLY);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    open();
    ASSERT_EQ(pciPciBiosPresent(), 1);
    ASSERT_EQ(mainDISCR(1), 1);
    EXPECT_EQ(std::string(SN, 5), std::string(5, '\xFF'));
    EXPECT_TRUE(notices.any("pci: the serial EEPROM of 0000:00:0d.0 is being read by "))
        << notices.all();
    EXPECT_TRUE(notices.any("(pid " + std::to_string(getpid()) + ")")) << notices.all();
    EXPECT_EQ(testutil::readFile(d + "/config"), before);
    close(other);
    // Free again: the next program reads (a plain file never completes a
    // VPD read, so one key ends the wait), and lets go at the data read.
    resetPciState();
    resetDiscoveryState();
    open();
    keys.keys = 2;
    keys.hitsBefore = 1;
    ASSERT_EQ(mainDISCR(1), 1);
    EXPECT_NE(testutil::readFile(d + "/config"), before);  // the VPD address written
    other = ::open((d + "/config").c_str(), O_RDONLY);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

}  // namespace
