// A note that a board's INTCSR could not be given back whole: the PCI
// interrupt enable (bit 6) was left off because the board could not be
// quieted first.  It outlives the program that wrote it (the watcher of a
// killed program, most often), so that the next program on the machine says
// so and the next one that uses the board gives the bit back.
//
// Where: one small file per board, in a folder only its owner may write:
// /run/dkr7 as root (gone at the next boot, as the bridge's state is),
// $XDG_RUNTIME_DIR/dkr7 or /tmp/dkr7-UID otherwise.  The file name keys the
// tree (/sys, or the --hw=DIR tree by its real path) and the board.  What a
// note says is checked before it is believed: its board, values that differ
// in bit 6 only, a pid and a short printable name.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace hw {

struct PendingRestore {
    std::uint16_t start = 0;  // INTCSR before the run (bit 6 set)
    std::uint16_t left = 0;   // what it was left at (bit 6 clear)
    long pid = 0;             // the program that ran
    std::string program;      // its name
    std::time_t when = 0;
    std::string why;  // why the board could not be quieted
};

class RestoreNote {
  public:
    RestoreNote() = default;
    // The note of board `board` (dddd:bb:dd.f) of the tree at `sysfsRoot`.
    RestoreNote(const std::string& sysfsRoot, const std::string& board);

    bool empty() const { return path_.empty(); }
    // False when there is none, or what is there cannot be believed.
    bool read(PendingRestore& note) const;
    // False (with `error`) when it could not be written.
    bool write(const PendingRestore& note, std::string& error) const;
    void clear() const;

  private:
    std::string board_, path_;
};

// The folder of the notes ("" restores the default).  For tests.
void setNoteFolder(const std::string& folder);

}  // namespace hw
