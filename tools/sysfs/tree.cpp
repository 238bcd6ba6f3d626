#include "tools/sysfs/tree.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/pci/config_regs.h"
#include "platform/pci/dkr7.h"
#include "platform/pci/le_bytes.h"
#include "platform/pci/local_regs.h"
#include "platform/sim/dkr7_board.h"
#include "platform/sim/pci_9030.h"
#include "platform/sim/pci_bus.h"

namespace sysfs {

namespace {

using pcicfg::command::kIo;
using pcicfg::command::kMemory;

constexpr std::size_t kConfigSize = 256;
constexpr std::size_t kUnprivilegedConfig = 64;  // what the kernel gives a user
constexpr std::size_t kAttributeSize = 4096;     // what stat shows for a sysfs attribute

// The kernel's resource flags (IORESOURCE_IO or _MEM, _SIZEALIGN) with the
// BAR's own low bits.
constexpr unsigned long long kIoResource = 0x40101, kMemResource = 0x40200;

// The kernel polls the VPD flag for up to 125 ms; the model needs no time,
// only polls, and completes within a handful.
constexpr int kVpdPolls = 200;
constexpr std::size_t kVpdMax = 0x8000;  // the 15-bit VPD address space

// uio_cif's uio device for a board of a subsystem it does not know.
const char* const kUioName = "CIF_???";
const char* const kUioVersion = "0.0.1";

const char* const kTextFiles[] = {"vendor", "device", "subsystem_vendor", "subsystem_device",
                                  "class",  "irq",    "resource"};
const char* const kDeviceFiles[] = {
    "vendor", "device",    "subsystem_vendor", "subsystem_device", "class",  "irq", "resource",
    "config", "resource0", "resource1",        "resource2",        "enable", "vpd", "driver",
    "uio"};
const char* const kUioFiles[] = {"name", "version", "event"};
const char* const kMapFiles[] = {"addr", "offset", "size"};

std::string hexLine(unsigned v, int digits) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%0*x\n", digits, v);
    return b;
}

std::string hex64(unsigned long long v) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%016llx\n", v);
    return b;
}

std::string resourceLine(unsigned long long start, unsigned long long size,
                         unsigned long long flags) {
    if (!size) return hex64(0).substr(0, 18) + " " + hex64(0).substr(0, 18) + " " + hex64(0);
    return hex64(start).substr(0, 18) + " " + hex64(start + size - 1).substr(0, 18) + " " +
           hex64(flags);
}

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// sysfs cuts an access to a binary file at the file's size (0: none):
// nothing to read from the end on, -EFBIG for a write there.
long cutToSize(bool writing, off_t off, std::size_t size, std::size_t fileSize) {
    if (fileSize == 0) return long(size);
    if (off >= off_t(fileSize)) return writing ? -EFBIG : 0;
    return long(std::min(size, fileSize - std::size_t(off)));
}

long copyOut(const std::string& t, char* buf, std::size_t size, off_t off) {
    if (off >= off_t(t.size())) return 0;
    std::size_t n = std::min(size, t.size() - std::size_t(off));
    std::memcpy(buf, t.data() + off, n);
    return long(n);
}

// What a sysfs store gets: the text without the newline `echo` adds.
std::string chomp(const char* buf, std::size_t size) {
    std::string s(buf, size);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// kstrtoul(text, 0): the whole text is one number (0x: hexadecimal, 0: octal).
bool parseUnsigned(const std::string& s, unsigned long& v) {
    if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    v = std::strtoul(s.c_str(), &end, 0);
    return errno == 0 && end == s.c_str() + s.size();
}

}  // namespace

struct Tree::Board {
    Board(const sim::BoardConfig& c, unsigned i, unsigned localPorts)
        : config(c), fn(c, i, localPorts), board(c), index(i), name(deviceName(i)) {}
    sim::BoardConfig config;
    sim::Pci9030 fn;
    sim::Dkr7Board board;
    unsigned index;
    std::string name;
    std::string driver;        // bound now, "" for none
    unsigned enableCount = 0;  // the kernel's count, not the command register
    int uio = -1;              // uio device number while bound to uio_cif
    unsigned binding = 0;      // counts bindings: a reader knows its device by it
    std::uint32_t events = 0;  // interrupts uio_cif's handler took
    bool unhandled = false;    // INTA# asserted and answered by nobody (traced once)
    std::size_t vpdLen = 0;    // the kernel's VPD size; 0 until it could be found

