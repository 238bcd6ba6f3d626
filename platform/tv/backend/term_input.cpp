#include "platform/tv/backend/term_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/term/term_guard.h"

namespace {

// Reads a little at a time so a flood of input is decoded between reads
// instead of piling up; what stays in the terminal is read on the next look.
constexpr std::size_t kChunk = 4096;
constexpr int kReadsPerLook = 16;

timespec toTimespec(TermInput::Clock::duration d) {
    if (d < TermInput::Clock::duration::zero()) d = TermInput::Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
}

}  // namespace

void TermInput::start(int fd, TermDecoder::Charset charset,
                      std::vector<TermDecoder::KeyString> keys) {
    fd_ = fd;
    decoder_ = TermDecoder(charset);
    decoder_.setKeyStrings(std::move(keys));
    partial_ = false;
    ended_ = false;
}

void TermInput::take(const char* p, std::size_t n) {
    decoder_.feed(p, n);
    // Every byte that comes gives a held sequence the full delay again.
    partial_ = decoder_.holdsPartial();
    if (partial_)
        escDeadline_ = Clock::now() + (decoder_.holdsSequence() ? kSequenceDelay : kEscDelay);
}

void TermInput::expireIfDue(Clock::time_point now) {
    if (partial_ && now >= escDeadline_) {
        decoder_.expire();
        partial_ = false;
    }
}

void TermInput::readNow(bool readable) {
    for (int i = 0; i < kReadsPerLook && !ended_ && fd_ >= 0; ++i) {
        // A wait that just saw input has looked already.
        if (i > 0 || !readable) {
            pollfd p{fd_, POLLIN, 0};
            const int r = poll(&p, 1, 0);
            if (r <= 0) break;
            if (!(p.revents & POLLIN)) {
                if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ended_ = true;
                break;
            }
        }
        char buf[kChunk];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            take(buf, std::size_t(n));
            if (std::size_t(n) < sizeof buf) break;  // nothing more is there now
            continue;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
        break;
    }
    expireIfDue(Clock::now());
}

bool TermInput::keyWaiting() {
    if (decoder_.keyWaiting()) return true;
    readNow();
    return decoder_.keyWaiting();
}

TermInput::Woke TermInput::wait(Clock::time_point deadline, const sigset_t* mask) {
    // The sleep itself tells whether the terminal has input: it ends at once
    // when there is some.
    for (;;) {
        if (!decoder_.empty()) return Woke::Event;
        const Clock::time_point now = Clock::now();
        Clock::time_point until = deadline;
        if (partial_ && escDeadline_ < until) until = escDeadline_;
        if (until <= now) {
            if (until == deadline) return Woke::Timeout;
            // The escape delay ran out: what came meanwhile (a late wake on a
            // busy machine) still joins the held bytes, then they are decoded.
            readNow();
            continue;
        }
        const bool forever = until == Clock::time_point::max();
        timespec ts = forever ? timespec{} : toTimespec(until - now);
        // The guard's descriptor wakes the wait for an ending signal that
        // came before the sleep.  A terminal that hung up is not looked at
        // again.
        pollfd p[2] = {{termguard::wakeFd(), POLLIN, 0}, {fd_, POLLIN, 0}};
        const nfds_t n = (ended_ ? 0 : 1) + (p[0].fd >= 0 ? 1 : 0);
        pollfd* first = p[0].fd >= 0 ? p : p + 1;
        const int r = ppoll(first, n, forever ? nullptr : &ts, mask);
        if (r < 0) {
            if (errno == EINTR) return Woke::Signal;
            return Woke::Timeout;
        }
        if (p[0].fd >= 0 && (p[0].revents & POLLIN)) return Woke::Signal;
        if (r > 0) readNow(!ended_ && (p[1].revents & POLLIN));
    }
}
