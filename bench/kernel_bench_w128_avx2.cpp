// The W128 AVX2 kernels of vesk_w128 beside the absorber of vesk_w128_avx2, with the core
// clock measured around every timed run.
//
//   W128Avx2/permutation_i2
//       the AVX2 permutation of vesk_w128 (40 rounds) on a state in memory, reached through
//       permutation_i2_avx2_for_tests (tests/w128/entry_avx2_w128.cpp, built for AVX2);
//       the row is skipped when that entry is not linked into this program.
//   W128Avx2/absorb16KiB
//       avx2_process_full_blocks_i2 and vesk::avx2::vesk_absorb_blocks_avx2 over the same
//       16 KiB (128 blocks), one right after the other in every iteration, the order
//       alternating. library_over_i2 is the median over the iterations of the ratio of the
//       two neighbouring TSC timings (above 1: the kernel of vesk_w128 is faster).
//   W128Avx2/core_per_tsc
//       the calibration alone: core cycles per TSC tick over chains of dependent adds.
//
// Every run sits between two chains of dependent 64-bit adds, 100 per pass at one core
// cycle each, which give the core clock per TSC tick at that moment; *_core_cycles_per_round
// is the median over the iterations of a run's core cycles over its rounds.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "kernel_bench.hpp"
#include "i2_w128.hpp"
#include "vesk_avx2.hpp"

namespace vesk::avx2::w128 {
// Weak, so that this program links without the test entry; the row then reports why it
// did not run.
void permutation_i2_avx2_for_tests(uint64_t* state) __attribute__((weak));
}  // namespace vesk::avx2::w128

namespace {

using vesk_bench::median;
using vesk_bench::tsc;

constexpr std::size_t kBytes = 16 * 1024;
constexpr uint64_t kBlocks = kBytes / VESK_W128_BLOCK_BYTES;
constexpr double kRounds = 40.0;

using vesk_bench::time_run;
using vesk_bench::timed_run;

bool skip_without_avx2(benchmark::State& state) {
    if (vesk_bench::cpu_runs_avx2()) return false;
    state.SkipWithError("no AVX2 on this processor");
    return true;
}

std::vector<uint8_t> message() {
    std::mt19937_64 rng(16);
    std::vector<uint8_t> m(kBytes);
    for (auto& b : m) b = static_cast<uint8_t>(rng());
    return m;
}

void BM_permutation_i2(benchmark::State& state) {
    if (skip_without_avx2(state)) return;
    if (vesk::avx2::w128::permutation_i2_avx2_for_tests == nullptr) {
        state.SkipWithError("permutation_i2_avx2_for_tests (tests/w128/entry_avx2_w128.cpp) "
                            "is not linked into vesk_kernel_bench");
        return;
    }
    // Eight permutations per timed run, so that the calibrations around it stay small.
    constexpr int kPerRun = 8;
    alignas(32) uint64_t st[48] = {1, 2, 3};
    std::vector<double> ticks, cycles;
    for (auto _ : state) {
        const timed_run r = time_run([&] {
            for (int i = 0; i < kPerRun; ++i) vesk::avx2::w128::permutation_i2_avx2_for_tests(st);
        });
        benchmark::ClobberMemory();
        ticks.push_back(r.ticks / kPerRun);
        cycles.push_back(r.core_cycles / kPerRun);
    }
    state.counters["tsc_per_permutation"] = median(ticks);
    state.counters["i2_core_cycles_per_round"] = median(cycles) / kRounds;
}

void BM_absorb_16KiB(benchmark::State& state) {
    if (skip_without_avx2(state)) return;
    const auto msg = message();
    vesk_w128_hash_ctx a{}, b{};
    auto i2 = [&] { vesk::avx2::w128::avx2_process_full_blocks_i2(&a, msg.data(), kBlocks); };
    auto library = [&] { vesk::avx2::vesk_absorb_blocks_avx2(&b, msg.data(), kBlocks); };
    std::vector<double> ratio, c_i2, c_library, t_i2, t_library, clock;
    bool i2_first = true;
    for (auto _ : state) {
        timed_run r_i2, r_library;
        if (i2_first) {
            r_i2 = time_run(i2);
            r_library = time_run(library);
        } else {
            r_library = time_run(library);
            r_i2 = time_run(i2);
        }
        i2_first = !i2_first;
        benchmark::ClobberMemory();
        ratio.push_back(r_library.ticks / r_i2.ticks);
        c_i2.push_back(r_i2.core_cycles);
        c_library.push_back(r_library.core_cycles);
        t_i2.push_back(r_i2.ticks);
        t_library.push_back(r_library.ticks);
        clock.push_back(r_i2.core_cycles / r_i2.ticks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kBytes));
    state.counters["library_over_i2"] = median(ratio);
    state.counters["i2_core_cycles_per_round"] = median(c_i2) / (kRounds * kBlocks);
    state.counters["library_core_cycles_per_round"] = median(c_library) / (kRounds * kBlocks);
    state.counters["i2_tsc_per_byte"] = median(t_i2) / kBytes;
    state.counters["library_tsc_per_byte"] = median(t_library) / kBytes;
    state.counters["core_per_tsc"] = median(clock);
}

void BM_core_per_tsc(benchmark::State& state) {
    std::vector<double> r;
    for (auto _ : state) r.push_back(vesk_bench::core_per_tsc_once(300));
    state.counters["core_per_tsc"] = median(r);
    state.counters["core_per_tsc_max"] = *std::max_element(r.begin(), r.end());
}

BENCHMARK(BM_permutation_i2)->Name("W128Avx2/permutation_i2")->MinTime(0.5);
BENCHMARK(BM_absorb_16KiB)->Name("W128Avx2/absorb16KiB")->MinTime(1.0);
BENCHMARK(BM_core_per_tsc)->Name("W128Avx2/core_per_tsc");

}  // namespace