    unsigned bar(unsigned reg) const {
        std::uint32_t v = pcibios::getLe(fn.config().data(), reg, 4);
        return v & (reg == pcicfg::kBar0 ? ~0xFu : ~0x3u);
    }
};

Tree::Tree(const sim::MachineConfig& m) : pcibios_(m.pcibios), lockdown_(m.lockdown) {
    if (!m.trace.empty()) trace_ = std::fopen(m.trace.c_str(), "a");
    std::vector<unsigned> ports = sim::Pci9030::localPortsOf(m.boards);
    for (std::size_t i = 0; i < m.boards.size(); ++i) {
        auto b = std::make_unique<Board>(m.boards[i], unsigned(i), ports[i]);
        // No processor sees INTA#: it is only noted, as is every INTCSR write.
        b->board.bridge().onIntcsrWrite = [this](std::uint16_t v) {
            trace("intcsr 0x%04X", unsigned(v));
        };
        b->board.bridge().onInta = [this](bool high) { trace("inta %u", unsigned(high)); };
        const std::string d = m.boards[i].boundDriver();
        if (!d.empty() && std::find(drivers_.begin(), drivers_.end(), d) == drivers_.end())
            drivers_.push_back(d);
        boards_.push_back(std::move(b));
    }
    for (auto& b : boards_)
        if (!b->config.boundDriver().empty()) bind(*b, b->config.boundDriver());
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

bool Tree::mayWait() const {
    return std::find(drivers_.begin(), drivers_.end(), dkr7::kUioDriver) != drivers_.end();
}

const Tree::Board* Tree::board(const std::string& name) const {
    if (!pcibios_) return nullptr;
    for (const auto& b : boards_)
        if (b->name == name) return b.get();
    return nullptr;
}

Tree::Board* Tree::board(const std::string& name) {
    return const_cast<Board*>(std::as_const(*this).board(name));
}

bool Tree::decodes(const Board& b, std::uint16_t bit) const {
    return (pcibios::getLe(b.fn.config().data(), pcicfg::kCommand, 2) & bit) != 0;
}

std::string Tree::text(const Board& b, const std::string& f) const {
    const auto& c = b.fn.config();
    auto word = [&](unsigned at) { return unsigned(pcibios::getLe(c.data(), at, 2)); };
    if (f == "vendor") return hexLine(word(pcicfg::kVendorId), 4);
    if (f == "device") return hexLine(word(pcicfg::kDeviceId), 4);
    if (f == "subsystem_vendor") return hexLine(word(pcicfg::kSubsystem), 4);
    if (f == "subsystem_device") return hexLine(word(pcicfg::kSubsystem + 2), 4);
    if (f == "class") return hexLine(pcibios::getLe(c.data(), pcicfg::kClass, 3), 6);
    // The kernel's own number for the line, not the BIOS's byte 0x3C.
    if (f == "irq") return std::to_string(32 + b.index) + "\n";
    if (f == "resource") {
        unsigned bar1 = b.bar(pcicfg::kBar1), bar2 = b.bar(pcicfg::kBar2);
        std::string r = resourceLine(b.bar(pcicfg::kBar0), localcfg::kSize, kMemResource);
        r += resourceLine(bar1, bar1 ? localcfg::kSize : 0, kIoResource);
        r += resourceLine(bar2, bar2 ? dkr7::kPortCount : 0, kIoResource);
        for (int i = 3; i < 13; ++i)
            r += resourceLine(0, 0, 0);
        return r;
    }
    return "";
}

// The files of uio/uioN/ as the uio core shows uio_cif's device; map 0 is
// BAR0, mapped from its page.
std::string Tree::uioText(const Board& b, const std::string& f) const {
    unsigned bar0 = b.bar(pcicfg::kBar0);
    if (f == "name") return std::string(kUioName) + "\n";
    if (f == "version") return std::string(kUioVersion) + "\n";
    if (f == "event") return std::to_string(b.events) + "\n";
    if (f == "map0/addr") return hex64(bar0);
    if (f == "map0/size") return hex64(localcfg::kSize);
    if (f == "map0/offset") return hexLine(bar0 & 0xFFF, 1);
    return "";
}

bool Tree::lookup(const std::string& path, Entry& e) const {
    std::lock_guard<std::mutex> lock(mu_);
    return lookupLocked(path, e);
}

bool Tree::lookupLocked(const std::string& path, Entry& e) const {
    e = Entry{};
    const std::vector<std::string> c = split(path);
    auto is = [&](Kind k, unsigned mode, std::size_t size) {
        e.kind = k;
        e.mode = mode;
        e.size = size;
        return true;
    };
    auto dir = [&] { return is(Kind::Dir, 0755, 0); };
    auto textFile = [&](std::string t) {
        e.text = std::move(t);
        return is(Kind::Text, 0444, kAttributeSize);
    };
    auto link = [&](std::string target) {
        e.text = std::move(target);
        return is(Kind::Link, 0777, e.text.size());
    };
    if (c.empty()) return dir();
    if (c[0] == "devices") {
        if (c.size() == 1) return dir();
        const Board* b = board(c[1]);
        if (!b) return false;
        e.board = int(b->index);
        if (c.size() == 2) return dir();
        const std::string& f = c[2];
        if (c.size() == 3) {
            if (f == "config") return is(Kind::Config, 0644, kConfigSize);
            if (f == "resource0") return is(Kind::Memory, 0600, localcfg::kSize);
            if (f == "resource1")
                return b->bar(pcicfg::kBar1) && is(Kind::Local, 0600, localcfg::kSize);
            if (f == "resource2")
                return b->bar(pcicfg::kBar2) && is(Kind::Ports, 0600, dkr7::kPortCount);
            if (f == "enable") return is(Kind::Enable, 0600, kAttributeSize);
            if (f == "vpd") return is(Kind::Vpd, 0600, 0);  // its size is found on use
            if (f == "driver") return !b->driver.empty() && link("../../drivers/" + b->driver);
            if (f == "uio") return b->uio >= 0 && dir();
            for (const char* t : kTextFiles)
                if (f == t) return textFile(text(*b, f));
            return false;
        }
        if (f != "uio" || b->uio < 0 || c[3] != "uio" + std::to_string(b->uio)) return false;
        if (c.size() == 4) return dir();
        if (c.size() == 5) {
            if (c[4] == "maps") return dir();
            for (const char* t : kUioFiles)
                if (c[4] == t) return textFile(uioText(*b, c[4]));
            return false;
        }
        if (c[4] != "maps" || c[5] != "map0") return false;
        if (c.size() == 6) return dir();
        if (c.size() == 7)
            for (const char* t : kMapFiles)
                if (c[6] == t) return textFile(uioText(*b, "map0/" + c[6]));
        return false;
    }
    if (c[0] == "drivers") {
        if (c.size() == 1) return dir();
        if (std::find(drivers_.begin(), drivers_.end(), c[1]) == drivers_.end()) return false;
        if (c.size() == 2) return dir();
        if (c.size() > 3) return false;
        if (c[2] == "bind" || c[2] == "unbind") {
            e.text = c[1];
            return is(c[2] == "bind" ? Kind::Bind : Kind::Unbind, 0200, kAttributeSize);
        }
        const Board* b = board(c[2]);
        return b && b->driver == c[1] && link("../../devices/" + b->name);
    }
    if (c[0] == "dev") {
        if (!mayWait()) return false;
        if (c.size() == 1) return dir();
        for (const auto& b : boards_)
            if (c.size() == 2 && b->uio >= 0 && c[1] == "uio" + std::to_string(b->uio) &&
                board(b->name)) {
                e.board = int(b->index);
                return is(Kind::Uio, 0600, 0);
            }
    }
    return false;
}

bool Tree::list(const std::string& path, std::vector<std::string>& names) const {
    std::lock_guard<std::mutex> lock(mu_);
    names.clear();
    Entry e;
    if (!lookupLocked(path, e) || e.kind != Kind::Dir) return false;
    // Each name the folder may hold, kept when it is there now.
    auto maybe = [&](const std::string& n) {
        Entry x;
        if (lookupLocked(path + "/" + n, x)) names.push_back(n);
    };
    auto each = [&](const auto& list) {
        for (const auto& n : list)
            maybe(n);
    };
    const std::vector<std::string> c = split(path);
    const std::size_t depth = c.size();
    if (depth == 0) {
        each(std::initializer_list<const char*>{"devices", "drivers", "dev"});
    } else if (c[0] == "devices") {
        if (depth == 1)
            for (const auto& b : boards_)
                maybe(b->name);
        if (depth == 2) each(kDeviceFiles);
        if (depth == 3) maybe("uio" + std::to_string(boards_[std::size_t(e.board)]->uio));
        if (depth == 4) {
            each(kUioFiles);
            maybe("maps");
        }
        if (depth == 5) maybe("map0");
        if (depth == 6) each(kMapFiles);
    } else if (c[0] == "drivers") {
        if (depth == 1) each(drivers_);
        if (depth == 2) {
            each(std::initializer_list<const char*>{"bind", "unbind"});
            for (const auto& b : boards_)
                maybe(b->name);
        }
    } else if (c[0] == "dev") {
        for (const auto& b : boards_)
            if (b->uio >= 0) maybe("uio" + std::to_string(b->uio));
    }
    return true;
}

long Tree::read(const Entry& e, char* buf, std::size_t size, off_t off, const Caller& who) {
    return access(e, Direction::Read, buf, size, off, who);
}

long Tree::write(const Entry& e, const char* buf, std::size_t size, off_t off, const Caller& who) {
    // access() only reads from the buffer when the direction is Write.
    return access(e, Direction::Write, const_cast<char*>(buf), size, off, who);
}

long Tree::read(const Entry& e, char* buf, std::size_t size, off_t off, bool privileged) {
    Caller who;
    who.privileged = privileged;
    return read(e, buf, size, off, who);
}

long Tree::write(const Entry& e, const char* buf, std::size_t size, off_t off, bool privileged) {
    Caller who;
    who.privileged = privileged;
    return write(e, buf, size, off, who);
}

long Tree::access(const Entry& e, Direction dir, char* buf, std::size_t size, off_t off,
                  const Caller& who) {
    std::unique_lock<std::mutex> lock(mu_);
    const bool writing = dir == Direction::Write;
    switch (e.kind) {
        case Kind::Dir:
            return -EISDIR;
        case Kind::Link:
            return -EINVAL;
        case Kind::Bind:
        case Kind::Unbind: {
            if (!writing || !who.privileged) return -EACCES;
            std::vector<std::string> paths;
            long n = bindOrUnbind(e, buf, size, paths);
            lock.unlock();
            if (onChange)
                for (const auto& p : paths)
                    onChange(p);
            return n;
        }
        default:
            break;
    }
    if (e.board < 0 || std::size_t(e.board) >= boards_.size()) return -ENOENT;
    Board& b = *boards_[std::size_t(e.board)];
    switch (e.kind) {
        case Kind::Text:
            return writing ? -EACCES : copyOut(e.text, buf, size, off);
        case Kind::Enable:
            if (writing) return who.privileged ? setEnable(b, buf, size) : -EACCES;
            return copyOut(std::to_string(b.enableCount) + "\n", buf, size, off);
        case Kind::Uio:
            if (writing) return size != 4 ? -EINVAL : -ENOSYS;  // uio_cif has no irqcontrol
            return uioRead(buf, size, who, lock);
        case Kind::Vpd:
            return vpd(b, dir, reinterpret_cast<std::uint8_t*>(buf), size, off, lock);
        case Kind::Config:
            if (writing && !who.privileged) return -EACCES;
            if (!writing && !who.privileged) {
                // Past the first 64 bytes a user reads nothing.
                if (off >= off_t(kUnprivilegedConfig)) return 0;
                size = std::min(size, kUnprivilegedConfig - std::size_t(off));
            }
            break;
        default:
            break;
    }
    long n = registers(b, e.kind, dir, reinterpret_cast<std::uint8_t*>(buf), size, off);
    serviceInterrupt(b);
    return n;
}

// The configuration space and the BARs' files, as the kernel's sysfs code
// reaches them.
long Tree::registers(Board& b, Kind kind, Direction dir, std::uint8_t* data, std::size_t size,
                     off_t off) {
    const bool writing = dir == Direction::Write;
    const std::size_t fileSize = kind == Kind::Config  ? kConfigSize
                                 : kind == Kind::Ports ? dkr7::kPortCount
                                                       : localcfg::kSize;
    const long cut = cutToSize(writing, off, size, fileSize);
    if (cut <= 0) return cut;
    size = std::size_t(cut);
    // One register of `width` bytes between data[at...] and the model.
    auto move = [&](std::size_t at, unsigned width, auto&& get, auto&& put) {
        if (writing)
            put(pcibios::getLe(data, unsigned(at), width));
        else
            pcibios::putLe(data, unsigned(at), get(), width);
    };
    if (kind == Kind::Memory) return -EIO;  // a memory BAR is for mmap only
    if (writing && lockdown_) return -EPERM;
    if (kind == Kind::Config) {
        // As the kernel does: aligned words and double words in one access
        // each, the rest byte by byte.
        std::size_t i = 0;
        while (i < size) {
            unsigned at = unsigned(off) + unsigned(i);
            unsigned w = (at % 4 == 0 && size - i >= 4)   ? 4
                         : (at % 2 == 0 && size - i >= 2) ? 2
                                                          : 1;
            move(
                i, w, [&] { return b.fn.read(at, w); },
                [&](std::uint32_t v) { b.fn.write(at, w, v); });
            i += w;
        }
        return long(size);
    }
    // An I/O BAR: one in or out of 1, 2 or 4 bytes.
    if (size != 1 && size != 2 && size != 4) return -EINVAL;
    if (kind == Kind::Local) {
        auto at = unsigned(off), w = unsigned(size);
        // With I/O decoding off the cycle ends unanswered: all ones, nothing written.
        const bool on = decodes(b, kIo);
        move(
            0, w, [&] { return on ? b.board.bridge().read(at, w) : 0xFFFFFFFFu; },
            [&](std::uint32_t v) {
                if (on) b.board.bridge().write(at, w, v);
            });
        return long(size);
    }
    // The bridge splits a double word into two cycles of the board's 16 bits.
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

// One cycle on the board's port window; the trace shows it in the order the
// board sees it (a write before its effects, a read after).
std::uint16_t Tree::portCycle(Board& b, Direction dir, unsigned port, bool wide, std::uint16_t v) {
    const bool on = decodes(b, kIo);
    const int digits = wide ? 4 : 2;
    if (dir == Direction::Write) {
        trace("out 0x%04X 0x%0*X", port, digits, v);
        if (on) b.board.out(port, v, wide);
        return v;
    }
    v = on ? b.board.in(port, wide) : 0xFFFF;
    if (!wide) v &= 0xFF;
    trace("in 0x%04X 0x%0*X", port, digits, v);
    return v;
}

// uio_cif's handler, run when INTA# is asserted after an access (the
// kernel's handler of the shared line): through BAR0 it checks that LINTi1
// is enabled and active, clears LINTi1's enable and counts the event.
void Tree::serviceInterrupt(Board& b) {
    using namespace localcfg::intcsr;
    sim::Local9030& bridge = b.board.bridge();
    if (!bridge.inta()) {
        b.unhandled = false;
        return;
    }
    if (b.uio < 0) return;  // no handler: the line stays masked at the controller
    const bool on = decodes(b, kMemory);
    auto v = std::uint8_t(on ? bridge.read(localcfg::kIntcsr, 1) : 0xFF);
    constexpr std::uint8_t mine = kLint1Enable | kLint1Status;
    if ((v & mine) != mine) {
        if (!b.unhandled) trace("uio%d unhandled", b.uio);
        b.unhandled = true;
        return;
    }
    if (on) bridge.write(localcfg::kIntcsr, 1, std::uint8_t(v & ~kLint1Enable));
    ++b.events;
    trace("uio%d event %u", b.uio, unsigned(b.events));
    wakeReaders(b);
}

void Tree::wakeReaders(const Board& b) {
    events_.notify_all();
    for (auto& [h, r] : readers_)
        if (r.board == int(b.index) && r.wake) std::exchange(r.wake, nullptr)(true);
}

long Tree::uioRead(char* buf, std::size_t size, const Caller& who,
                   std::unique_lock<std::mutex>& lock) {
    if (size != sizeof(std::int32_t)) return -EINVAL;
    for (;;) {
        auto it = readers_.find(who.handle);
        if (it == readers_.end()) return -EBADF;
        Reader& r = it->second;
        const Board& b = *boards_[std::size_t(r.board)];
        if (b.uio < 0 || r.binding != b.binding) return -EIO;  // the device is gone
        if (r.seen != b.events) {
            r.seen = b.events;
            auto v = std::int32_t(b.events);
            std::memcpy(buf, &v, sizeof v);
            return sizeof v;
        }
        if (who.nonblocking) return -EAGAIN;
        if (who.interrupted && who.interrupted()) return -EINTR;
        // The models are free while this waits: the accesses that raise the
        // interrupt come from other threads.
        events_.wait_for(lock, std::chrono::milliseconds(10));
    }
}

std::uint64_t Tree::open(const Entry& e) {
    std::lock_guard<std::mutex> lock(mu_);
    if (e.kind != Kind::Uio || e.board < 0) return 0;
    const Board& b = *boards_[std::size_t(e.board)];
    std::uint64_t h = nextHandle_++;
    readers_[h] = Reader{e.board, b.binding, b.events, nullptr};
    return h;
}

void Tree::release(std::uint64_t h) {
    Wake wake;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = readers_.find(h);
        if (it == readers_.end()) return;
        wake = std::move(it->second.wake);
        readers_.erase(it);
    }
    if (wake) wake(false);  // lets its owner free what it holds
}

int Tree::poll(std::uint64_t h, Wake wake) {
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = readers_.find(h);
        if (it == readers_.end()) {
            result = -EBADF;
        } else {
            Reader& r = it->second;
            const Board& b = *boards_[std::size_t(r.board)];
            if (b.uio < 0 || r.binding != b.binding)
                result = -EIO;
            else if (r.seen != b.events)
                result = 1;
            else
                std::swap(r.wake, wake);  // the earlier one is no longer waited for
        }
    }
    if (wake) wake(false);  // each one is called once
    return result;
}

