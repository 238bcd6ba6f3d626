// The lines of a figure measured beside its floor, repeat by repeat, as
// bench/common/figures.py prints them for the whole-program figures:
//     NAME, NAME_min, NAME_max        the figure's median, least, largest
//     STEM_floor                      the floor's median
//     STEM_over_floor(_min, _max)     figure / floor, repeat by repeat
#pragma once

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "bench/common/pass_keys.h"

namespace bench {

// (figure, floor) of each repeat.
using Pairs = std::vector<std::pair<double, double>>;

inline void report(const char* name, const char* stem, const char* unit, const Pairs& pairs) {
    std::vector<double> values, floors, ratios;
    for (const auto& [v, f] : pairs) {
        values.push_back(v);
        floors.push_back(f);
        if (f > 0) ratios.push_back(v / f);
    }
    if (values.empty()) return;
    std::printf("%s %.4f %s\n", name, median(values), unit);
    std::printf("%s_min %.4f %s\n", name, *std::min_element(values.begin(), values.end()), unit);
    std::printf("%s_max %.4f %s\n", name, *std::max_element(values.begin(), values.end()), unit);
    std::printf("%s_floor %.4f %s\n", stem, median(floors), unit);
    if (ratios.empty()) return;
    std::printf("%s_over_floor %.4f ratio\n", stem, median(ratios));
    std::printf("%s_over_floor_min %.4f ratio\n", stem,
                *std::min_element(ratios.begin(), ratios.end()));
    std::printf("%s_over_floor_max %.4f ratio\n", stem,
                *std::max_element(ratios.begin(), ratios.end()));
}

// The floor of a pass: `waits` delays of 1 ms with nothing between them, on
// the installed machine's clock; the median of `passes` such passes, in ns.
inline double floorPass(int waits, int passes) {
    std::vector<double> d;
    for (int i = 0; i < passes; ++i) {
        const auto t0 = Clock::now();
        for (int w = 0; w < waits; ++w)
            pc::delay(1);
        d.push_back(double((Clock::now() - t0).count()));
    }
    return median(d);
}

}  // namespace bench
