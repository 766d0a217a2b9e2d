// The W64 kernels of vesk_w64 timed directly: the permutation alone, the multi-block
// absorber over 16 KiB and the one-shot fast paths at 64, 127, 128 bytes and 16 KiB, on
// AVX2 and on AVX-512.
//
// Time is read from the time-stamp counter, which runs at a constant rate, not at the
// core's clock. Each row therefore first calibrates the two against each other with a
// chain of dependent 64-bit adds, one core cycle each, and reports beside its TSC ticks
// the core cycles they stand for:
//   tsc/call     TSC ticks per kernel call
//   core/call    core cycles per call (tsc/call times the measured core/TSC ratio)
//   core/round   core cycles per round: per call divided by 24 rounds per permutation
//                times the permutations the call runs
//   core/byte    core cycles per message byte (absorber, fast paths)
//   core/tsc     the ratio measured for the row
// The calibration row shows the ratio alone. Compare rows taken in one run: the machine is
// shared and its clock moves with load.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <cstdint>
#include <vector>

#include "kernel_bench.hpp"
#include "i2_w64.hpp"

namespace {

using vesk_bench::core_per_tsc;

using ctx_t = vesk_w64_hash_ctx;

// Runs call() in the benchmark loop and sets the counters; permutations is the number of
// permutations per call and bytes the message bytes per call (0 for the permutation).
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
    state.counters["core/round"] = core / (24.0 * permutations);
    if (bytes > 0) {
        state.counters["core/byte"] = core / bytes;
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    }
    state.counters["core/tsc"] = ratio;
}

void W64Calibration(benchmark::State& state) {
    double ratio = 0;
    for (auto _ : state) ratio = core_per_tsc();
    state.counters["core/tsc"] = ratio;
}
BENCHMARK(W64Calibration);

// --- the kernels of each instruction set --------------------------------------------------

struct kernels {
    bool (*runs)();
    void (*permute)(uint64_t*);
    void (*absorb)(ctx_t*, const uint8_t*, uint64_t);
    void (*oneshot)(const uint8_t*, uint64_t, uint64_t, uint8_t*);
};

const kernels kAvx2 = {vesk_bench::cpu_runs_avx2, vesk::avx2::w64::permutation_i2_avx2,
                       vesk::avx2::w64::avx2_process_full_blocks_i2,
                       vesk::avx2::w64::avx2_hash_i2_fastpath};
const kernels kAvx512 = {vesk_bench::cpu_runs_avx512, vesk::avx512::w64::permutation_i2_avx512,
                         vesk::avx512::w64::avx512_process_full_blocks_i2,
                         vesk::avx512::w64::avx512_hash_i2_fastpath};

bool skipped(benchmark::State& state, const kernels& k) {
    if (k.runs()) return false;
    state.SkipWithError("the processor lacks this instruction set");
    return true;
}

void Permutation(benchmark::State& state, const kernels& k) {
    if (skipped(state, k)) return;
    ctx_t ctx{};
    timed(state, 1, 0, [&] {
        k.permute(ctx.state);
        benchmark::ClobberMemory();
    });
}

void Absorber(benchmark::State& state, const kernels& k) {
    if (skipped(state, k)) return;
    const uint64_t nblocks = static_cast<uint64_t>(state.range(0)) / 64;
    std::vector<uint8_t> data(64 * nblocks, 0x5a);
    ctx_t ctx{};
    timed(state, static_cast<double>(nblocks), static_cast<double>(64 * nblocks), [&] {
        k.absorb(&ctx, data.data(), nblocks);
        benchmark::ClobberMemory();
    });
}

// Permutations of a one-shot of len bytes: one per started block, one for the final.
double oneshot_permutations(uint64_t len) { return static_cast<double>((len + 63) / 64 + 1); }

void FastPath(benchmark::State& state, const kernels& k) {
    if (skipped(state, k)) return;
    const uint64_t len = static_cast<uint64_t>(state.range(0));
    std::vector<uint8_t> data(len, 0xa5);
    uint8_t digest[64];
    timed(state, oneshot_permutations(len), static_cast<double>(len), [&] {
        k.oneshot(data.data(), len, 8 * len, digest);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    });
}

// The kernels' rows side by side: AVX2 next to AVX-512 for each row.
void W64Avx2Permutation(benchmark::State& s) { Permutation(s, kAvx2); }
void W64Avx512Permutation(benchmark::State& s) { Permutation(s, kAvx512); }
void W64Avx2Absorber(benchmark::State& s) { Absorber(s, kAvx2); }
void W64Avx512Absorber(benchmark::State& s) { Absorber(s, kAvx512); }
void W64Avx2FastPath(benchmark::State& s) { FastPath(s, kAvx2); }
void W64Avx512FastPath(benchmark::State& s) { FastPath(s, kAvx512); }

BENCHMARK(W64Avx2Permutation);
BENCHMARK(W64Avx512Permutation);
BENCHMARK(W64Avx2Absorber)->Arg(16384);
BENCHMARK(W64Avx512Absorber)->Arg(16384);
BENCHMARK(W64Avx2FastPath)->Arg(64)->Arg(127)->Arg(128)->Arg(16384);
BENCHMARK(W64Avx512FastPath)->Arg(64)->Arg(127)->Arg(128)->Arg(16384);