// The kernel's enable file: its count of enables, not the command register.
// The first enable turns on the decoding of the BARs the function has.
long Tree::setEnable(Board& b, const char* buf, std::size_t size) {
    if (size == 0) return 0;
    unsigned long v = 0;
    if (!parseUnsigned(chomp(buf, size), v)) return -EINVAL;
    if (!b.driver.empty()) return -EBUSY;
    if (v) {
        if (b.enableCount++ == 0) enableDecoding(b);
    } else if (b.enableCount) {
        --b.enableCount;  // the last one clears bus mastering, which this function has not
    } else {
        return -EIO;
    }
    return long(size);
}

// pci_enable_device: decoding on for the spaces of the BARs present.
void Tree::enableDecoding(Board& b) {
    std::uint32_t cmd = pcibios::getLe(b.fn.config().data(), pcicfg::kCommand, 2) | kMemory;
    if (b.bar(pcicfg::kBar1) || b.bar(pcicfg::kBar2)) cmd |= kIo;
    b.fn.write(pcicfg::kCommand, 2, cmd);
}

// A driver's probe enables the device (the first enable turns decoding
// on); uio_cif's registers a uio device, numbered from 0.
void Tree::bind(Board& b, const std::string& driver) {
    b.driver = driver;
    if (b.enableCount++ == 0) enableDecoding(b);
    ++b.binding;
    if (driver != dkr7::kUioDriver) return;
    int n = 0;
    for (bool taken = true; taken; ++n) {
        taken = false;
        for (const auto& x : boards_)
            if (x->uio == n) taken = true;
        if (!taken) break;
    }
    b.uio = n;
    b.events = 0;
    b.unhandled = false;
}

