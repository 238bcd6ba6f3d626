#include "platform/pc/wake_margin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

using pc::WakeMargin;

// Share of `n` wakes drawn by `late` that come later than the margin as it
// stands at each of them (learning as it goes).
template <class Late>
double lateShare(WakeMargin& m, int n, Late late) {
    int over = 0;
    for (int i = 0; i < n; ++i) {
        const std::int64_t l = late();
        over += l > m.ns();
        m.learn(l);
    }
    return double(over) / n;
}

TEST(WakeMargin, CoversAllButAFewWakesAndSpinsNoLongerThanItMust) {
    // A busy virtual machine: wakes 30..80 us late, now and then 200 us.
    std::mt19937 gen(7);
    std::uniform_int_distribution<std::int64_t> usual(30'000, 80'000);
    std::bernoulli_distribution rare(0.003);
    auto late = [&] { return rare(gen) ? 200'000 : usual(gen); };
    WakeMargin m;
    lateShare(m, 1000, late);  // learning
    EXPECT_LT(lateShare(m, 100'000, late), 0.03);
    // Mostly not up to the rare late wakes: they would cost more spin than
    // they save.
    std::int64_t sum = 0;
    for (int i = 0; i < 10'000; ++i) {
        m.learn(late());
        sum += m.ns();
    }
    EXPECT_LT(sum / 10'000, 120'000);
}

TEST(WakeMargin, FollowsTheMachineWithinAFewWaits) {
    WakeMargin m;
    for (int i = 0; i < 100; ++i)
        m.learn(4'000);
    EXPECT_LE(m.ns(), 6'000) << "a quiet machine: only a few microseconds of spin";
    // The machine gets busy: 60 us late every time.
    int waits = 0;
    while (m.ns() < 60'000 && waits < 100) {
        m.learn(60'000);
        ++waits;
    }
    EXPECT_LE(waits, 8);
    // Quiet again.
    waits = 0;
    while (m.ns() > 10'000 && waits < 1000) {
        m.learn(4'000);
        ++waits;
    }
    EXPECT_LE(waits, 50);
}

TEST(WakeMargin, StaysWithinItsBounds) {
    WakeMargin m;
    m.learn(10'000'000);  // the whole machine stalled for 10 ms once
    EXPECT_LT(m.ns(), WakeMargin::kMaxNs);
    for (int i = 0; i < 100; ++i)
        m.learn(10'000'000);
    EXPECT_EQ(m.ns(), WakeMargin::kMaxNs);
    for (int i = 0; i < 1000; ++i)
        m.learn(0);
    EXPECT_EQ(m.ns(), WakeMargin::kMinNs);
}

}  // namespace
