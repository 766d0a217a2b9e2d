// The W128 AVX-512 multi-block absorber of vesk_w128 beside the AVX2 library's W128
// absorber, both over the same 16 KiB (128 blocks) of one context.
//
//   W128Absorb16KiB/avx512_i2, /avx2_library
//       each kernel on its own, timed by Google Benchmark; tsc_per_byte is the TSC count
//       of one run over its bytes.
//   W128Absorb16KiB/side_by_side
//       both kernels in every iteration, one right after the other, the order alternating.
//       avx2_over_avx512 is the median over the iterations of the ratio of the two
//       neighbouring TSC timings, which a shared, noisy machine disturbs far less than it
//       disturbs either timing alone. Every kernel run sits between two short chains of
//       dependent adds (one core cycle each), which give the core clock per TSC tick at
//       that moment (core_per_tsc, the median) and so the run's core cycles; the
//       *_core_cycles_per_round counters are their medians over 128 blocks of 40 rounds.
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

namespace {

using vesk_bench::median;
using vesk_bench::tsc;
using vesk_bench::cpu_runs_avx512;

constexpr std::size_t kBytes = 16 * 1024;
constexpr uint64_t kBlocks = kBytes / VESK_W128_BLOCK_BYTES;
constexpr double kRoundsPerRun = 40.0 * kBlocks;

using absorb_fn = void (*)(vesk_w128_hash_ctx*, const uint8_t*, uint64_t);

void avx2_library_absorb(vesk_w128_hash_ctx* ctx, const uint8_t* data, uint64_t nblocks) {
    vesk::avx2::vesk_absorb_blocks_avx2(ctx, data, nblocks);
}

std::vector<uint8_t> message() {
    std::mt19937_64 rng(16);
    std::vector<uint8_t> m(kBytes);
    for (auto& b : m) b = static_cast<uint8_t>(rng());
    return m;
}

bool skip_without_avx512(benchmark::State& state) {
    if (cpu_runs_avx512()) return false;
    state.SkipWithError("no AVX-512 F, VL, BW and DQ on this processor");
    return true;
}

void absorb_alone(benchmark::State& state, absorb_fn absorb, bool needs_avx512) {
    if (needs_avx512 && skip_without_avx512(state)) return;
    const auto msg = message();
    vesk_w128_hash_ctx ctx{};
    std::vector<double> ticks;
    for (auto _ : state) {
        const uint64_t t0 = tsc();
        absorb(&ctx, msg.data(), kBlocks);
        ticks.push_back(static_cast<double>(tsc() - t0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
    state.counters["tsc_per_byte"] = median(ticks) / kBytes;
}

void BM_absorb_avx512_i2(benchmark::State& state) {
    absorb_alone(state, vesk::avx512::w128::avx512_process_full_blocks_i2, true);
}

void BM_absorb_avx2_library(benchmark::State& state) {
    absorb_alone(state, avx2_library_absorb, false);
}

// One kernel run between two calibrations: its TSC count and its core cycles, at the
// clock rate of the moments around it (the clock of a shared machine drifts).
struct timed_run {
    double ticks;
    double core_cycles;
};

timed_run time_run(absorb_fn absorb, vesk_w128_hash_ctx* ctx, const uint8_t* data) {
    const double before = vesk_bench::core_per_tsc_once(300);
    const uint64_t t0 = tsc();
    absorb(ctx, data, kBlocks);
    const uint64_t t1 = tsc();
    const double after = vesk_bench::core_per_tsc_once(300);
    const auto ticks = static_cast<double>(t1 - t0);
    return {ticks, ticks * (before + after) / 2};
}

void BM_absorb_side_by_side(benchmark::State& state) {
    if (skip_without_avx512(state)) return;
    const auto msg = message();
    vesk_w128_hash_ctx a{}, b{};
    std::vector<double> t512, t2, c512, c2, ratio, clock;
    bool avx512_first = true;
    for (auto _ : state) {
        timed_run r512, r2;
        if (avx512_first) {
            r512 = time_run(vesk::avx512::w128::avx512_process_full_blocks_i2, &a, msg.data());
            r2 = time_run(avx2_library_absorb, &b, msg.data());
        } else {
            r2 = time_run(avx2_library_absorb, &b, msg.data());
            r512 = time_run(vesk::avx512::w128::avx512_process_full_blocks_i2, &a, msg.data());
        }
        avx512_first = !avx512_first;
        benchmark::ClobberMemory();
        t512.push_back(r512.ticks);
        t2.push_back(r2.ticks);
        c512.push_back(r512.core_cycles);
        c2.push_back(r2.core_cycles);
        ratio.push_back(r2.ticks / r512.ticks);
        clock.push_back(r512.core_cycles / r512.ticks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kBytes));
    state.counters["avx2_over_avx512"] = median(ratio);
    state.counters["core_per_tsc"] = median(clock);
    state.counters["avx512_tsc_per_byte"] = median(t512) / kBytes;
    state.counters["avx2_tsc_per_byte"] = median(t2) / kBytes;
    state.counters["avx512_core_cycles_per_round"] = median(c512) / kRoundsPerRun;
    state.counters["avx2_core_cycles_per_round"] = median(c2) / kRoundsPerRun;
}

BENCHMARK(BM_absorb_avx512_i2)->Name("W128Absorb16KiB/avx512_i2");
BENCHMARK(BM_absorb_avx2_library)->Name("W128Absorb16KiB/avx2_library");
BENCHMARK(BM_absorb_side_by_side)->Name("W128Absorb16KiB/side_by_side")->MinTime(1.0);

}  // namespace
