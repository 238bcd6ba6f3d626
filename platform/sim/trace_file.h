// The port trace file: one line per access, kept in memory and written out
// in large pieces (when 64 kB are held, and before every wait of the
// program), so that `tail -f` follows a running program and a long test
// costs no system call per access.  An access is held as it came and made
// into its line only when it is written out, inside the wait: between two
// waits tracing costs a store.  At the size limit one last line says that
// the trace stopped; a write that fails stops it and is kept to be
// reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace sim {

class TraceFile {
  public:
    ~TraceFile() { close(); }

    // Appends to `path`; false with the system's reason in `why`.
    bool open(const std::string& path, std::uint64_t limit, std::string& why);
    void add(const pc::PortAccess& access);
    // Everything held goes to the file now.
    void flush();
    void close();
    // From a crash handler: what is held goes out, nothing else is touched.
    void writeHeld() const;
    bool isOpen() const { return fd_ >= 0; }

    // The errno of the first write that failed, or 0.
    int error() const { return error_; }
    // Bytes the file got from this program so far (written or held).
    std::uint64_t size() const { return written_ + buf_.size() + heldBytes_; }

    static constexpr std::size_t kBuffer = 64 * 1024;

  private:
    // Every held access into its line at the end of buf_.
    void formatHeld();

    int fd_ = -1;
    std::string buf_;
    std::vector<pc::PortAccess> held_;  // after the lines in buf_
    std::size_t heldBytes_ = 0;         // their lines' length
    std::uint64_t limit_ = 0;
    std::uint64_t written_ = 0;
    bool stopped_ = false;
    int error_ = 0;
};

}  // namespace sim
