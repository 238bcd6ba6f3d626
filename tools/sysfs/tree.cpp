#include "tools/sysfs/tree.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/pci/config_regs.h"
#include "platform/pci/dkr7.h"
#include "platform/pci/local_regs.h"
#include "platform/sim/le_bytes.h"
#include "platform/sim/pci_bus.h"

namespace sysfs {

namespace {

constexpr unsigned kLocalSize = localcfg::kSize;
constexpr unsigned kUnprivilegedConfig = 64;  // what the kernel gives a user

const char* const kFiles[] = {"vendor",    "device",    "subsystem_vendor", "subsystem_device",
                              "class",     "irq",       "resource",         "config",
                              "resource0", "resource1", "resource2",        "enable"};

std::string hexLine(unsigned v, int digits) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%0*x\n", digits, v);
    return b;
}

std::string resourceLine(unsigned long long start, unsigned long long size,
                         unsigned long long flags) {
    char b[96];
    unsigned long long end = size ? start + size - 1 : 0;
    std::snprintf(b, sizeof b, "0x%016llx 0x%016llx 0x%016llx\n", size ? start : 0ull, end,
                  size ? flags : 0ull);
    return b;
}

}  // namespace

struct Tree::Board {
    Board(const sim::BoardConfig& c, unsigned index) : config(c), fn(c, index), board(c) {}
    sim::BoardConfig config;
    sim::Pci9030 fn;
    sim::Dkr7Board board;
    unsigned index = 0;
    std::string name;
};

Tree::Tree(const sim::MachineConfig& m) : pcibios_(m.pcibios) {
    if (!m.trace.empty()) trace_ = std::fopen(m.trace.c_str(), "a");
    for (std::size_t i = 0; i < m.boards.size(); ++i) {
        auto b = std::make_unique<Board>(m.boards[i], unsigned(i));
        b->index = unsigned(i);
        b->name = deviceName(i);
        // No processor sees INTA#: it is only noted, as is every INTCSR write.
        b->board.bridge().onIntcsrWrite = [this](std::uint16_t v) {
            trace("intcsr 0x%04X", unsigned(v));
        };
        b->board.bridge().onInta = [this](bool high) { trace("inta %u", unsigned(high)); };
        boards_.push_back(std::move(b));
    }
}

Tree::~Tree() {
    if (trace_) std::fclose(trace_);
}

void Tree::trace(const char* fmt, ...) {
    if (!trace_) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(trace_, fmt, ap);
    va_end(ap);
    std::fputc('\n', trace_);
    std::fflush(trace_);
}

std::string Tree::deviceName(std::size_t i) {
    unsigned bdf = sim::SimPciBus::busDevFunOf(i);
    char b[32];
    std::snprintf(b, sizeof b, "0000:%02x:%02x.%u", pcibios::busOf(bdf), pcibios::devOf(bdf),
                  pcibios::fnOf(bdf));
    return b;
}

std::string Tree::text(const Board& b, const std::string& f) const {
    const auto& c = b.fn.config();
    auto word = [&](unsigned at) { return unsigned(c[at] | c[at + 1] << 8); };
    if (f == "vendor") return hexLine(word(pcicfg::kVendorId), 4);
    if (f == "device") return hexLine(word(pcicfg::kDeviceId), 4);
    if (f == "subsystem_vendor") return hexLine(word(pcicfg::kSubsystem), 4);
    if (f == "subsystem_device") return hexLine(word(pcicfg::kSubsystem + 2), 4);
    if (f == "class") return hexLine(unsigned(c[0x09] | c[0x0A] << 8 | c[0x0B] << 16), 6);
    // The kernel's own number for the line, not the BIOS's byte 0x3C.
    if (f == "irq") return std::to_string(32 + b.index) + "\n";
    if (f == "resource") {
        std::string r = resourceLine(sim::Pci9030::localMemory(b.index), kLocalSize, 0x40200);
        r += resourceLine(sim::Pci9030::localPorts(b.index), b.config.bar1 ? kLocalSize : 0,
                          0x40101);
        r += resourceLine(b.config.base, b.config.base ? dkr7::kPortCount : 0, 0x40101);
        for (int i = 3; i < 13; ++i)
            r += resourceLine(0, 0, 0);
        return r;
    }
    if (f == "enable") return (c[pcicfg::kCommand] & pcicfg::command::kDecode) ? "1\n" : "0\n";
    return "";
}

