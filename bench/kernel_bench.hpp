// What the rows of vesk_kernel_bench share: reading the time-stamp counter, turning its
// ticks into core cycles, medians, and the processor checks that decide which rows run.
#pragma once

#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cpu_features.hpp"

namespace vesk_bench {

// The TSC, fenced so that the work before and after stays on its side.
inline uint64_t tsc() {
    _mm_lfence();
    const uint64_t t = __rdtsc();
    _mm_lfence();
    return t;
}

// Core cycles per TSC tick over a chain of dependent adds, 100 per pass at one core cycle
// each whatever the clock, while the TSC counts the same time at its constant rate. The
// loop counter runs beside the chain, not in it.
inline double core_per_tsc_once(uint64_t passes) {
    uint64_t x = 0, n = passes;
    const uint64_t t0 = tsc();
    __asm__ volatile(
        "1:\n\t"
        ".rept 100\n\t"
        "add $1, %0\n\t"
        ".endr\n\t"
        "dec %1\n\t"
        "jnz 1b"
        : "+r"(x), "+r"(n));
    const uint64_t t1 = tsc();
    return static_cast<double>(100 * passes) / static_cast<double>(t1 - t0);
}

// The highest of several short measurements: an interruption can only lower one.
inline double core_per_tsc() {
    double best = 0;
    for (int run = 0; run < 9; ++run) best = std::max(best, core_per_tsc_once(2000));
    return best;
}

// One run between two calibrations: its TSC ticks and its core cycles at the clock of the
// moments around it (the clock of a shared machine drifts).
struct timed_run {
    double ticks;
    double core_cycles;
};

template <class Run>
timed_run time_run(Run run) {
    const double before = core_per_tsc_once(300);
    const uint64_t t0 = tsc();
    run();
    const uint64_t t1 = tsc();
    const double after = core_per_tsc_once(300);
    const auto ticks = static_cast<double>(t1 - t0);
    return {ticks, ticks * (before + after) / 2};
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

using vesk_test::cpu_runs_avx2;
using vesk_test::cpu_runs_avx512;

}  // namespace vesk_bench
