#include "platform/hw/watcher.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace hw {

namespace {

// Every descriptor but those in `keep` closed: the watcher holds no
// terminal, no other watcher's line to its program, no other file.
void closeAllBut(std::vector<int> keep) {
    std::sort(keep.begin(), keep.end());
    unsigned next = 0;
    for (int fd : keep) {
        if (fd < 0 || unsigned(fd) < next) continue;
        if (unsigned(fd) > next) close_range(next, unsigned(fd) - 1, 0);
        next = unsigned(fd) + 1;
    }
    close_range(next, ~0u, 0);
}

// A name of its own: in /proc/PID/comm, and in the command line ps shows
// (this process's copy of the program's argument area, written over).
void takeName() {
    prctl(PR_SET_NAME, kWatcherName, 0, 0, 0);
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::string args;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        args.append(buf, std::size_t(n));
    close(fd);
    // The area starts at argv[0]; written over only if it is where it is
    // expected to be.
    char* area = program_invocation_name;
    const std::size_t len = args.size();
    if (!area || len <= std::strlen(kWatcherName) || std::memcmp(area, args.data(), len) != 0)
        return;
    std::memset(area, 0, len);
    std::memcpy(area, kWatcherName, std::strlen(kWatcherName));
}

}  // namespace

Watcher::~Watcher() {
    release();
}

bool Watcher::watch(std::function<void()> giveBack) {
    if (pid_ >= 0) return true;
    // A socket pair rather than a pipe: telling a watcher that has gone
    // (killed on its own) raises no SIGPIPE in the program.
    int s[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(s[0]);
        close(s[1]);
        return false;
    }
    if (pid == 0) {
        takeName();  // first, so that it is never seen under the program's name
        setsid();    // no signal of the program's terminal or group reaches it
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
            std::signal(sig, SIG_IGN);
        std::vector<int> keep = keep_;
        keep.push_back(s[0]);
        closeAllBut(keep);
        char c = 0;
        ssize_t n;
        while ((n = read(s[0], &c, 1)) < 0 && errno == EINTR) {
        }
        if (n == 0) giveBack();  // the program is gone without giving the board back
        _exit(0);
    }
    close(s[0]);
    pipe_ = s[1];
    pid_ = pid;
    return true;
}

void Watcher::release() {
    if (pid_ < 0) return;
    const char c = 'q';
    (void)!send(pipe_, &c, 1, MSG_NOSIGNAL);
    close(pipe_);
    pipe_ = -1;
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace hw
