/*
 * Fills the caller's AppOptions from the command line through a table of options whose handlers
 * check and store one value each. The shared start-up code gets that table together with a closing
 * check for combinations of options. Once it lets the program go on, the output files are checked,
 * and the record is opened for the rest of the run.
 */
#include "app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/metrics.h"
#include "app/record.h"
#include "platform/boot/boot.h"

namespace {

constexpr const char* kName = "dkr7test";

// This text is printed as it stands, so the doubled backslash before a line end comes out as one,
// and the shell loop can be pasted.
constexpr const char* kEpilogue =
    "\n"
    "  Exit status: 0 the test passed, 1 it failed, 2 bad usage, machine file,\n"
    "  record or metrics file (or results that could not all be written), 3 not\n"
    "  run (no PCI BIOS, no board, nothing answers at the base, the board's serial\n"
    "  EEPROM does not answer, no usable IRQ for --irq=on); a run stopped by a\n"
    "  signal ends by that signal.  The full-screen program ends with 3 after a\n"
    "  start-up failure (no PCI BIOS, no board, nothing at the base).\n"
    "\n"
    "Burn-in of every board, an hour each, one record line per run (with jq):\n"
    "  for b in $(pciscan --json | jq -r '.boards[].base_hex'); do\n"
    "    dkr7test --batch --base=$b --irq=on --errors=count --seconds=3600 \\\n"
    "        --record=burn-in.jsonl || echo \"board $b: status $?\"\n"
    "  done\n";

// "1F0", "0x1F0" or "1F0h"; 1..FFFE.
bool parseBase(const char* s, std::uint16_t& out) {
    std::string t = s;
    // The prefix goes only when something follows it, so a bare "0x" keeps its x and fails the
    // digit test below.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    if (!t.empty() && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
    // Leading zeros count towards the four digits: "01F0" passes, "001F0" does not. With nothing
    // but hex digits left, strtoul can neither overflow nor stop early, so it needs no end
    // pointer.
    if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789abcdefABCDEF") != t.npos)
        return false;
    const unsigned long v = std::strtoul(t.c_str(), nullptr, 16);
    // Zero is refused because AppOptions uses it for "no base given".
    if (v == 0 || v > 0xFFFE) return false;
    out = std::uint16_t(v);
    return true;
}

bool parseCount(const char* s, std::uint64_t& out) {
    // strtoull itself would skip spaces and accept a sign, turning "-1" into a huge count;
    // requiring a digit first rules both out.
    if (*s < '0' || *s > '9') return false;
    // Overflow is reported through errno, which strtoull does not clear on success, so an old
    // value would look like a failure.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 10);
    if (errno != 0 || *end != '\0' || v == 0) return false;
    out = v;
    return true;
}

bool parseSeconds(const char* s, double& out) {
    // Besides signs and spaces this keeps out the words "inf" and "nan", which strtod accepts.
    if ((*s < '0' || *s > '9') && *s != '.') return false;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // A number too large for a double, such as 1e999, becomes infinity and fails here; a lone "."
    // converts nothing and leaves end on the dot.
    if (*end != '\0' || !std::isfinite(v) || v <= 0 || v > 1e9) return false;
    out = v;
    return true;
}

// One of two words, as a flag.
bool takeChoice(const char* v, const char* name, const char* no, const char* yes, bool& out,
                std::string& error) {
    // The match is exact, case included, and out keeps its default on a wrong word. For --irq,
    // "on" stores true and "off" stores false.
    if (std::string(v) == yes || std::string(v) == no) {
        out = std::string(v) == yes;
        return true;
    }
    error = std::string("--") + name + " must be " + no + " or " + yes + ", not '" + v + "'";
    return false;
}

bool takeFileName(const char* v, const char* name, std::string& out, std::string& error) {
    // The comma expression stores the message and then returns false.
    if (*v == '\0') return error = std::string("--") + name + " needs a file name", false;
    out = v;
    return true;
}

}  // namespace

