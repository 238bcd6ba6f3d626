// The watcher: a small process of its own that gives a board back when the
// program using it ends without doing so (SIGKILL, a crash, a signal that
// ends it at once).  It is forked when the program takes the board's
// INTCSR over and waits on a pipe whose only writer is the program: the
// pipe closes when the program is gone, however it went.
//
// It keeps only the descriptors it is given (the board's files; the port
// file also carries the board's lock, so the board stays locked until the
// watcher is done), leaves the program's session (no signal of the terminal
// reaches it), and has a name of its own in ps and /proc/PID/comm, so that
// whatever ends the program by its name leaves the watcher alone.  It ends
// when its work is done.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

#include "platform/hw/irq_source.h"

namespace hw {

constexpr const char* kWatcherName = "dkr7-watcher";

class Watcher : public Guard {
  public:
    // `keep`: the descriptors the watcher needs; every other one is closed in it.
    explicit Watcher(std::vector<int> keep) : keep_(std::move(keep)) {}
    ~Watcher() override;
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Starts the process: `giveBack` runs in it, once, if this program ends
    // without release().  False when no process could be started.
    bool watch(std::function<void()> giveBack) override;
    // The program gave the board back itself: the watcher ends without
    // acting, and is waited for.
    void release() override;

  private:
    std::vector<int> keep_;
    int pipe_ = -1;
    pid_t pid_ = -1;
};

}  // namespace hw
