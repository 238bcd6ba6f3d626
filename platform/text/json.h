// JSON text for the machine-readable outputs (the board listing, the test
// record): strings are always UTF-8, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace json {

// Appends `utf8` as a JSON string literal: quotes, backslashes and control
// characters escaped; invalid UTF-8 becomes U+FFFD, so the output is always
// valid JSON.
void appendString(std::string& out, std::string_view utf8);
// The same for a text held in code page 866.
void appendCp866(std::string& out, std::string_view cp866Text);

}  // namespace json
