// Helpers of the PCI tests: commands, temporary files and captured notices.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pci/notice.h"

namespace testutil {

// Standard output of a shell command; `ok` false when it did not exit 0.
inline std::string run(const std::string& command, bool* ok = nullptr) {
    std::string out;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (ok) *ok = false;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    if (ok) *ok = status == 0;
    return out;
}

inline bool haveLspci() {
    bool ok = false;
    run("command -v lspci >/dev/null 2>&1", &ok);
    return ok;
}

// A directory removed (with everything in it) at the end of the test.
struct TempDir {
    std::string path;
    TempDir() {
        char t[] = "/tmp/dkr7-pci-XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string write(const std::string& name, const std::string& text) const {
        std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Notices of the PCI layer, kept for the test instead of going to stderr.
struct Notices {
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    Notices() {
        lines().clear();
        pcibios::setNoticeHandler([](const std::string& s) { lines().push_back(s); });
    }
    ~Notices() { pcibios::setNoticeHandler(nullptr); }
    bool any(const std::string& part) const {
        for (const auto& l : lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::string s;
        for (const auto& l : lines())
            s += l + "\n";
        return s;
    }
};

}  // namespace testutil