// --- the two bounds of an AVX-512 round on this machine -----------------------------------
//
// chain: the longest dependency chain of one round, R5 to R5: vpandq, vpternlogq, two
//        vpblendd, vpermq, vpxorq, vpshufd, vpxorq, vprolvq and the XOR of the constant,
//        each operation waiting for the one before (50 chains per call).
// ports: the 61 operations of one round (6 AND, 6 three-input, 18 blends, 6 vpermq,
//        6 vpshufd, 6 vprolvq, 13 XOR) with no dependencies between them (100 rounds per
//        call).
// A round of the kernels cannot take less than either; core/round is per chain or round.
// The instructions are written out in assembly, so this file needs no AVX-512 flags; the
// rows run only where the processor has AVX-512.

void W64Avx512RoundBoundChain(benchmark::State& state) {
    if (!vesk_bench::cpu_runs_avx512()) {
        state.SkipWithError("the processor lacks this instruction set");
        return;
    }
    timed(state, 50.0 / 24.0, 0, [] {
        __asm__ volatile(
            ".rept 50\n\t"
            "vpandq %%ymm1, %%ymm0, %%ymm2\n\t"
            "vpternlogq $0x96, %%ymm1, %%ymm3, %%ymm2\n\t"
            "vpblendd $0xcc, %%ymm1, %%ymm2, %%ymm4\n\t"
            "vpblendd $0xf0, %%ymm1, %%ymm4, %%ymm5\n\t"
            "vpermq $0x4e, %%ymm5, %%ymm6\n\t"
            "vpxorq %%ymm5, %%ymm6, %%ymm7\n\t"
            "vpshufd $0x4e, %%ymm7, %%ymm7\n\t"
            "vpxorq %%ymm7, %%ymm6, %%ymm8\n\t"
            "vprolvq %%ymm9, %%ymm8, %%ymm8\n\t"
            "vpxorq %%ymm10, %%ymm8, %%ymm0\n\t"
            ".endr\n\t"
            "vzeroupper"
            :
            :
            : "xmm0", "xmm2", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8");
    });
}
BENCHMARK(W64Avx512RoundBoundChain);

// One round's mix, the operation kinds taken in turn, each writing one of ymm0..7 in turn
// and reading registers that nothing writes.
void W64Avx512RoundBoundPorts(benchmark::State& state) {
    if (!vesk_bench::cpu_runs_avx512()) {
        state.SkipWithError("the processor lacks this instruction set");
        return;
    }
    timed(state, 100.0 / 24.0, 0, [] {
        // Ten rounds of code run ten times: written out a hundred times the code would not
        // fit the decoded-instruction cache and the front end would set the pace instead.
        uint64_t passes = 10;
        __asm__ volatile(
            "1:\n\t"
            ".rept 10\n\t"
            "vpandq %%ymm9, %%ymm8, %%ymm0\n\t"
            "vpternlogq $0x96, %%ymm10, %%ymm11, %%ymm1\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm2\n\t"
            "vpermq $0x4e, %%ymm14, %%ymm3\n\t"
            "vpshufd $0x4e, %%ymm15, %%ymm4\n\t"
            "vprolvq %%ymm8, %%ymm9, %%ymm5\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm6\n\t"
            "vpandq %%ymm9, %%ymm8, %%ymm7\n\t"
            "vpternlogq $0x96, %%ymm10, %%ymm11, %%ymm0\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm1\n\t"
            "vpermq $0x4e, %%ymm14, %%ymm2\n\t"
            "vpshufd $0x4e, %%ymm15, %%ymm3\n\t"
            "vprolvq %%ymm8, %%ymm9, %%ymm4\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm5\n\t"
            "vpandq %%ymm9, %%ymm8, %%ymm6\n\t"
            "vpternlogq $0x96, %%ymm10, %%ymm11, %%ymm7\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm0\n\t"
            "vpermq $0x4e, %%ymm14, %%ymm1\n\t"
            "vpshufd $0x4e, %%ymm15, %%ymm2\n\t"
            "vprolvq %%ymm8, %%ymm9, %%ymm3\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm4\n\t"
            "vpandq %%ymm9, %%ymm8, %%ymm5\n\t"
            "vpternlogq $0x96, %%ymm10, %%ymm11, %%ymm6\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm7\n\t"
            "vpermq $0x4e, %%ymm14, %%ymm0\n\t"
            "vpshufd $0x4e, %%ymm15, %%ymm1\n\t"
            "vprolvq %%ymm8, %%ymm9, %%ymm2\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm3\n\t"
            "vpandq %%ymm9, %%ymm8, %%ymm4\n\t"
            "vpternlogq $0x96, %%ymm10, %%ymm11, %%ymm5\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm6\n\t"
            "vpermq $0x4e, %%ymm14, %%ymm7\n\t"
            "vpshufd $0x4e, %%ymm15, %%ymm0\n\t"
            "vprolvq %%ymm8, %%ymm9, %%ymm1\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm2\n\t"
            "vpandq %%ymm9, %%ymm8, %%ymm3\n\t"
            "vpternlogq $0x96, %%ymm10, %%ymm11, %%ymm4\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm5\n\t"
            "vpermq $0x4e, %%ymm14, %%ymm6\n\t"
            "vpshufd $0x4e, %%ymm15, %%ymm7\n\t"
            "vprolvq %%ymm8, %%ymm9, %%ymm0\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm1\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm2\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm3\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm4\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm5\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm6\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm7\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm0\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm1\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm2\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm3\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm4\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm5\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm6\n\t"
            "vpxorq %%ymm10, %%ymm11, %%ymm7\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm0\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm1\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm2\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm3\n\t"
            "vpblendd $0xcc, %%ymm12, %%ymm13, %%ymm4\n\t"
            ".endr\n\t"
            "dec %0\n\t"
            "jnz 1b\n\t"
            "vzeroupper"
            : "+r"(passes)
            :
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc");
    });
}
BENCHMARK(W64Avx512RoundBoundPorts);

}  // namespace
