// The W128 permutations of the streaming engine beside the libraries' own, over the same
// 16 KiB (128 blocks), every form in every iteration, one right after the other, the
// order turning round from one iteration to the next:
//   library_avx512   vesk_w128's AVX-512 one-shot (avx512_hash_i2_fastpath), 129
//                    permutations: the 128 blocks and the final
//   library_avx2_i2  vesk_w128's AVX2 absorber (avx2_process_full_blocks_i2)
//   avx2_rotation    vesk_w128_avx2's absorber, the engine's W128 form on AVX2
//   engine_avx512    the engine's half-exchange form (vesk::avx512::engine)
//   engine_vbmi2     the same with vpshldvq (vesk::avx512vbmi2::engine); left out where the
//                    processor lacks VBMI2
// Counters, each a median over the iterations: <form>_cycles_per_round, core cycles per
// round (every run sits between two chains of dependent adds that give the core clock
// per TSC tick at that moment), and <form>_speed, the library's AVX-512 one-shot time per
// permutation over the form's in the same iteration (above 1: the form is faster).
// EngineW64Forms does the same for W64 (below), the library's AVX-512 absorber the
// reference.
// EngineStream1MiB/<bits> streams 1 MiB pieces into one context of the engine that this
// processor gets and times vesk_hash_i2 of the built multi-path library of that width
// (loaded with dlopen, as callers load it) on 1 MiB messages, alternately, each on a buffer
// of its own; engine_speed is the median ratio of the library's time to the engine's.
// EngineW128OneShot/<len> times the engine's W128 one-shot on this processor and vesk_w128's
// one-shot body (hash_i2_oneshot) side by side at one length; engine_speed above 1 means
// the engine's is faster there. EngineW128Avx2OneShot/<len> does the same for the AVX2
// family, with vesk_w128's flag set to its AVX2 kernels.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <x86intrin.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine.hpp"
#include "i2_w128.hpp"
#include "i2_w64.hpp"
#include "kernel_bench.hpp"
#include "kernels_w128.hpp"
#include "library_table.hpp"
#include "vesk_avx2.hpp"

