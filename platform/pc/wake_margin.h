// How much earlier than its deadline a wait of the real clock asks the
// kernel to wake it.  The kernel wakes a sleeper late, by an amount that
// depends on the machine and on its load (a few microseconds on a quiet
// machine, tens on a busy virtual one) and that drifts as the load does; the
// wait sleeps to its deadline less this margin and spins the rest.  Too
// small a margin lets a late wake run past the deadline; too large a one
// spins for nothing.
//
// The margin is the recent lateness plus three times its recent spread (both
// averaged over the last eight or so wakes), so it follows the machine
// within a few waits.  A stall of the whole machine (milliseconds) counts as
// kMaxNs: one such wake does not make the next hundred waits spin.
#pragma once

#include <algorithm>
#include <cstdint>

namespace pc {

class WakeMargin {
  public:
    static constexpr std::int64_t kMinNs = 3'000;
    static constexpr std::int64_t kMaxNs = 250'000;

    std::int64_t ns() const { return std::clamp(level_ + 3 * spread_, kMinNs, kMaxNs); }
    // A sleep that was to end at a moment ended `lateNs` after it.
    void learn(std::int64_t lateNs) {
        const std::int64_t late = std::clamp<std::int64_t>(lateNs, 0, kMaxNs);
        level_ += (late - level_) / 8;
        const std::int64_t off = late > level_ ? late - level_ : level_ - late;
        spread_ += (off - spread_) / 8;
    }

  private:
    std::int64_t level_ = 50'000;
    std::int64_t spread_ = 10'000;
};

}  // namespace pc
