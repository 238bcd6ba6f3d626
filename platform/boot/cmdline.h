// The command line of the three programs, parsed from one table through
// getopt_long: each option in both forms (--opt=VALUE and --opt VALUE; an
// optional value only as --opt=VALUE), -h, --, and a message naming the
// fault for an unknown or ambiguous option, a missing or malformed value,
// an option given twice or an argument nobody takes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace boot {

struct Option {
    enum Arg { None, Required, Optional };
    const char* name;  // "passes" for --passes
    Arg arg;
    // How --help shows the option: its lines, the option in the first
    // column (two blanks, then the option), the text from column 16.
    const char* help;
    // Takes the value (null when none was given); false, with `error` set,
    // when it is refused.
    std::function<bool(const char* value, std::string& error)> take;
    // Options of one group exclude each other ("machine": --sim, --hw).
    const char* group = nullptr;
    char letter = 0;  // a short form (-h), or none
};

// What the parse asks of the caller.
enum class Parsed {
    Go,       // every option taken
    Help,     // --help (or -h) came first: the usage text is asked for
    Version,  // --version came first
    Refused,  // a fault, written to standard error with the hint to --help
};

// Parses argv by `options`.  The first of --help and --version ends the parse
// (what came before it was taken); they are not in `options`.
Parsed parseOptions(int argc, char** argv, const char* program, const std::vector<Option>& options);

// The message and hint of a refused command line, on standard error;
// returns the status for it (2).
int refuseUsage(const char* program, const std::string& what);

}  // namespace boot
