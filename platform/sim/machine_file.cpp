/*
 * Turns a machine description into a MachineConfig, or into one error message. parseMachineFile()
 * reads a regular file up to a size limit and hands its text to parseMachineText(), whose Parser
 * takes it line by line: keys before the first [board] set the machine, later ones the board of
 * their section. Checks that compare keys or boards, port overlaps and the choice of driver, wait
 * until the whole text has been read. The result is built in a local configuration and moved out
 * only on success, so a failed parse leaves the caller's configuration as it was.
 */
#include "platform/sim/machine_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/pc/pic.h"
#include "platform/text/cp866.h"

namespace sim {

// uio takes precedence over a named driver. In a parsed configuration the two cannot disagree,
// since Parser::drivers() refuses that.
std::string BoardConfig::boundDriver() const {
    return uio ? dkr7::kUioDriver : driver;
}

MachineConfig defaultMachine() {
    MachineConfig m;
    // One board with its default values. parseMachineText() does not take this step: there a board
    // comes from a [board] section.
    m.boards.emplace_back();
    return m;
}

// Makes file text fit to quote in a message. `max` counts characters, not bytes or output columns:
// a character written as several \xNN escapes still counts as one.
std::string shown(std::string_view text, std::size_t max) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++chars) {
        // Tested before a character is taken, so a text of exactly `max` characters comes back
        // whole, without the dots.
        if (chars == max) return out + "...";
        const auto c = static_cast<unsigned char>(text[i]);
        // Sequence length from the lead byte's top bits: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte such as 0xA9 matches no case and gets 0, which sends it to the
        // single-byte escape below.
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
        if (len > 1 && i + len <= text.size() && cp866::isValidUtf8(text.substr(i, len))) {
            // The mask keeps the lead byte's payload bits, and each further byte adds six. For C3
            // A9 that is 0x03, then 0x03 << 6 | 0x29 = 0xE9, which is visible and copied
            // unchanged.
            char32_t cp = c & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            // Controls and the characters that show as nothing are escaped.
            const bool invisible = cp < 0xA0 || cp == 0xAD || cp == 0xFEFF ||
                                   (cp >= 0x200B && cp <= 0x200F) ||
                                   (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064);
            if (!invisible) {
                out.append(text.substr(i, len));
                i += len;
                continue;
            }
            // Every byte of the character is escaped, so a soft hyphen (U+00AD) shows as \xC2\xAD.
            for (std::size_t k = 0; k < len; ++k) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(text[i + k]));
                out += buf;
            }
            i += len;
            continue;
        }
        // Plain ASCII, or a byte that starts no valid sequence. Only this one byte is consumed, so
        // a broken sequence does not swallow the readable text after it.
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
        ++i;
    }
    return out;
}

namespace {

// Stripping '\r' as well lets files with CR LF line ends parse like those with LF alone.
std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        --b;
    return std::string(s.substr(a, b - a));
}

// Decimal, or hexadecimal with 0x; the whole text must be the number.
bool parseNumber(const std::string& v, unsigned long max, unsigned long& out) {
    // strtoul would accept a sign and wrap a negative number round to a huge unsigned one.
    if (v.empty() || v[0] == '-' || v[0] == '+') return false;
    // strtoul reports overflow only through errno and does not clear it on success, so an older
    // error would look like a bad number.
    errno = 0;
    char* end = nullptr;
    unsigned long n = std::strtoul(v.c_str(), &end, 0);
    // Up to the text's own end: a NUL byte inside it is no end of the number.
    if (errno != 0 || end == v.c_str() || end != v.c_str() + v.size() || n > max) return false;
    // strtoul with base 0 reads a leading 0 as octal: refuse that surprise.
    if (v.size() > 1 && v[0] == '0' && v[1] != 'x' && v[1] != 'X') return false;
    // Reached by "0", "16" and "0x10" (16), but not by "010". On refusal `out` keeps its old
    // value.
    out = n;
    return true;
}

bool parseOnOff(const std::string& v, bool& out) {
    if (v == "on") return out = true, true;
    if (v == "off") return out = false, true;
    return false;
}

// A text of at most `width` CP866 bytes, blank-padded to `width`.
bool parseText(const std::string& v, std::size_t width, std::string& out, std::string& why) {
    // Byte 0x01 stands in for a character that has no CP866 code; finding it in the result means
    // the text cannot be stored.
    std::string bytes = cp866::fromUtf8(v, '\x01');
    if (!cp866::isValidUtf8(v) || bytes.find('\x01') != std::string::npos) {
        why = "text has a character outside code page 866";
        return false;
    }
    // Measured after conversion: a Cyrillic letter takes two bytes in UTF-8 but one in CP866, so
    // the limit counts characters as the board stores them.
    if (bytes.size() > width) {
        why = "text too long (at most " + std::to_string(width) + " characters)";
        return false;
    }
    bytes.resize(width, ' ');
    out = bytes;
    return true;
}

