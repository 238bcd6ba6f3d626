#include "app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/record.h"
#include "platform/boot/boot.h"

namespace {

constexpr const char* kName = "dkr7test";

void usage() {
    std::printf(
        "\n"
        "Unattended test (no full screen; for scripts):\n"
        "  %s --batch [--base=HEX] [--irq=on|off] [--errors=stop|count]\n"
        "           [--passes=N | --seconds=S] [--record=FILE] [--sim | --sim=FILE | --hw]\n"
        "  --batch          run the loopback test of the board and print the test\n"
        "                   window's lines; it stops after N passes, S seconds, at the\n"
        "                   first error (the default), or on SIGINT or SIGTERM; with\n"
        "                   neither a number of passes nor of seconds it runs until stopped\n"
        "  --base=HEX       the board at this I/O base (needed when there are several)\n"
        "  --irq=on|off     use the board's interrupt (default off, as at start-up)\n"
        "  --errors=stop|count  stop at the first error, or count errors and go on\n"
        "  --passes=N       stop after N passes\n"
        "  --seconds=S      stop after S seconds (of the machine's clock)\n"
        "  Exit status: 0 the test passed, 1 it failed, 2 bad usage, machine file or\n"
        "  record, 3 not run (no PCI BIOS, no board, nothing answers at the base, no\n"
        "  usable IRQ for --irq=on), 128+N stopped by signal N.\n"
        "\n"
        "  --record=FILE    append one JSON line per test run to FILE (also for the\n"
        "                   full-screen program, which records every test it runs)\n"
        "\n"
        "Burn-in of every board, an hour each, one record line per run (with jq):\n"
        "  for b in $(pciscan --json | jq '.[].base'); do\n"
        "    %s --batch --base=$(printf %%X $b) --irq=on --errors=count \\\n"
        "        --seconds=3600 --record=burn-in.jsonl || echo \"board $b: status $?\"\n"
        "  done\n",
        kName, kName);
}

int refuse(const std::string& what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kName, what.c_str(), kName);
    return 2;
}

// "1F0", "0x1F0" or "1F0h"; 1..FFFE.
bool parseBase(const char* s, std::uint16_t& out) {
    std::string t = s;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    if (!t.empty() && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
    if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789abcdefABCDEF") != t.npos)
        return false;
    const unsigned long v = std::strtoul(t.c_str(), nullptr, 16);
    if (v == 0 || v > 0xFFFE) return false;
    out = std::uint16_t(v);
    return true;
}

bool parseCount(const char* s, std::uint64_t& out) {
    if (*s < '0' || *s > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 10);
    if (errno != 0 || *end != '\0' || v == 0) return false;
    out = v;
    return true;
}

bool parseSeconds(const char* s, double& out) {
    if ((*s < '0' || *s > '9') && *s != '.') return false;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (*end != '\0' || !std::isfinite(v) || v <= 0 || v > 1e9) return false;
    out = v;
    return true;
}

const char* valueOf(const char* arg, const char* name) {
    const std::size_t n = std::strlen(name);
    return std::strncmp(arg, name, n) == 0 && arg[n] == '=' ? arg + n + 1 : nullptr;
}

}  // namespace

int startDkr7test(int argc, char** argv, AppOptions& options) {
    std::vector<char*> rest{argv[0]};
    std::vector<std::string> seen;
    std::string batchOnly;  // the first option that needs --batch
    bool help = false, answered = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = nullptr;
        std::string name = a;
        if (std::size_t eq = name.find('='); eq != name.npos) name.resize(eq);
        auto once = [&]() {
            for (auto& s : seen)
                if (s == name) return false;
            seen.push_back(name);
            return true;
        };
        if (std::strcmp(a, "--batch") == 0) {
            if (!once()) return refuse("--batch given twice");
            options.batch = true;
        } else if ((v = valueOf(a, "--base"))) {
            if (!once()) return refuse("--base given twice");
            if (!parseBase(v, options.base))
                return refuse(
                    std::string("--base needs a hexadecimal I/O base from 1 to FFFE, not '") + v +
                    "'");
            if (batchOnly.empty()) batchOnly = name;
        } else if ((v = valueOf(a, "--irq"))) {
            if (!once()) return refuse("--irq given twice");
            if (std::strcmp(v, "on") != 0 && std::strcmp(v, "off") != 0)
                return refuse("--irq must be on or off");
            options.irqOn = std::strcmp(v, "on") == 0;
            if (batchOnly.empty()) batchOnly = name;
        } else if ((v = valueOf(a, "--errors"))) {
            if (!once()) return refuse("--errors given twice");
            if (std::strcmp(v, "stop") != 0 && std::strcmp(v, "count") != 0)
                return refuse("--errors must be stop or count");
            options.countErrors = std::strcmp(v, "count") == 0;
            if (batchOnly.empty()) batchOnly = name;
        } else if ((v = valueOf(a, "--passes"))) {
            if (!once()) return refuse("--passes given twice");
            if (!parseCount(v, options.passes))
                return refuse(std::string("--passes needs a whole number of 1 or more, not '") + v +
                              "'");
            if (batchOnly.empty()) batchOnly = name;
        } else if ((v = valueOf(a, "--seconds"))) {
            if (!once()) return refuse("--seconds given twice");
            if (!parseSeconds(v, options.seconds))
                return refuse(std::string("--seconds needs a number of seconds above 0, not '") +
                              v + "'");
            if (batchOnly.empty()) batchOnly = name;
        } else if ((v = valueOf(a, "--record"))) {
            if (!once()) return refuse("--record given twice");
            if (*v == '\0') return refuse("--record= needs a file name");
            options.record = v;
        } else {
            // Whichever of --help and --version comes first is answered.
            if (!answered && std::strcmp(a, "--help") == 0) help = answered = true;
            if (std::strcmp(a, "--version") == 0) answered = true;
            rest.push_back(argv[i]);
        }
    }
    rest.push_back(nullptr);
    if (!answered) {
        if (!batchOnly.empty() && !options.batch) return refuse(batchOnly + " needs --batch");
        if (options.passes && options.seconds)
            return refuse("--passes and --seconds exclude each other");
    }

    const int status = boot::start(int(rest.size() - 1), rest.data(),
                                   {kName, "Test program of the DKR7-PCI discrete-signal board."});
    if (status >= 0) {
        if (status == 0 && help) usage();
        return status;
    }
    if (!options.record.empty()) {
        std::string error;
        if (!record::open(options.record, error)) {
            std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
            boot::finish();
            return 2;
        }
    }
    return -1;
}