bool Tree::lookup(const std::string& path, Entry& e) const {
    e = Entry{};
    if (path == "/" || path == "/devices") {
        e.kind = Kind::Dir;
        e.mode = 0755;
        return true;
    }
    const std::string prefix = "/devices/";
    if (!pcibios_ || path.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = path.substr(prefix.size());
    std::string dev = rest.substr(0, rest.find('/'));
    std::string file = rest.size() > dev.size() ? rest.substr(dev.size() + 1) : "";
    const Board* b = nullptr;
    for (const auto& x : boards_)
        if (x->name == dev) b = x.get();
    if (!b) return false;
    e.board = int(b->index);
    if (file.empty()) {
        e.kind = Kind::Dir;
        e.mode = 0755;
        return true;
    }
    if (file == "config") {
        e.kind = Kind::Config;
        e.mode = 0644;
        e.size = 256;
        return true;
    }
    if (file == "resource0" || file == "resource1") {
        if (file == "resource1" && !b->config.bar1) return false;
        e.kind = Kind::Local;
        e.mode = 0600;
        e.size = kLocalSize;
        return true;
    }
    if (file == "resource2") {
        if (!b->config.base) return false;
        e.kind = Kind::Ports;
        e.mode = 0600;
        e.size = 8;
        return true;
    }
    for (const char* f : kFiles)
        if (file == f) {
            e.kind = file == "enable" ? Kind::Enable : Kind::Text;
            e.mode = file == "enable" ? 0600 : 0444;
            e.text = text(*b, file);
            e.size = e.text.size();
            return true;
        }
    return false;
}

bool Tree::list(const std::string& path, std::vector<std::string>& names) const {
    names.clear();
    if (path == "/") {
        names.push_back("devices");
        return true;
    }
    if (path == "/devices") {
        if (pcibios_)
            for (const auto& b : boards_)
                names.push_back(b->name);
        return true;
    }
    Entry e;
    if (!lookup(path, e) || e.kind != Kind::Dir) return false;
    for (const char* f : kFiles) {
        Entry x;
        if (lookup(path + "/" + f, x)) names.push_back(f);
    }
    return true;
}

namespace {

// The local registers and the port window are reached one access of 1, 2
// or 4 bytes at a time, inside the file, as through the kernel's files.
bool registerAccess(off_t off, std::size_t size, std::size_t limit) {
    return (size == 1 || size == 2 || size == 4) && off >= 0 && std::size_t(off) + size <= limit;
}

}  // namespace

long Tree::read(const Entry& e, char* buf, std::size_t size, off_t off, bool privileged) {
    return access(e, Direction::Read, buf, size, off, privileged);
}

long Tree::write(const Entry& e, const char* buf, std::size_t size, off_t off, bool privileged) {
    // access() only reads from the buffer when the direction is Write.
    return access(e, Direction::Write, const_cast<char*>(buf), size, off, privileged);
}

// One cycle on the board's port window; the trace shows it in the order the
// board sees it (a write before its effects, a read after).
std::uint16_t Tree::portCycle(Board& b, Direction dir, unsigned port, bool wide, std::uint16_t v) {
    const bool decodes = b.fn.config()[pcicfg::kCommand] & pcicfg::command::kIo;
    const int digits = wide ? 4 : 2;
    if (dir == Direction::Write) {
        trace("out 0x%04X 0x%0*X", port, digits, v);
        if (decodes) b.board.out(port, v, wide);
        return v;
    }
    v = decodes ? b.board.in(port, wide) : 0xFFFF;
    if (!wide) v &= 0xFF;
    trace("in 0x%04X 0x%0*X", port, digits, v);
    return v;
}

long Tree::access(const Entry& e, Direction dir, char* buf, std::size_t size, off_t off,
                  bool privileged) {
    if (e.board < 0) return -EISDIR;
    Board& b = *boards_[std::size_t(e.board)];
    const bool writing = dir == Direction::Write;
    auto* data = reinterpret_cast<std::uint8_t*>(buf);
    // One register of `width` bytes between data[at...] and the model.
    auto move = [&](std::size_t at, unsigned width, auto&& get, auto&& put) {
        if (writing)
            put(sim::getLe(data, unsigned(at), width));
        else
            sim::putLe(data, unsigned(at), get(), width);
    };
    switch (e.kind) {
        case Kind::Text:
        case Kind::Enable: {
            if (writing)
                return e.kind == Kind::Enable ? setEnable(b, buf, size, privileged) : -EACCES;
            std::string t = e.kind == Kind::Enable ? text(b, "enable") : e.text;
            if (off >= off_t(t.size())) return 0;
            std::size_t n = std::min(size, t.size() - std::size_t(off));
            std::memcpy(buf, t.data() + off, n);
            return long(n);
        }
        case Kind::Config: {
            if (writing && !privileged) return -EACCES;
            std::size_t limit = writing || privileged ? 256 : kUnprivilegedConfig;
            if (off >= off_t(limit)) return 0;
            std::size_t n = std::min(size, limit - std::size_t(off));
            // As the kernel does: aligned words and double words in one
            // access each, the rest byte by byte.
            std::size_t i = 0;
            while (i < n) {
                unsigned at = unsigned(off) + unsigned(i);
                unsigned w = (at % 4 == 0 && n - i >= 4) ? 4 : (at % 2 == 0 && n - i >= 2) ? 2 : 1;
                move(
                    i, w, [&] { return b.fn.read(at, w); },
                    [&](std::uint32_t v) { b.fn.write(at, w, v); });
                i += w;
            }
            return long(n);
        }
        case Kind::Local: {
            if (!registerAccess(off, size, kLocalSize)) return -EINVAL;
            auto at = unsigned(off), w = unsigned(size);
            move(
                0, w, [&] { return b.board.bridge().read(at, w); },
                [&](std::uint32_t v) { b.board.bridge().write(at, w, v); });
            return long(size);
        }
        case Kind::Ports: {
            if (!registerAccess(off, size, dkr7::kPortCount)) return -EINVAL;
            const bool wide = size != 1;
            const unsigned w = wide ? 2 : 1;
            for (std::size_t k = 0; k < size; k += 2) {
                unsigned port = b.config.base + unsigned(off) + unsigned(k);
                move(
                    k, w, [&] { return portCycle(b, dir, port, wide, 0); },
                    [&](std::uint32_t v) { portCycle(b, dir, port, wide, std::uint16_t(v)); });
            }
            return long(size);
        }
        case Kind::Dir:
            break;
    }
    return -EISDIR;
}

// `echo 1 > enable` turns the BARs' decoding on, `echo 0` off.
long Tree::setEnable(Board& b, const char* buf, std::size_t size, bool privileged) {
    if (!privileged) return -EACCES;
    if (size == 0) return 0;
    std::uint8_t cmd = b.fn.config()[pcicfg::kCommand];
    if (buf[0] == '1')
        cmd |= pcicfg::command::kDecode;
    else if (buf[0] == '0')
        cmd &= std::uint8_t(~pcicfg::command::kDecode);
    else
        return -EINVAL;
    b.fn.write(pcicfg::kCommand, 1, cmd);
    return long(size);
}

}  // namespace sysfs