void Tree::unbind(Board& b) {
    b.driver.clear();
    b.uio = -1;
    if (b.enableCount) --b.enableCount;
    // Readers of its uio device learn that it is gone.
    wakeReaders(b);
}

// `echo BDF > drivers/NAME/bind` (or unbind); `changed` gets the paths of
// the entries that came or went.
long Tree::bindOrUnbind(const Entry& e, const char* buf, std::size_t size,
                        std::vector<std::string>& changed) {
    Board* b = board(chomp(buf, size));
    if (!b) return -ENODEV;
    int uio = b->uio;
    if (e.kind == Kind::Bind) {
        if (!b->driver.empty()) return -EBUSY;
        bind(*b, e.text);
        uio = b->uio;
    } else {
        if (b->driver != e.text) return -ENODEV;
        unbind(*b);
    }
    const std::string dev = "/devices/" + b->name;
    changed = {dev + "/driver", "/drivers/" + e.text + "/" + b->name};
    if (uio >= 0) changed.insert(changed.end(), {dev + "/uio", "/dev/uio" + std::to_string(uio)});
    return long(size);
}

// The kernel's vpd file: each double word through the VPD registers (address,
// poll the flag, data), so that a program's own VPD sequence can be mixed up
// by it as on a real machine.
long Tree::vpd(Board& b, Direction dir, std::uint8_t* data, std::size_t size, off_t off,
               std::unique_lock<std::mutex>& lock) {
    const bool writing = dir == Direction::Write;
    if (off < 0) return -EINVAL;
    const std::size_t len = vpdSize(b);
    std::size_t pos = std::size_t(off), end = pos + size;
    if (writing) {
        if ((pos & 3) || (size & 3) || end > len) return -EINVAL;
    } else {
        if (pos >= len) return 0;
        end = std::min(end, len);
    }
    std::size_t done = 0;
    while (pos < end) {
        std::uint32_t v = writing ? pcibios::getLe(data, unsigned(done), 4) : 0;
        long r = vpdDword(b, dir, unsigned(pos & ~std::size_t(3)), v);
        if (r < 0) return r;
        if (writing) {
            pos += 4;
            done += 4;
        } else {
            for (unsigned i = unsigned(pos & 3); i < 4 && pos < end; ++i, ++pos)
                data[done++] = std::uint8_t(v >> (8 * i));
        }
        // Other accesses may come in between two double words.
        lock.unlock();
        lock.lock();
    }
    return long(done);
}

