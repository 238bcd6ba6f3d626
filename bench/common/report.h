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

// The figures of a series of pairs: the figure's median, least and largest,
// the floor's median, and figure / floor repeat by repeat (the repeats whose
// floor is above 0).
struct Summary {
    bool empty = true;
    double median = 0, min = 0, max = 0, floor = 0;
    bool ratios = false;
    double overFloor = 0, overFloorMin = 0, overFloorMax = 0;
};

inline Summary summarize(const Pairs& pairs) {
    std::vector<double> values, floors, ratios;
    for (const auto& [v, f] : pairs) {
        values.push_back(v);
        floors.push_back(f);
        if (f > 0) ratios.push_back(v / f);
    }
    Summary s;
    if (values.empty()) return s;
    s.empty = false;
    s.median = median(values);
    s.min = *std::min_element(values.begin(), values.end());
    s.max = *std::max_element(values.begin(), values.end());
    s.floor = median(floors);
    if (ratios.empty()) return s;
    s.ratios = true;
    s.overFloor = median(ratios);
    s.overFloorMin = *std::min_element(ratios.begin(), ratios.end());
    s.overFloorMax = *std::max_element(ratios.begin(), ratios.end());
    return s;
}

inline void report(const char* name, const char* stem, const char* unit, const Pairs& pairs) {
    const Summary s = summarize(pairs);
    if (s.empty) return;
    std::printf("%s %.4f %s\n", name, s.median, unit);
    std::printf("%s_min %.4f %s\n", name, s.min, unit);
    std::printf("%s_max %.4f %s\n", name, s.max, unit);
    std::printf("%s_floor %.4f %s\n", stem, s.floor, unit);
    if (!s.ratios) return;
    std::printf("%s_over_floor %.4f ratio\n", stem, s.overFloor);
    std::printf("%s_over_floor_min %.4f ratio\n", stem, s.overFloorMin);
    std::printf("%s_over_floor_max %.4f ratio\n", stem, s.overFloorMax);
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
