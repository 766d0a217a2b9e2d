// The W128 AVX-512 permutation and one-shot fast path of vesk_w128 timed directly, and
// beside the fast path the same message hashed by calling the permutation kernel once
// per step (block steps and the final put together around it in plain code). The fast
// path runs the same permutations with the state kept in registers, so it should cost no
// more than the steps.
//
// Time is read from the time-stamp counter, which runs at a constant rate, not at the
// core's clock. Each row calibrates the two against each other before and after its run
// with a chain of dependent 64-bit adds, one core cycle each, and reports:
//   tsc/call     TSC ticks per call
//   core/call    core cycles per call (tsc/call times the measured core/TSC ratio)
//   core/round   core cycles per round: per call divided by 40 rounds per permutation
//                times the permutations that the call runs
//   core/byte    core cycles per message byte
//   core/tsc     the ratio measured for the row
// W128Avx512Calibration shows the ratio alone. Compare rows of one run: the machine is
// shared and its clock moves with load.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel_bench.hpp"
#include "i2_w128.hpp"

namespace {

using vesk_bench::core_per_tsc;

using ctx_t = vesk_w128_hash_ctx;
constexpr uint64_t kBlock = 128;

template <class Call>
void timed(benchmark::State& state, double permutations, double bytes, Call call) {
    const double ratio_before = core_per_tsc();
    uint64_t calls = 0;
    const uint64_t t0 = __rdtsc();
    for (auto _ : state) {
        call();
        ++calls;
    }
    const uint64_t t1 = __rdtsc();
    const double ratio_after = core_per_tsc();
    const double ratio = ratio_before > ratio_after ? ratio_before : ratio_after;
    const double tsc = static_cast<double>(t1 - t0) / static_cast<double>(calls);
    const double core = tsc * ratio;
    state.counters["tsc/call"] = tsc;
    state.counters["core/call"] = core;
    state.counters["core/round"] = core / (40.0 * permutations);
    if (bytes > 0) {
        state.counters["core/byte"] = core / bytes;
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    }
    state.counters["core/tsc"] = ratio;
}

bool skipped(benchmark::State& state) {
    if (vesk_bench::cpu_runs_avx512()) return false;
    state.SkipWithError("no AVX-512 F, VL, BW and DQ on this processor");
    return true;
}

// One per started block, one for the final.
double oneshot_permutations(uint64_t len) { return static_cast<double>((len + kBlock - 1) / kBlock + 1); }

// The digest from permutation_i2_avx512 called once per block step and once for the
// final; capacity copy, feed-forward, rate XOR, padding and digest copy in plain code.
void hash_by_steps(const uint8_t* data, uint64_t len, uint8_t* digest) {
    ctx_t ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.state[46] = 8 * len;
    const auto block_step = [&ctx](const uint8_t* block) {
        uint64_t capacity[32];
        std::memcpy(capacity, ctx.state + 16, sizeof capacity);
        vesk::avx512::w128::permutation_i2_avx512(&ctx);
        for (int i = 0; i < 32; ++i) ctx.state[16 + i] ^= capacity[i];
        for (int i = 0; i < 16; ++i) {
            uint64_t w;
            std::memcpy(&w, block + 8 * i, 8);
            ctx.state[i] ^= w;
        }
    };
    uint64_t done = 0;
    for (; len - done >= kBlock; done += kBlock) block_step(data + done);
    if (done < len) {
        uint8_t last[kBlock];
        std::memset(last, 0xff, sizeof last);
        std::memcpy(last, data + done, len - done);
        block_step(last);
    }
    vesk::avx512::w128::permutation_i2_avx512(&ctx);
    std::memcpy(digest, ctx.state, kBlock);
}

void W128Avx512Calibration(benchmark::State& state) {
    double ratio = 0;
    for (auto _ : state) ratio = core_per_tsc();
    state.counters["core/tsc"] = ratio;
}

void W128Avx512Permutation(benchmark::State& state) {
    if (skipped(state)) return;
    ctx_t ctx{};
    timed(state, 1, 0, [&] {
        vesk::avx512::w128::permutation_i2_avx512(&ctx);
        benchmark::ClobberMemory();
    });
}

template <bool FastPath>
void W128Avx512OneShot(benchmark::State& state) {
    if (skipped(state)) return;
    const uint64_t len = static_cast<uint64_t>(state.range(0));
    std::vector<uint8_t> data(len);
    for (uint64_t i = 0; i < len; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    uint8_t fast[kBlock], steps[kBlock];
    vesk::avx512::w128::avx512_hash_i2_fastpath(data.data(), len, 8 * len, fast);
    hash_by_steps(data.data(), len, steps);
    if (std::memcmp(fast, steps, kBlock) != 0) {
        state.SkipWithError("the fast path and the steps disagree");
        return;
    }
    uint8_t digest[kBlock];
    timed(state, oneshot_permutations(len), static_cast<double>(len), [&] {
        if constexpr (FastPath)
            vesk::avx512::w128::avx512_hash_i2_fastpath(data.data(), len, 8 * len, digest);
        else
            hash_by_steps(data.data(), len, digest);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    });
}

void W128Avx512FastPath(benchmark::State& s) { W128Avx512OneShot<true>(s); }
void W128Avx512Steps(benchmark::State& s) { W128Avx512OneShot<false>(s); }

BENCHMARK(W128Avx512Calibration);
BENCHMARK(W128Avx512Permutation);
BENCHMARK(W128Avx512FastPath)->Arg(128)->Arg(16384);
BENCHMARK(W128Avx512Steps)->Arg(128)->Arg(16384);

}  // namespace
