// The floors of the real-clock figures: what the programs' own waits cost
// with nothing of the programs between them, measured beside the programs
// in the same run (bench/common/figures.py).
//
//   wait_floor pass WAITS [SECONDS]
//       Passes of WAITS delays of 1 ms each, the wait scheme of the loopback
//       test and of dkr7demo's cycle (pc::delay on the real clock).  Inside
//       the first wait of each pass one short line goes to standard output,
//       as the test's screen and --batch's line do.  Ends when a byte comes
//       on standard input (looked at before each pass, as the test looks
//       for a key) or after SECONDS; prints "floor: N passes" last.
//   wait_floor idle
//       Wakes five times a second, as the idle dkr7test does for its
//       refresh, and does nothing; ends when input comes.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc/pc.h"

namespace {

using Clock = std::chrono::steady_clock;

// Standard input byte by byte when it is a terminal (the user's modes back
// at the end).
struct RawInput {
    termios saved{};
    bool raw = false;
    RawInput() {
        if (tcgetattr(0, &saved) != 0) return;
        termios t = saved;
        t.c_lflag &= tcflag_t(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        raw = tcsetattr(0, TCSANOW, &t) == 0;
    }
    ~RawInput() {
        if (raw) tcsetattr(0, TCSANOW, &saved);
    }
};

bool inputWaiting(int timeoutMs) {
    pollfd p{0, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

long gPass = 0;

void showPass() {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "pass %ld\n", gPass);
    if (write(1, line, std::size_t(n)) < 0) std::exit(1);
}

int passes(int waits, double seconds) {
    RawInput input;
    std::printf("floor: %d waits a pass\n", waits);
    std::fflush(stdout);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!inputWaiting(0) && (seconds <= 0 || Clock::now() < end)) {
        ++gPass;
        pc::setNextWaitWork(showPass);
        for (int i = 0; i < waits; ++i)
            pc::delay(1);
    }
    std::printf("floor: %ld passes\n", gPass);
    return 0;
}

int idle() {
    RawInput input;
    std::printf("floor: idle\n");
    std::fflush(stdout);
    auto next = Clock::now();
    for (;;) {
        next += std::chrono::milliseconds(200);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        if (inputWaiting(int(std::max<long long>(left.count(), 0)))) return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "pass") == 0)
        return passes(std::atoi(argv[2]), argc >= 4 ? std::atof(argv[3]) : 0);
    if (argc == 2 && std::strcmp(argv[1], "idle") == 0) return idle();
    std::fprintf(stderr, "usage: wait_floor pass WAITS [SECONDS] | wait_floor idle\n");
    return 2;
}