struct Parser {
    const std::string& name;
    MachineConfig& m;
    std::string& error;
    // The line that fail() reports. run() counts it up, and the checks after the last line set it
    // back to the [board] line of the board they look at.
    int line = 0;

    // Returns false so that a caller can write `parse(...) || fail(...)`: the message is built
    // only when the parse has failed.
    bool fail(const std::string& what) {
        error = name + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    bool setting(const std::string& k, const std::string& v) {
        if (k == "pcibios") return parseOnOff(v, m.pcibios) || fail("pcibios must be on or off");
        if (k == "audit") return parseOnOff(v, m.audit) || fail("audit must be on or off");
        if (k == "lockdown") return parseOnOff(v, m.lockdown) || fail("lockdown must be on or off");
        if (k == "clock") {
            if (v == "real") return m.clock = ClockKind::Real, true;
            if (v == "virtual") return m.clock = ClockKind::Virtual, true;
            return fail("clock must be real or virtual");
        }
        if (k == "trace") {
            if (v.empty()) return fail("trace needs a file path");
            m.trace = v;
            m.traceLine = line;
            return true;
        }
        if (k == "trace_limit") return traceLimit(v);
        return fail("unknown key '" + shown(k) + "'");
    }

    // Bytes, or with k, M or G (binary multiples).
    bool traceLimit(const std::string& v) {
        std::string digits = v;
        std::uint64_t unit = 1;
        if (!digits.empty()) {
            const char u = digits.back();
            if (u == 'k' || u == 'K') unit = 1ull << 10;
            if (u == 'm' || u == 'M') unit = 1ull << 20;
            if (u == 'g' || u == 'G') unit = 1ull << 30;
            // Only a recognised suffix is cut off: "16k" becomes "16" with unit 1024, giving
            // 16384, while "512" keeps its last digit. A bare "k" leaves an empty text, which
            // parseNumber() refuses.
            if (unit != 1) digits.pop_back();
        }
        unsigned long n = 0;
        if (!parseNumber(digits, 1ul << 40, n) || n == 0 || n * unit > (1ull << 40))
            return fail("bad trace_limit '" + shown(v) + "' (bytes, or with k, M or G; 1 to 1T)");
        m.traceLimit = n * unit;
        return true;
    }

    bool number(const std::string& k, const std::string& v, unsigned long max, unsigned long& out) {
        if (parseNumber(v, max, out)) return true;
        std::ostringstream s;
        s << "bad number '" << shown(v) << "' for " << k << " (0.." << max << ")";
        return fail(s.str());
    }

    bool boardKey(BoardConfig& b, const std::string& k, const std::string& v) {
        unsigned long n = 0;
        std::string why;
        if (k == "vendor" || k == "device" || k == "rid" || k == "stuck_k" || k == "stuck_t" ||
            k == "base") {
            // All six keys are 16-bit values, so this one range check means the cast below loses
            // nothing.
            if (!number(k, v, 0xFFFF, n)) return false;
            auto w = std::uint16_t(n);
            if (k == "vendor") b.vendor = w;
            if (k == "device") b.device = w;
            if (k == "rid") b.rid = w;
            if (k == "stuck_k") b.stuckK = w;
            if (k == "stuck_t") b.stuckT = w;
            if (k == "base") {
                // "base = 300" would quietly be port 0x12C: an address is
                // written in hexadecimal (0 alone means unassigned).
                if (n != 0 && v.find_first_of("xX") == std::string::npos) {
                    std::ostringstream s;
                    // The digits are repeated behind 0x because a bare "300" was most likely meant
                    // as 0x300, the number as the user typed it.
                    s << "base " << shown(v) << " is a decimal number; write the I/O address in "
                      << "hexadecimal, e.g. base = 0x" << shown(v);
                    return fail(s.str());
                }
                // The sum may equal 0x10000: the board's last port is then 0xFFFF. overlaps()
                // relies on this limit when it indexes its table by port.
                if (n != 0 && n + dkr7::kPortCount > 0x10000)
                    return fail("base leaves no room for " + std::to_string(dkr7::kPortCount) +
                                " ports");
                b.base = w;
            }
            return true;
        }
        if (k == "intcsr") {
            if (!number(k, v, 0xFFFF, n)) return false;
            b.intcsr = int(n);
            return true;
        }
        if (k == "lint") {
            // Compared as text, so other spellings of the same number, such as 0x1, are refused.
            if (v != "1" && v != "2") return fail("lint must be 1 or 2");
            b.lint = v == "2" ? 2 : 1;
            return true;
        }
        if (k == "subsystem") {
            if (!number(k, v, 0xFFFFFFFFul, n)) return false;
            b.subsystem = std::uint32_t(n);
            return true;
        }
        if (k == "irq") {
            if (!number(k, v, 255, n)) return false;
            b.irq = unsigned(n);
            return true;
        }
        // parseText() fills `why` before fail() reads it, as || evaluates its left side first.
        if (k == "serial") return parseText(v, dkr7::kSerialLength, b.serial, why) || fail(why);
        if (k == "type") return parseText(v, dkr7::kTypeLength, b.type, why) || fail(why);
        if (k == "plug") return parseOnOff(v, b.plug) || fail("plug must be on or off");
        if (k == "bar1") return parseOnOff(v, b.bar1) || fail("bar1 must be on or off");
        if (k == "bar0_offset") {
            // 0xF80 is the last place for 128 bytes in a 4096-byte page: 0xF80 + 0x80 = 0x1000.
            // With the test below, 0x100 is accepted and 0x40 is not.
            if (!number(k, v, 0xF80, n)) return false;
            if (n % localcfg::kSize != 0)
                return fail(
                    "bar0_offset must be a multiple of 0x80 (the registers' 128 bytes "
                    "are aligned in their page)");
            b.bar0Offset = unsigned(n);
            return true;
        }
        if (k == "driver") return driverName(b, v);
        if (k == "uio") return parseOnOff(v, b.uio) || fail("uio must be on or off");
        if (k == "faults") return faults(b, v);
        return fail("unknown key '" + shown(k) + "' in [board]");
    }

    // It becomes a folder name: letters, digits, '_', '-' and '.', not first.
    bool driverName(BoardConfig& b, const std::string& v) {
        // The emptiness test must come first, because v[0] is read after it. Since the loop admits
        // no slash and the first character is no dot, neither ".." nor a path passes as a name.
        bool ok = !v.empty() && v.size() <= kMaxDriverName && v[0] != '.' && v[0] != '-';
        for (char c : v)
            ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.');
        if (!ok)
            return fail("bad driver name '" + shown(v) + "' (up to " +
                        std::to_string(kMaxDriverName) +
                        " letters, digits, '_', '-' or '.', as a kernel driver is named)");
        b.driver = v;
        return true;
    }

    bool faults(BoardConfig& b, const std::string& v) {
        // Only the word on its own means no faults; inside a list it is an unknown fault.
        if (v == "none") return true;
        std::stringstream ss(v);
        std::string f;
        bool any = false;
        while (std::getline(ss, f, ',')) {
            // Blanks around the commas are allowed. An empty item between two commas is refused as
            // unknown, but a single trailing comma yields no further item and passes.
            f = trim(f);
            any = true;
            if (f == "vpd-hang")
                b.vpdHang = true;
            else if (f == "no-flags")
                b.noFlags = true;
            else if (f == "sticky-flags")
                b.stickyFlags = true;
            else if (f == "no-irq")
                b.noIrq = true;
            else if (f == "spurious-irq")
                b.spuriousIrq = true;
            else
                return fail("unknown fault '" + shown(f) + "'");
        }
        // An empty value gives getline nothing to read, so `any` is still false here.
        return any || fail("faults needs a list");
    }

    // Runs after the whole text because `uio` and `driver` may come in either order within a
    // section. Naming the UIO driver explicitly along with uio = on is accepted.
    bool drivers() {
        for (const auto& b : m.boards) {
            line = b.line;
            if (b.uio && !b.driver.empty() && b.driver != dkr7::kUioDriver)
                return fail(std::string("uio = on binds the board to the ") + dkr7::kUioModule +
                            " module (driver " + dkr7::kUioDriver + "), but driver names " +
                            b.driver);
        }
        return true;
    }

    // Each port's board (its index + 1), so that thousands of boards are
    // checked in one pass: the boards before the one at hand do not overlap
    // each other, so a port has at most one.
    bool overlaps() {
        // Both ranges are half open, so neighbours that merely touch do not collide: one ending
        // before 0x308 and one starting at 0x308 are apart.
        auto hit = [](unsigned a, unsigned n, unsigned b, unsigned m) {
            return a < b + m && b < a + n;
        };
        std::vector<std::uint32_t> owner(0x10000, 0);
        for (std::size_t i = 0; i < m.boards.size(); ++i) {
            const auto& a = m.boards[i];
            // Base 0 means unassigned, so any number of boards may have it without colliding.
            if (a.base == 0) continue;
            line = a.line;
            if (hit(a.base, dkr7::kPortCount, pc::pic::kMasterCommand,
                    pc::pic::kPortsPerController) ||
                hit(a.base, dkr7::kPortCount, pc::pic::kSlaveCommand, pc::pic::kPortsPerController))
                return fail("board ports overlap the interrupt controller ports");
            // A board can straddle two earlier ones, one at each end. The lowest index wins, so
            // the message names the one that comes first in the file.
            std::uint32_t earliest = 0;
            for (unsigned p = a.base; p < a.base + dkr7::kPortCount; ++p)
                if (owner[p] != 0 && (earliest == 0 || owner[p] < earliest)) earliest = owner[p];
            if (earliest != 0)
                return fail("board ports overlap the board of line " +
                            std::to_string(m.boards[earliest - 1].line));
            // Ports are claimed only once all of them were found free, which keeps one owner per
            // port for the boards that follow.
            for (unsigned p = a.base; p < a.base + dkr7::kPortCount; ++p)
                owner[p] = std::uint32_t(i + 1);
        }
        return true;
    }

    bool run(std::string_view text) {
        std::set<std::string> seen;
        // Null until the first [board], which is what sends a key to setting() or boardKey(). It
        // is taken anew after each emplace_back(), since growing the list may move the boards.
        BoardConfig* board = nullptr;
        std::size_t pos = 0;
        // With `<=`, a text ending in a newline gets one more pass over an empty last line, which
        // then breaks out.
        while (pos <= text.size()) {
            std::size_t nl = text.find('\n', pos);
            if (nl == std::string_view::npos) nl = text.size();
            std::string_view raw = text.substr(pos, nl - pos);
            pos = nl + 1;
            ++line;
            // Checked on the raw line, so blanks and comments count towards the limit.
            if (raw.size() > kMaxMachineLineBytes)
                return fail("line too long (more than " + std::to_string(kMaxMachineLineBytes) +
                            " bytes)");
            // A '#' starts a comment wherever it stands, so no value can contain one, not even a
            // serial text or a trace path. Without one, substr() takes the whole line.
            std::size_t hash = raw.find('#');
            std::string l = trim(raw.substr(0, hash));
            if (l.empty()) {
                if (nl == text.size()) break;
                continue;
            }
            if (l.front() == '[') {
                if (l != "[board]") return fail("unknown section " + shown(l));
                m.boards.emplace_back();
                board = &m.boards.back();
                board->line = line;
                // Duplicates are looked for per section: each board may set `base` once.
                seen.clear();
                continue;
            }
            // The first '=' splits the line, so the value itself may contain more of them.
            std::size_t eq = l.find('=');
            if (eq == std::string::npos) return fail("expected key = value");
            std::string k = trim(l.substr(0, eq));
            std::string v = trim(l.substr(eq + 1));
            if (k.empty()) return fail("expected key = value");
            if (!seen.insert(k).second) return fail("duplicate key '" + shown(k) + "'");
            if (!(board ? boardKey(*board, k, v) : setting(k, v))) return false;
            if (nl == text.size()) break;
        }
        // Overlaps are reported before driver conflicts if a text has both.
        return overlaps() && drivers();
    }
};

}  // namespace

