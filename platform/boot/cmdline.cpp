/*
 * Turns one option table into getopt_long's tables, then walks argv and hands each value to its
 * option's take callback at once. A long option comes back as a number made from its table index,
 * a short one as its letter, and both lead to the same entry. The first fault prints a message and
 * ends the parse, but the callbacks of options before it have already run. getopt keeps its
 * position in globals, so parses must not overlap.
 */
#include "platform/boot/cmdline.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <set>

namespace boot {

namespace {

// getopt_long's value for options[i]: beyond every character.
constexpr int kFirstLong = 0x100;
constexpr int kHelp = 1, kVersion = 2;

std::string nameOf(const char* arg) {
    std::string s = arg;
    if (std::size_t eq = s.find('='); eq != s.npos) s.resize(eq);
    return s;
}

// The options whose name begins with what was typed: getopt_long takes an
// unambiguous beginning, so two or more is why it refused.
std::string candidates(const std::string& typed, const std::vector<struct option>& longs) {
    // Needs "--" and at least one more character. With hw and help in the table, "--h" gives
    // "--hw, --help"; a single match gives "".
    if (typed.size() < 3 || typed[1] != '-') return "";
    const std::string begun = typed.substr(2);
    std::string list;
    int n = 0;
    for (const struct option& o : longs)
        if (o.name && std::strncmp(o.name, begun.c_str(), begun.size()) == 0)
            list += (n++ ? ", --" : "--") + std::string(o.name);
    return n >= 2 ? list : "";
}

// How the option is written with its value, for a message: the first form
// --help shows it in ("--passes=N").
std::string formOf(const Option& o) {
    // Takes the first word after the indent: "  --sim        the built-in" gives "--sim".
    const char* h = o.help;
    while (*h == ' ')
        ++h;
    std::size_t n = std::strcspn(h, " \n");
    return std::string(h, n);
}

}  // namespace

int refuseUsage(const char* program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, what.c_str(), program);
    return 2;
}

Parsed parseOptions(int argc, char** argv, const char* program,
                    const std::vector<Option>& options) {
    std::vector<struct option> longs;
    std::string shorts = ":h";  // ':' first: a missing value is told apart
    for (std::size_t i = 0; i < options.size(); ++i) {
        const Option& o = options[i];
        const int has = o.arg == Option::None       ? no_argument
                        : o.arg == Option::Required ? required_argument
                                                    : optional_argument;
        // The index travels in the value: options[2] comes back as 0x102, and subtracting
        // kFirstLong recovers it.
        longs.push_back({o.name, has, nullptr, kFirstLong + int(i)});
        if (o.letter) {
            shorts += o.letter;
            // An Optional option's letter gets no colon, so its short form never takes a value.
            if (o.arg == Option::Required) shorts += ':';
        }
    }
    longs.push_back({"help", no_argument, nullptr, kHelp});
    longs.push_back({"version", no_argument, nullptr, kVersion});
    // getopt_long stops at this zero entry; candidates() skips it by its null name.
    longs.push_back({nullptr, 0, nullptr, 0});

    auto refuse = [&](const std::string& what) {
        refuseUsage(program, what);
        return Parsed::Refused;
    };
    std::set<const Option*> seen;
    std::set<std::string> groups;
    // Silences getopt's own messages, so a fault is reported once, through refuse.
    opterr = 0;
    optind = 0;  // a fresh start, also for a second parse in one process
    for (;;) {
        const int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
        if (c == -1) break;
        // An option refused is the argument just passed over.
        const char* typed = argv[optind > 0 ? optind - 1 : 0];
        if (c == 'h' || c == kHelp) return Parsed::Help;
        if (c == kVersion) return Parsed::Version;
        const Option* o = nullptr;
        if (c >= kFirstLong) o = &options[std::size_t(c - kFirstLong)];
        for (const Option& x : options)
            if (c < kFirstLong && x.letter && x.letter == c) o = &x;
        if (c == '?' || c == ':') {
            // For a known option optopt holds its table value or letter; for a long name that is
            // unknown or ambiguous it is 0, which leaves the typed text to go by.
            const int which = optopt;
            for (const Option& x : options)
                if ((which >= kFirstLong && &x == &options[std::size_t(which - kFirstLong)]) ||
                    (which > 0 && which < kFirstLong && x.letter == which))
                    o = &x;
            if (c == ':' && o)
                return refuse("--" + std::string(o->name) + " needs a value: " + formOf(*o));
            if (o) return refuse("--" + std::string(o->name) + " takes no value");
            if (which == kHelp || which == kVersion)
                return refuse(std::string(which == kHelp ? "--help" : "--version") +
                              " takes no value");
            // The letter comes from optopt because in a cluster such as -xy getopt may not have
            // moved past the argument yet.
            if (which > 0 && which < kFirstLong)
                return refuse(std::string("unknown option '-") + char(which) + "'");
            const std::string name = nameOf(typed);
            if (std::string many = candidates(name, longs); !many.empty())
                return refuse("ambiguous option '" + name + "': " + many);
            return refuse("unknown option '" + name + "'");
        }
        if (!o) return refuse(std::string("unknown option '") + typed + "'");
        // Keyed by the entry's address, so the long and short forms count as one option. This runs
        // before the group test, so "--sim --sim" is reported as a repeat and "--sim --hw" as two
        // machines.
        if (!seen.insert(o).second)
            return refuse("--" + std::string(o->name) + " given more than once");
        if (o->group && !groups.insert(o->group).second)
            return refuse(std::string("more than one ") + o->group + " chosen");
        std::string error;
        if (o->take && !o->take(optarg, error)) return refuse(error);
    }
    // getopt_long normally moves plain arguments behind the options, so the first one left over is
    // at optind. For "--sim pc.txt" the message ends "(give it as --sim=pc.txt)".
    if (optind < argc) {
        std::string what = std::string("unexpected argument '") + argv[optind] + "'";
        // "--sim FILE": an optional value must be joined to its option.
        const char* before = optind >= 2 ? argv[optind - 1] : "";
        for (const Option& o : options)
            if (o.arg == Option::Optional && std::strncmp(before, "--", 2) == 0 &&
                std::strcmp(before + 2, o.name) == 0)
                what += " (give it as " + formOf(o) + "=" + argv[optind] + ")";
        return refuse(what);
    }
    return Parsed::Go;
}

}  // namespace boot
