// The result of the last unattended run of a board in the Prometheus text
// format, for node_exporter's textfile collector: a lab's Prometheus then
// sees every board of every test PC.
#pragma once

#include <optional>
#include <string>

#include "app/record.h"

namespace metrics {

// Before the test: the file can be written where it is to be (its folder
// is there and writable; a file already there is a regular one).  False and
// a message naming the fault otherwise.
bool checkPlace(const std::string& path, std::string& error);

// The text of the file: each figure of the run, labelled by the board's
// serial number, base and the host.
std::string text(const record::Run& run, const std::optional<record::Board>& board);

// Writes `content` to a new file beside `path` and renames it over `path`,
// so the collector never reads half a file.  False and a message otherwise.
bool replace(const std::string& path, const std::string& content, std::string& error);

}  // namespace metrics