long Tree::vpdDword(Board& b, Direction dir, unsigned address, std::uint32_t& v) {
    const bool writing = dir == Direction::Write;
    if (writing) b.fn.write(pcicfg::kVpdData, 4, v);
    b.fn.write(pcicfg::kVpdAddress, 2, address | (writing ? pcicfg::kVpdFlag : 0));
    for (int i = 0; i < kVpdPolls; ++i) {
        bool flag = b.fn.read(pcicfg::kVpdAddress, 2) & pcicfg::kVpdFlag;
        if (flag == writing) continue;
        if (!writing) v = b.fn.read(pcicfg::kVpdData, 4);
        return 0;
    }
    return -ETIMEDOUT;
}

// The kernel sizes the VPD by walking its resource tags.  The 9030's EEPROM
// holds the chip's image, not tags: its first byte (the vendor's low byte)
// reads as a large tag, and the walk ends at the first tag that would reach
// past the 32 KiB the VPD address can name.
std::size_t Tree::vpdSize(Board& b) {
    if (b.vpdLen) return b.vpdLen;
    auto byte = [&](std::size_t at, std::uint8_t& out) {
        std::uint32_t v = 0;
        if (at >= kVpdMax || vpdDword(b, Direction::Read, unsigned(at & ~std::size_t(3)), v) < 0)
            return false;
        out = std::uint8_t(v >> (8 * (at & 3)));
        return true;
    };
    std::size_t off = 0;
    std::uint8_t tag = 0, lo = 0, hi = 0;
    while (byte(off, tag)) {
        if (off == 0 && (tag == 0x00 || tag == 0xFF)) break;  // no EEPROM
        std::size_t size = 0, head = 1;
        if (tag & 0x80) {
            if (!byte(off + 1, lo) || !byte(off + 2, hi)) break;
            size = std::size_t(lo | hi << 8);
            head = 3;
        } else {
            size = tag & 7u;
        }
        if (off + size > kVpdMax) break;
        off += head + size;
        if (!(tag & 0x80) && (tag >> 3 & 0x0F) == 0x0F) break;  // the end tag
    }
    b.vpdLen = off;
    return off;
}

}  // namespace sysfs
