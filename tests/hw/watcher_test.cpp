// The watcher of a program that is killed: a process of its own name that
// quiets the board and gives INTCSR back, then ends.  A plain-file tree
// stands in for the board and its bridge.
#include "platform/hw/watcher.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/hw/hw_machine.h"
#include "platform/hw/restore_note.h"
#include "platform/pci/notice.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

unsigned word(const std::string& bytes, std::size_t at) {
    return unsigned(std::uint8_t(bytes[at])) | unsigned(std::uint8_t(bytes[at + 1])) << 8;
}

// The children of `parent` named `name`.
pid_t childNamed(pid_t parent, const std::string& name) {
    DIR* d = opendir("/proc");
    pid_t found = 0;
    while (dirent* e = d ? readdir(d) : nullptr) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line, comm;
        pid_t ppid = 0;
        while (std::getline(status, line)) {
            if (line.rfind("Name:\t", 0) == 0) comm = line.substr(6);
            if (line.rfind("PPid:\t", 0) == 0) ppid = std::atoi(line.c_str() + 6);
        }
        if (ppid == parent && comm == name) found = pid;
    }
    if (d) closedir(d);
    return found;
}

// A child process that is killed and reaped however the test ends.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(Watcher, AKilledProgramsBoardIsQuietedAndItsInterruptEnableGivenBack) {
    char t[] = "/tmp/dkr7-watch-XXXXXX";
    const std::string root = mkdtemp(t);
    const std::string dev = root + "/devices/0000:00:0d.0";
    std::filesystem::create_directories(dev);
    std::filesystem::create_directories(root + "/notes");
    const char* ids[][2] = {{"vendor", "0x10b5"},
                            {"device", "0x9030"},
                            {"subsystem_vendor", "0x4a2d"},
                            {"subsystem_device", "0x0101"}};
    for (auto& f : ids)
        put(dev + "/" + f[0], std::string(f[1]) + "\n");
    std::string zero = "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
    put(dev + "/resource",
        "0x00000000fe000000 0x00000000fe00007f 0x0000000000040200\n"
        "0x000000000000e000 0x000000000000e07f 0x0000000000040101\n"
        "0x000000000000d000 0x000000000000d007 0x0000000000040101\n" +
            zero);
    std::string cfg(256, '\0');
    cfg[0x04] = 0x03;
    cfg[0x3C] = 5;
    put(dev + "/config", cfg);
    put(dev + "/resource2", std::string(8, '\x55'));  // the mask register holds 0x5555
    std::string regs(128, '\0');
    regs[0x4C] = 0x43;
    put(dev + "/resource1", regs);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    Child child;
    const pid_t program = child.pid = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        close(ready[0]);
        hw::setNoteFolder(root + "/notes");
        pcibios::setNoticeHandler([](const std::string&) {});
        pcibios::setRemarkHandler([](const std::string&) {});
        auto* m = new hw::HwMachine(root);  // never destroyed: the process is killed
        m->inw(0xD000);                     // the board's first use arms its bridge
        (void)!write(ready[1], "x", 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(word(slurp(dev + "/resource1"), 0x4C), 0x0003u);  // armed: bit 6 off

    // Its own name, in comm and in the command line ps shows.
    pid_t watcher = 0;
    ASSERT_TRUE(waitFor([&] { return (watcher = childNamed(program, hw::kWatcherName)) > 0; }));
    const std::string cmdline = slurp("/proc/" + std::to_string(watcher) + "/cmdline");
    EXPECT_EQ(cmdline.substr(0, cmdline.find('\0')), hw::kWatcherName);
    EXPECT_EQ(cmdline.find("hw_tests"), std::string::npos);

    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    child.pid = -1;
    // It acts, then ends (gone, or a zombie of whoever reaps orphans here).
    EXPECT_TRUE(waitFor([&] {
        std::ifstream stat("/proc/" + std::to_string(watcher) + "/stat");
        std::string s;
        std::getline(stat, s);
        return s.empty() || s.find(") Z ") != std::string::npos;
    }));
    const std::string ports = slurp(dev + "/resource2");
    EXPECT_EQ(word(ports, 6), 0u);  // the board's interrupt mask cleared first
    EXPECT_EQ(word(slurp(dev + "/resource1"), 0x4C), 0x0043u);
    std::filesystem::remove_all(root);
}

}  // namespace
