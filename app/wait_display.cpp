#include "app/wait_display.h"

#include <poll.h>

bool WaitDisplay::getEvent(TEvent& event, int timeoutMs) {
    if (timeoutMs <= 0) {
        const bool got = inner_.getEvent(event, timeoutMs);
        nothingHeld_ = !got;
        return got;
    }
    // Right after an empty look the terminal holds nothing decoded or
    // buffered, so only the descriptor can bring input.
    if (!nothingHeld_ && inner_.getEvent(event, 0)) return true;
    nothingHeld_ = false;
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, timeoutMs);
    if (r == 0) {
        nothingHeld_ = true;
        return false;
    }
    if (r == 1 && !(p.revents & POLLIN)) poll(nullptr, 0, timeoutMs);  // input gone: rest anyway
    return inner_.getEvent(event, 0);
}
