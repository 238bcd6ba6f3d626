// What the loopback benchmarks share: a keyboard that lets the test run a
// number of passes and notes the time of each of its polls (one before
// every pass), and the median of a sample.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/pc/pc.h"

namespace bench {

using Clock = std::chrono::steady_clock;

class PassKeys : public pc::KeyboardSource {
  public:
    explicit PassKeys(int passes) : passes_(passes) {}
    bool kbhit() override {
        stamps.push_back(Clock::now());
        return int(stamps.size()) > passes_;
    }
    int getch() override { return 0; }
    // The passes from the `from`-th on, in ns: each from one poll to the next.
    std::vector<double> passNs(std::size_t from = 1) const {
        std::vector<double> d;
        for (std::size_t i = from; i < stamps.size(); ++i)
            d.push_back(double((stamps[i] - stamps[i - 1]).count()));
        return d;
    }
    std::vector<Clock::time_point> stamps;

  private:
    int passes_;
};

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace bench
