#include "app/wait_display.h"

#include <poll.h>

namespace {

// Looks at the terminal itself at least this often while idle, so that it
// notices a resize even when no key comes.
constexpr int kLookEvery = 8;
// An idle wait that ran out sleeps for this many passes at once: the passes
// still come at the asked rate on average (they pace the register
// refresh), the process wakes less often, and input still ends a wait at
// once.
constexpr int kPassesPerWait = 4;
// Mouse input kept while the keyboard is polled for a key.
constexpr std::size_t kHeldMax = 64;

}  // namespace

bool WaitDisplay::readable(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, timeoutMs);
    if (r == 0) return false;
    if (r == 1 && !(p.revents & POLLIN)) {  // input gone: rest anyway, then look
        if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
    }
    return true;  // input, a hang-up, or a signal such as a resize
}

bool WaitDisplay::look(TEvent& event) {
    skipped_ = 0;
    const bool got = inner_.getEvent(event, 0);
    nothingHeld_ = !got;
    return got;
}

bool WaitDisplay::keyPending() {
    for (const TEvent& e : held_)
        if (e.what == evKeyDown) return true;
    nothingHeld_ = false;
    banked_ = 0;
    while (inner_.inputPending()) {
        TEvent e;
        if (!inner_.getEvent(e, 0)) break;
        // A drag during a long busy loop must not pile up without end.
        if (e.what != evKeyDown && held_.size() >= kHeldMax) continue;
        held_.push_back(e);
        if (e.what == evKeyDown) return true;
    }
    return false;
}

bool WaitDisplay::getEvent(TEvent& event, int timeoutMs) {
    if (!held_.empty()) {
        event = held_.front();
        held_.pop_front();
        return true;
    }
    // After an empty look the terminal holds nothing decoded or buffered,
    // so only the descriptor can bring input; a key that comes meanwhile is
    // found by the wait that follows at once.
    if (timeoutMs <= 0) {
        if (nothingHeld_ && ++skipped_ < kLookEvery) return false;
        return look(event);
    }
    if (!nothingHeld_ && look(event)) return true;
    if (banked_ > 0) {
        --banked_;
        if (++skipped_ < kLookEvery) return false;
        return look(event);
    }
    if (!readable(timeoutMs * kPassesPerWait)) {
        banked_ = kPassesPerWait - 1;
        if (++skipped_ < kLookEvery) return false;
    }
    return look(event);
}
