// vesk_kernel_bench: the internal kernels timed directly, one Google Benchmark run.
// Each kernel_bench_*.cpp registers its own rows; this file holds the main program and the
// rows of the scalar code.
//
// Scalar rows: the permutation and the block step of the portable source from its two
// builds (scalar_permute.cpp), the one for any x86-64 processor (vesk::baseline) and the
// one with AVX2 encodings (vesk::avx2) that the multi-path libraries use for their
// streaming functions. One row per width and function runs both builds alternately, a
// batch of calls each, so that the two timings of a pair are neighbours:
//   baseline/round, avx2/round   core cycles per round of each build
//   avx2_speed                   the baseline build's time over the AVX2 build's (above 1:
//                                the AVX2 build is faster)
//   core/tsc                     core cycles per TSC tick, measured for the row with a
//                                chain of dependent adds (one core cycle each)
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <cstdint>

#include "kernel_bench.hpp"
#include "vesk_isa.hpp"
#include "vesk_types.h"

// This file is built for any x86-64 processor: vesk::baseline is its own inline namespace.
namespace vesk {
VESK_INLINE_IF_BASELINE namespace baseline {
void scalar_permute_w64(uint64_t* state);
void scalar_permute_w128(uint64_t* state);
void scalar_block_w64(vesk_w64_hash_ctx* ctx, const uint8_t* block);
void scalar_block_w128(vesk_w128_hash_ctx* ctx, const uint8_t* block);
}  // namespace baseline

VESK_INLINE_IF_AVX2 namespace avx2 {
void scalar_permute_w64(uint64_t* state);
void scalar_permute_w128(uint64_t* state);
void scalar_block_w64(vesk_w64_hash_ctx* ctx, const uint8_t* block);
void scalar_block_w128(vesk_w128_hash_ctx* ctx, const uint8_t* block);
}  // namespace avx2
}  // namespace vesk

namespace {

using vesk_bench::core_per_tsc;

// Calls per timed batch: long enough that reading the TSC is noise, short enough that
// the two builds alternate many times in a run.
constexpr int kBatch = 16;

template <class Call>
uint64_t batch_ticks(Call call) {
    const uint64_t t0 = __rdtsc();
    for (int i = 0; i < kBatch; ++i) {
        call();
        benchmark::ClobberMemory();
    }
    return __rdtsc() - t0;
}

template <class BaselineCall, class Avx2Call>
void side_by_side(benchmark::State& state, int rounds, BaselineCall baseline, Avx2Call avx2) {
    if (!vesk_bench::cpu_runs_avx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const double ratio_before = core_per_tsc();
    uint64_t baseline_ticks = 0, avx2_ticks = 0, batches = 0;
    for (auto _ : state) {
        baseline_ticks += batch_ticks(baseline);
        avx2_ticks += batch_ticks(avx2);
        ++batches;
    }
    const double ratio_after = core_per_tsc();
    const double ratio = ratio_before > ratio_after ? ratio_before : ratio_after;
    const double per_round = ratio / (static_cast<double>(batches) * kBatch * rounds);
    state.counters["baseline/round"] = static_cast<double>(baseline_ticks) * per_round;
    state.counters["avx2/round"] = static_cast<double>(avx2_ticks) * per_round;
    state.counters["avx2_speed"] =
        static_cast<double>(baseline_ticks) / static_cast<double>(avx2_ticks);
    state.counters["core/tsc"] = ratio;
}

void ScalarPermuteW64(benchmark::State& state) {
    alignas(64) uint64_t a[24] = {1}, b[24] = {1};
    side_by_side(
        state, 24, [&] { vesk::baseline::scalar_permute_w64(a); },
        [&] { vesk::avx2::scalar_permute_w64(b); });
}

void ScalarPermuteW128(benchmark::State& state) {
    alignas(64) uint64_t a[48] = {1}, b[48] = {1};
    side_by_side(
        state, 40, [&] { vesk::baseline::scalar_permute_w128(a); },
        [&] { vesk::avx2::scalar_permute_w128(b); });
}

void ScalarBlockStepW64(benchmark::State& state) {
    vesk_w64_hash_ctx a{}, b{};
    alignas(64) const uint8_t block[64] = {0x5a};
    side_by_side(
        state, 24, [&] { vesk::baseline::scalar_block_w64(&a, block); },
        [&] { vesk::avx2::scalar_block_w64(&b, block); });
}

void ScalarBlockStepW128(benchmark::State& state) {
    vesk_w128_hash_ctx a{}, b{};
    alignas(64) const uint8_t block[128] = {0x5a};
    side_by_side(
        state, 40, [&] { vesk::baseline::scalar_block_w128(&a, block); },
        [&] { vesk::avx2::scalar_block_w128(&b, block); });
}

BENCHMARK(ScalarPermuteW64);
BENCHMARK(ScalarPermuteW128);
BENCHMARK(ScalarBlockStepW64);
BENCHMARK(ScalarBlockStepW128);

}  // namespace

BENCHMARK_MAIN();