namespace {

using vesk_bench::median;
using vesk_bench::tsc;

constexpr std::size_t kBytes = 16 * 1024;
constexpr uint64_t kBlocks = kBytes / VESK_W128_BLOCK_BYTES;

bool cpu_runs_vbmi2() {
    return std::string(vesk_engine::kernel_family()) == "AVX-512 VBMI2";
}

template <class Ctx>
struct form {
    const char* name;
    bool (*runs)();
    double permutations;
    void (*run)(Ctx* ctx, const uint8_t* data);
};

const form<vesk_w128_hash_ctx> kForms[] = {
    {"library_avx512", vesk_bench::cpu_runs_avx512, kBlocks + 1,
     [](vesk_w128_hash_ctx* ctx, const uint8_t* data) {
         vesk::avx512::w128::avx512_hash_i2_fastpath(data, kBytes, 8 * kBytes,
                                                      reinterpret_cast<uint8_t*>(ctx->buf));
     }},
    {"library_avx2_i2", vesk_bench::cpu_runs_avx2, kBlocks,
     [](vesk_w128_hash_ctx* ctx, const uint8_t* data) {
         vesk::avx2::w128::avx2_process_full_blocks_i2(ctx, data, kBlocks);
     }},
    {"avx2_rotation", vesk_bench::cpu_runs_avx2, kBlocks,
     [](vesk_w128_hash_ctx* ctx, const uint8_t* data) {
         vesk::avx2::vesk_absorb_blocks_avx2(ctx, data, kBlocks);
     }},
    {"engine_avx512", vesk_bench::cpu_runs_avx512, kBlocks,
     [](vesk_w128_hash_ctx* ctx, const uint8_t* data) {
         vesk::avx512::engine::absorb_blocks_w128(ctx, data, kBlocks);
     }},
    {"engine_vbmi2", cpu_runs_vbmi2, kBlocks,
     [](vesk_w128_hash_ctx* ctx, const uint8_t* data) {
         vesk::avx512vbmi2::engine::absorb_blocks_w128(ctx, data, kBlocks);
     }},
};

// The W64 forms over 16 KiB (256 blocks): vesk_w64's AVX-512 and AVX2 absorbers, which the
// engine streams W64 on, and vesk_w64_avx2's, outside vesk_w64's sequence.
constexpr uint64_t kBlocksW64 = kBytes / VESK_W64_BLOCK_BYTES;
const form<vesk_w64_hash_ctx> kFormsW64[] = {
    {"library_avx512", vesk_bench::cpu_runs_avx512, kBlocksW64,
     [](vesk_w64_hash_ctx* ctx, const uint8_t* data) {
         vesk::avx512::w64::avx512_process_full_blocks_i2(ctx, data, kBlocksW64);
     }},
    {"library_avx2_i2", vesk_bench::cpu_runs_avx2, kBlocksW64,
     [](vesk_w64_hash_ctx* ctx, const uint8_t* data) {
         vesk::avx2::w64::avx2_process_full_blocks_i2(ctx, data, kBlocksW64);
     }},
    {"avx2_library", vesk_bench::cpu_runs_avx2, kBlocksW64,
     [](vesk_w64_hash_ctx* ctx, const uint8_t* data) {
         vesk::avx2::vesk_absorb_blocks_avx2(ctx, data, kBlocksW64);
     }},
};

std::vector<uint8_t> message(std::size_t n) {
    std::mt19937_64 rng(16);
    std::vector<uint8_t> m(n);
    for (auto& b : m) b = static_cast<uint8_t>(rng());
    return m;
}

using vesk_bench::time_run;
using vesk_bench::timed_run;

template <class Ctx, std::size_t N>
void forms_side_by_side(benchmark::State& state, const form<Ctx> (&all)[N], double rounds) {
    if (!vesk_bench::cpu_runs_avx512()) {
        state.SkipWithError("no AVX-512 F, VL, BW and DQ on this processor");
        return;
    }
    std::vector<const form<Ctx>*> forms;
    for (const auto& f : all)
        if (f.runs()) forms.push_back(&f);
    const auto msg = message(kBytes);
    std::vector<Ctx> ctx(forms.size());
    std::vector<std::vector<double>> cycles(forms.size()), speed(forms.size());
    std::size_t first = 0;
    for (auto _ : state) {
        std::vector<timed_run> runs(forms.size());
        for (std::size_t i = 0; i < forms.size(); ++i) {
            const std::size_t k = (first + i) % forms.size();
            runs[k] = time_run([&] { forms[k]->run(&ctx[k], msg.data()); });
        }
        first = (first + 1) % forms.size();
        benchmark::ClobberMemory();
        const double library = runs[0].ticks / forms[0]->permutations;
        for (std::size_t k = 0; k < forms.size(); ++k) {
            cycles[k].push_back(runs[k].core_cycles / (rounds * forms[k]->permutations));
            speed[k].push_back(library / (runs[k].ticks / forms[k]->permutations));
        }
    }
    for (std::size_t k = 0; k < forms.size(); ++k) {
        state.counters[std::string(forms[k]->name) + "_cycles_per_round"] = median(cycles[k]);
        if (k > 0) state.counters[std::string(forms[k]->name) + "_speed"] = median(speed[k]);
    }
}

void EngineW128Forms(benchmark::State& state) { forms_side_by_side(state, kForms, 40); }
void EngineW64Forms(benchmark::State& state) { forms_side_by_side(state, kFormsW64, 24); }

// The engine's W128 one-shot against vesk_w128's one-shot body at one length, fresh
// copies of the message for each, timed alternately.
void oneshot_side_by_side(benchmark::State& state, const vesk_engine::hash_engine& e) {
    const auto len = static_cast<std::size_t>(state.range(0));
    const auto a = message(len), b = message(len);
    uint8_t digest[VESK_W128_DIGEST_BYTES];
    constexpr int kCalls = 64;
    std::vector<double> ratio;
    bool engine_first = true;
    for (auto _ : state) {
        uint64_t t_engine = 0, t_library = 0;
        for (int pass = 0; pass < 2; ++pass) {
            const bool engine = engine_first == (pass == 0);
            const uint64_t t0 = tsc();
            for (int i = 0; i < kCalls; ++i) {
                if (engine)
                    e.oneshot(a.data(), len, digest);
                else
                    vesk::avx2::w128::hash_i2_oneshot(b.data(), len, digest);
                benchmark::DoNotOptimize(digest);
            }
            (engine ? t_engine : t_library) += tsc() - t0;
        }
        engine_first = !engine_first;
        ratio.push_back(static_cast<double>(t_library) / static_cast<double>(t_engine));
    }
    state.counters["engine_speed"] = median(ratio);
}

void EngineW128OneShot(benchmark::State& state) {
    if (!vesk_bench::cpu_runs_avx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    oneshot_side_by_side(state, vesk_engine::engine_for(VESK_W128_DIGEST_BITS));
}

void EngineW128Avx2OneShot(benchmark::State& state) {
    if (!vesk_bench::cpu_runs_avx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    vesk::avx2::w128::cached.store(0);
    oneshot_side_by_side(state, vesk::avx2::engine::accelerated_w128);
    vesk::avx2::w128::cached.store(-1);
}

using hash_fn = void (*)(const void*, uint64_t, uint8_t*);

// vesk_hash_i2 of the built multi-path library of a width, or null.
hash_fn library_hash_i2(int width) {
    for (const auto& row : vesk_test::LIBRARY_TABLE) {
        const bool has_i2 = std::string(row.exports).find("vesk_hash_i2") != std::string::npos;
        if (row.width != width || !has_i2) continue;
        void* handle = dlopen(row.path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        return reinterpret_cast<hash_fn>(dlsym(handle, "vesk_hash_i2"));
    }
    return nullptr;
}

void EngineStream1MiB(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const hash_fn library = library_hash_i2(bits == 512 ? 64 : 128);
    if (library == nullptr) {
        state.SkipWithError("no multi-path library of this width to load");
        return;
    }
    constexpr std::size_t kPiece = 1 << 20;
    const auto a = message(kPiece), b = message(kPiece);
    const vesk_engine::hash_engine& e = vesk_engine::engine_for(bits);
    vesk_engine::hash_context ctx;
    e.init(&ctx, 0);
    uint8_t digest[VESK_W128_DIGEST_BYTES];
    std::vector<double> ratio;
    bool engine_first = true;
    for (auto _ : state) {
        uint64_t t_engine = 0, t_library = 0;
        for (int pass = 0; pass < 2; ++pass) {
            const bool engine = engine_first == (pass == 0);
            const uint64_t t0 = tsc();
            if (engine)
                e.absorb(&ctx, a.data(), kPiece);
            else
                library(b.data(), kPiece, digest);
            benchmark::ClobberMemory();
            (engine ? t_engine : t_library) += tsc() - t0;
        }
        engine_first = !engine_first;
        ratio.push_back(static_cast<double>(t_library) / static_cast<double>(t_engine));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kPiece));
    state.counters["engine_speed"] = median(ratio);
}

void oneshot_lengths(benchmark::internal::Benchmark* b) {
    for (int len : {0, 1, 64, 127, 128, 129, 200, 255, 256, 257, 383, 384, 385, 511, 512, 513,
                    640, 768, 1024, 1536, 2048, 3072, 4096})
        b->Arg(len);
}

// No minimum times of their own: CI's smoke run gives every row a moment
// (--benchmark_min_time); for figures run them with a second or more.
BENCHMARK(EngineW128Forms);
BENCHMARK(EngineW64Forms);
BENCHMARK(EngineStream1MiB)->Arg(512)->Arg(1024);
BENCHMARK(EngineW128OneShot)->Apply(oneshot_lengths);
BENCHMARK(EngineW128Avx2OneShot)->Apply(oneshot_lengths);

}  // namespace