int startDkr7test(int argc, char** argv, AppOptions& o) {
    using boot::Option;
    std::string batchOnly;  // the first option given that needs --batch
    // The name is only noted here and judged in the closing check, so --batch may also come after
    // the options that need it.
    auto needsBatch = [&](const char* name) {
        if (batchOnly.empty()) batchOnly = std::string("--") + name;
    };
    const std::vector<Option> options = {
        {"batch", Option::None,
         "\n"
         "Unattended test (no full screen; for scripts):\n"
         "  --batch      run the loopback test of the board and print the test\n"
         "               window's lines; it stops after N passes, S seconds, at the\n"
         "               first error (the default), or on SIGINT, SIGTERM, SIGHUP or\n"
         "               SIGQUIT; with neither passes nor seconds it runs until stopped\n",
         [&](const char*, std::string&) { return o.batch = true; }},
        {"base", Option::Required,
         "  --base=HEX   the board at this I/O base (needed when there are several)\n",
         [&](const char* v, std::string& error) {
             // Noted before the value is parsed, as in the other handlers that need --batch.
             needsBatch("base");
             if (parseBase(v, o.base)) return true;
             error =
                 std::string("--base needs a hexadecimal I/O base from 1 to FFFE, not '") + v + "'";
             return false;
         }},
        {"irq", Option::Required,
         "  --irq=on|off use the board's interrupt (default off, as at start-up)\n",
         [&](const char* v, std::string& error) {
             needsBatch("irq");
             return takeChoice(v, "irq", "off", "on", o.irqOn, error);
         }},
        {"errors", Option::Required,
         "  --errors=stop|count\n"
         "               stop at the first error, or count errors and go on\n",
         [&](const char* v, std::string& error) {
             needsBatch("errors");
             return takeChoice(v, "errors", "stop", "count", o.countErrors, error);
         }},
        {"passes", Option::Required, "  --passes=N   stop after N passes\n",
         [&](const char* v, std::string& error) {
             needsBatch("passes");
             if (parseCount(v, o.passes)) return true;
             error = std::string("--passes needs a whole number of 1 or more, not '") + v + "'";
             return false;
         }},
        {"seconds", Option::Required,
         "  --seconds=S  stop after S seconds (of the machine's clock)\n",
         [&](const char* v, std::string& error) {
             needsBatch("seconds");
             if (parseSeconds(v, o.seconds)) return true;
             error = std::string("--seconds needs a number of seconds above 0, not '") + v + "'";
             return false;
         }},
        {"quiet", Option::None, "  --quiet, -q  print only the summary line at the end\n",
         [&](const char*, std::string&) {
             needsBatch("quiet");
             // The assignment yields true, which is also the handler's success result.
             return o.quiet = true;
         },
         nullptr, 'q'},
        {"metrics", Option::Required,
         "  --metrics=FILE\n"
         "               write the run's result to FILE in the Prometheus text format\n"
         "               (for node_exporter's textfile collector), replacing it whole\n",
         [&](const char* v, std::string& error) {
             needsBatch("metrics");
             return takeFileName(v, "metrics", o.metrics, error);
         }},
        {"record", Option::Required,
         "\n"
         "  --record=FILE\n"
         "               append one JSON line per test run to FILE (a regular file;\n"
         "               also for the full-screen program, which records every test)\n",
         [&](const char* v, std::string& error) {
             // There is no needsBatch call here, since the full-screen program takes this option
             // too.
             return takeFileName(v, "record", o.record, error);
         }},
    };
    const int status =
        boot::start(argc, argv,
                    {kName, "Test program of the DKR7-PCI discrete-signal board.",
                     " [--record=FILE]\n"
                     "       dkr7test --batch [--base=HEX] [--irq=on|off] [--errors=stop|count]\n"
                     "                [--passes=N | --seconds=S] [--quiet] [--record=FILE]\n"
                     "                [--metrics=FILE] [--sim | --sim=FILE | --hw | --hw=DIR]",
                     kEpilogue},
                    options, [&]() -> std::string {
                        // Only the first such option is named: "--base=300 --irq=on" alone gives
                        // "--base needs --batch".
                        if (!batchOnly.empty() && !o.batch) return batchOnly + " needs --batch";
                        // The parsers refuse zero, so a nonzero value here means that the option
                        // was given.
                        if (o.passes && o.seconds)
                            return "--passes and --seconds exclude each other";
                        return "";
                    });
    // Zero or more is an exit status to hand on at once; only a negative value leads to the file
    // checks.
    if (status >= 0) return status;
    // The metrics place is checked before the record is opened (and so
    // made): a refusal leaves nothing behind.
    std::string error;
    // An empty name skips its check, and a refused metrics place ends the test before record::open
    // is reached.
    if ((!o.metrics.empty() && !metrics::checkPlace(o.metrics, error)) ||
        (!o.record.empty() && !record::open(o.record, error))) {
        std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
        // Start-up has already succeeded at this point, so this early exit has to wind it up
        // itself.
        boot::finish();
        return 2;
    }
    return -1;
}
