// A fake sysfs tree of plain files for the real-hardware machine's tests:
// devices with their id files, resource, config, the bridge's registers and
// the board's ports; notices captured; the tree and the notes removed after
// each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/hw/restore_note.h"
#include "platform/pc/pc.h"
#include "platform/pci/notice.h"

namespace hwtree {

inline std::vector<std::string> gNotices;

inline bool noticed(const std::string& part) {
    for (const auto& n : gNotices)
        if (n.find(part) != std::string::npos) return true;
    return false;
}

inline std::string all() {
    std::string s;
    for (const auto& n : gNotices)
        s += n + "\n";
    return s;
}

// A handler that counts the interrupts it takes and ends each (the slave
// first, as for an IRQ 8 to 15; for one of the master it changes nothing).
inline int gTaken = 0;
inline void takeInterrupt() {
    ++gTaken;
    pc::outportb(0xA0, 0x20);
    pc::outportb(0x20, 0x20);
}

inline const char* kBoard[4] = {"0x10b5", "0x9030", "0x4a2d", "0x0101"};
inline const char* kOtherModel[4] = {"0x10b5", "0x9030", "0x4a2d", "0x0202"};
inline const char* kOther[4] = {"0x8086", "0x9030", "0x4a2d", "0x0101"};

// A resource line of an I/O BAR of 8 ports at `first`.
inline std::string io(unsigned first) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "0x%016x 0x%016x 0x0000000000040101", first, first + 7);
    return buf;
}

// A resource line of a memory BAR of `size` bytes at `start`.
inline std::string memory(unsigned long long start, unsigned long long size) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "0x%016llx 0x%016llx 0x0000000000040200", start,
                  start + size - 1);
    return buf;
}

class TreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char t[] = "/tmp/dkr7-hw-XXXXXX";
        root = mkdtemp(t);
        mkdir((root + "/notes").c_str(), 0700);
        hw::setNoteFolder(root + "/notes");
        gNotices.clear();
        pcibios::setNoticeHandler([](const std::string& s) { gNotices.push_back(s); });
        pcibios::setRemarkHandler([](const std::string& s) { gNotices.push_back(s); });
    }
    void TearDown() override {
        pc::resetPlatform();
        hw::setNoteFolder("");
        pcibios::setNoticeHandler(nullptr);
        pcibios::setRemarkHandler(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // One device; `bar2` is the third line of its resource file, `bar0`
    // the first (the bridge's 128 bytes as memory), BAR1 its registers as
    // I/O.  The command register decodes both spaces unless `command` says.
    std::string device(const std::string& name, const char* ids[4], const std::string& bar2,
                       unsigned irqLine, bool ports = true,
                       const std::string& bar0 = memory(0xFE000000, 128), int command = 0x03) {
        std::string d = root + "/devices/" + name;
        std::filesystem::create_directories(d);
        const char* files[4] = {"vendor", "device", "subsystem_vendor", "subsystem_device"};
        for (int i = 0; i < 4; ++i)
            write(d + "/" + files[i], std::string(ids[i]) + "\n");
        std::string zero = "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
        write(d + "/resource", bar0 +
                                   "\n0x000000000000e000 0x000000000000e07f 0x0000000000040101\n" +
                                   bar2 + "\n" + zero + zero + zero);
        std::string cfg(256, '\0');
        cfg[0x04] = char(command);
        cfg[0x3C] = char(irqLine);
        write(d + "/config", cfg);
        if (ports) write(d + "/resource2", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
        return d;
    }
    // The bridge's registers as I/O (resource1), INTCSR at `v`.
    std::string bridge(const std::string& dir, std::uint16_t v) {
        const std::string local = dir + "/resource1";
        write(local, std::string(128, '\0'));
        setIntcsr(local, v);
        return local;
    }
    void setIntcsr(const std::string& file, std::uint16_t v, unsigned at = 0x4C) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        char b[2] = {char(v & 0xFF), char(v >> 8)};
        f.write(b, 2);
    }
    std::uint16_t intcsr(const std::string& file, unsigned at = 0x4C) {
        std::string s = read(file);
        return std::uint16_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8);
    }
    std::string root;
};

}  // namespace hwtree