bool parseMachineText(std::string_view text, const std::string& name, MachineConfig& out,
                      std::string& error) {
    MachineConfig m;
    Parser p{name, m, error};
    if (!p.run(text)) return false;
    out = std::move(m);
    return true;
}

bool parseMachineFile(const std::string& path, MachineConfig& out, std::string& error) {
    // Not blocking: a FIFO without a writer is refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot open the file: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::string text;
    bool ok = false;
    // Asks about the open descriptor rather than the path, so the file checked is the file read,
    // even if the path is replaced meanwhile. A directory can be opened for reading and is refused
    // here.
    if (::fstat(fd, &st) != 0) {
        error = path + ": cannot read the file: " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
    } else {
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = path + ": cannot read the file: " + std::strerror(errno);
                break;
            }
            if (n == 0) {
                // Set only at the end of the file; every other way out of the loop has already
                // filled `error`.
                ok = true;
                break;
            }
            // Counts the bytes really read instead of trusting the size fstat() gave, so a file
            // that grows while it is read still meets the limit.
            if (text.size() + std::size_t(n) > kMaxMachineFileBytes) {
                error = path + ": file too large (more than " +
                        std::to_string(kMaxMachineFileBytes) + " bytes)";
                break;
            }
            text.append(buf, std::size_t(n));
        }
    }
    ::close(fd);
    if (!ok) return false;
    // A byte-order mark some editors put first is no part of the first key.
    std::string_view body = text;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    MachineConfig m;
    // The path serves as the name in messages, so an error in the third line starts with the path
    // and ":3: ".
    if (!parseMachineText(body, path, m, error)) return false;
    m.source = path;
    out = std::move(m);
    return true;
}

}  // namespace sim
