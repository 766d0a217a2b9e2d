// vesk_bench: throughput and cycles per byte of every built vesk library, next to
// SHA-512, SHA3-512, BLAKE2b-512 and SHAKE256 from OpenSSL, in one Google Benchmark run.
//
// Each library is loaded with dlopen and its functions bound by name, the way callers use
// them. Benchmarks, named <kind>/<implementation>/<message bytes>:
//   oneshot     one call of the whole-message hash (vesk_hash / hash; for the peers
//               EVP_DigestInit_ex2 + EVP_DigestUpdate + EVP_DigestFinal_ex on a reused
//               EVP_MD_CTX), at 16, 64, 100, R-1, R, 2R bytes, 1 KiB, 16 KiB and 1 MiB
//   oneshot_i2  vesk_hash_i2, where a library exports it, at the same sizes
//   stream4k    init, absorb in 4 KiB pieces, final, of a 1 MiB message
//
// Besides bytes per second, every benchmark reports tsc_cycles_per_byte (and the short
// one-shots tsc_cycles_per_msg), read from the time-stamp counter around the timed loop.
// Those are TSC ticks at the counter's constant rate, not core clock cycles: with turbo
// or power saving the two differ.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "library_table.hpp"
#include "vesk_types.h"

namespace {

using BuiltLibrary = vesk_test::library_table_row;
using vesk_test::LIBRARY_TABLE;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kStreamPiece = 4 * kKiB;
constexpr std::size_t kStreamMessage = kMiB;
// One-shots up to this size also report cycles per message.
constexpr std::size_t kPerMessageLimit = kKiB;
constexpr std::size_t kMaxDigest = 128;

using OneShotFn = void (*)(const void *data, uint64_t len, uint8_t *digest);
template <class Ctx>
using InitFn = void (*)(Ctx *ctx, uint64_t length_word);
template <class Ctx>
using AbsorbFn = void (*)(Ctx *ctx, const void *data, uint64_t len);
template <class Ctx>
using FinalFn = void (*)(Ctx *ctx, uint8_t *digest);

// The message every benchmark hashes: 1 MiB of fixed pseudo-random bytes on a cache-line
// boundary, shared by all benchmarks.
const uint8_t *message() {
    static const uint8_t *const data = [] {
        auto *p = static_cast<uint8_t *>(::operator new(kMiB, std::align_val_t{64}));
        uint64_t x = 0x9e3779b97f4a7c15u;
        for (std::size_t i = 0; i < kMiB; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            p[i] = static_cast<uint8_t>(x >> 56);
        }
        return p;
    }();
    return data;
}

// Rate of the time-stamp counter, measured against the steady clock for a tenth of a
// second; only for the note at the start of the output.
double tsc_ghz() {
    using clock = std::chrono::steady_clock;
    const auto c0 = clock::now();
    const uint64_t t0 = __rdtsc();
    clock::time_point c1;
    do {
        c1 = clock::now();
    } while (c1 - c0 < std::chrono::milliseconds(100));
    const uint64_t t1 = __rdtsc();
    const double ns = std::chrono::duration<double, std::nano>(c1 - c0).count();
    return static_cast<double>(t1 - t0) / ns;
}

// The processor as /proc/cpuinfo names it ("model name"), and its family, model and
// stepping, which tell apart the generations that share a name; for the tables and charts
// drawn from a run.
std::pair<std::string, std::string> processor() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(cpuinfo, line) && !line.empty();) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        key.erase(key.find_last_not_of(" \t") + 1);
        const std::size_t value = line.find_first_not_of(' ', colon + 1);
        fields[key] = value == std::string::npos ? "" : line.substr(value);
    }
    const std::string name = fields.count("model name") ? fields["model name"] : "unknown processor";
    std::string id;
    if (fields.count("cpu family") && fields.count("model")) {
        id = fields["vendor_id"] + " family " + fields["cpu family"] + ", model " +
             fields["model"] + ", stepping " + fields["stepping"];
    }
    return {name, id};
}

// Sets the throughput and the counters from the time-stamp counter readings around the
// timed loop.
void report(benchmark::State &state, uint64_t tsc_before, uint64_t tsc_after,
            std::size_t bytes_per_iteration, bool per_message) {
    const auto iterations = static_cast<double>(state.iterations());
    const auto ticks = static_cast<double>(tsc_after - tsc_before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes_per_iteration));
    state.counters["tsc_cycles_per_byte"] =
        ticks / (iterations * static_cast<double>(bytes_per_iteration));
    if (per_message) {
        state.counters["tsc_cycles_per_msg"] = ticks / iterations;
    }
}

// ---------------------------------------------------------------------------------------
// vesk libraries

struct VeskLibrary {
    std::string name;
    int width = 0;           // 64 or 128
    std::size_t rate = 0;    // block bytes
    void *init = nullptr;    // raw symbols, cast to the width's signatures where called
    void *absorb = nullptr;
    void *final_fn = nullptr;
    OneShotFn oneshot = nullptr;
    OneShotFn oneshot_i2 = nullptr;  // multi-path libraries only
};

template <class Fn>
Fn bind_symbol(void *handle, const std::string &symbol) {
    return reinterpret_cast<Fn>(dlsym(handle, symbol.c_str()));
}

// Loads one built library and binds its functions; on failure says why and returns false.
// `path` overrides the built file: the same library from another build tree, for timings
// side by side with an earlier commit.
bool load(const BuiltLibrary &built, VeskLibrary &lib, const std::string &name,
          const std::string &path) {
    lib.name = name;
    lib.width = built.width;
    lib.rate = built.width == 64 ? VESK_W64_BLOCK_BYTES : VESK_W128_BLOCK_BYTES;
    if (built.entry_isa > 0 && !__builtin_cpu_supports("avx2")) {
        std::fprintf(stderr, "skipping %s: this processor has no AVX2\n", built.name);
        return false;
    }
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "skipping %s: %s\n", name.c_str(), dlerror());
        return false;
    }
    // Kept loaded until the process ends.
    const std::string prefix = built.prefix;
    lib.init = dlsym(handle, (prefix + "hash_init").c_str());
    lib.absorb = dlsym(handle, (prefix + "hash_absorb").c_str());
    lib.final_fn = dlsym(handle, (prefix + "hash_final").c_str());
    lib.oneshot = bind_symbol<OneShotFn>(handle, prefix + "hash");
    if (lib.init == nullptr || lib.absorb == nullptr || lib.final_fn == nullptr ||
        lib.oneshot == nullptr) {
        std::fprintf(stderr, "skipping %s: %shash_init, %shash_absorb, %shash_final or "
                             "%shash is missing\n",
                     built.name, prefix.c_str(), prefix.c_str(), prefix.c_str(),
                     prefix.c_str());
        return false;
    }
    if (std::string(built.exports).find("vesk_hash_i2") != std::string::npos) {
        lib.oneshot_i2 = bind_symbol<OneShotFn>(handle, "vesk_hash_i2");
    }
    return true;
}

template <class Ctx>
void stream(const VeskLibrary &lib, const uint8_t *data, std::size_t len, Ctx *ctx,
            uint8_t *digest) {
    const auto init = reinterpret_cast<InitFn<Ctx>>(lib.init);
    const auto absorb = reinterpret_cast<AbsorbFn<Ctx>>(lib.absorb);
    const auto finish = reinterpret_cast<FinalFn<Ctx>>(lib.final_fn);
    init(ctx, 8 * static_cast<uint64_t>(len));
    for (std::size_t off = 0; off < len; off += kStreamPiece) {
        absorb(ctx, data + off, std::min(kStreamPiece, len - off));
    }
    finish(ctx, digest);
}

void bench_vesk_oneshot(benchmark::State &state, OneShotFn fn, std::size_t len) {
    const uint8_t *data = message();
    alignas(64) uint8_t digest[kMaxDigest];
    const uint64_t t0 = __rdtsc();
    for (auto _ : state) {
        fn(data, len, digest);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    const uint64_t t1 = __rdtsc();
    report(state, t0, t1, len, len <= kPerMessageLimit);
}

template <class Ctx>
void bench_vesk_stream(benchmark::State &state, const VeskLibrary *lib, std::size_t len) {
    const uint8_t *data = message();
    Ctx ctx;
    alignas(64) uint8_t digest[kMaxDigest];
    const uint64_t t0 = __rdtsc();
    for (auto _ : state) {
        stream(*lib, data, len, &ctx, digest);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    const uint64_t t1 = __rdtsc();
    report(state, t0, t1, len, false);
}

// A quick agreement check before timing: the one-shot, the streaming functions fed in
// uneven pieces and vesk_hash_i2 give one digest, and libraries of one width give the same
// one. Only warns; the benchmarks run either way.
template <class Ctx>
void check(const VeskLibrary &lib, std::map<int, std::vector<uint8_t>> &first_by_width) {
    constexpr std::size_t len = 1000;
    const std::size_t digest_bytes = lib.width == 64 ? VESK_W64_DIGEST_BYTES
                                                     : VESK_W128_DIGEST_BYTES;
    const uint8_t *data = message();
    std::vector<uint8_t> one(digest_bytes), streamed(digest_bytes), i2(digest_bytes);
    lib.oneshot(data, len, one.data());

    Ctx ctx;
    reinterpret_cast<InitFn<Ctx>>(lib.init)(&ctx, 8 * len);
    for (std::size_t off = 0, piece = 1; off < len; off += piece, piece = piece * 3 + 1) {
        piece = std::min(piece, len - off);
        reinterpret_cast<AbsorbFn<Ctx>>(lib.absorb)(&ctx, data + off, piece);
    }
    reinterpret_cast<FinalFn<Ctx>>(lib.final_fn)(&ctx, streamed.data());
    if (streamed != one) {
        std::fprintf(stderr, "warning: %s: streaming and one-shot digests differ\n",
                     lib.name.c_str());
    }
    if (lib.oneshot_i2 != nullptr) {
        lib.oneshot_i2(data, len, i2.data());
        if (i2 != one) {
            std::fprintf(stderr, "warning: %s: vesk_hash_i2 and vesk_hash digests differ\n",
                         lib.name.c_str());
        }
    }
    const auto [it, inserted] = first_by_width.emplace(lib.width, one);
    if (!inserted && it->second != one) {
        std::fprintf(stderr, "warning: %s: digest differs from the first W%d library's\n",
                     lib.name.c_str(), lib.width);
    }
}

std::vector<std::size_t> sizes_for_rate(std::size_t rate) {
    std::vector<std::size_t> sizes = {16,       64,       100,  rate - 1,   rate,
                                      2 * rate, 1 * kKiB, 16 * kKiB, kMiB};
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

// ---------------------------------------------------------------------------------------
// OpenSSL peers

struct Peer {
    const char *label;      // benchmark name
    const char *algorithm;  // OpenSSL name
    std::size_t xof_bytes;  // output length for an extendable-output function, else 0
    EVP_MD *md = nullptr;
};

// Hashes len bytes from data with an initialised-once EVP_MD_CTX; false on any error.
bool peer_digest(const Peer &peer, EVP_MD_CTX *ctx, const uint8_t *data, std::size_t len,
                 std::size_t piece, uint8_t *digest) {
    if (EVP_DigestInit_ex2(ctx, peer.md, nullptr) != 1) {
        return false;
    }
    for (std::size_t off = 0; off < len; off += piece) {
        if (EVP_DigestUpdate(ctx, data + off, std::min(piece, len - off)) != 1) {
            return false;
        }
    }
    if (peer.xof_bytes != 0) {
        return EVP_DigestFinalXOF(ctx, digest, peer.xof_bytes) == 1;
    }
    unsigned int n = 0;
    return EVP_DigestFinal_ex(ctx, digest, &n) == 1;
}

void bench_peer(benchmark::State &state, const Peer *peer, std::size_t len, std::size_t piece,
                bool per_message) {
    const uint8_t *data = message();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                &EVP_MD_CTX_free);
    if (!ctx) {
        state.SkipWithError("EVP_MD_CTX_new failed");
        return;
    }
    alignas(64) uint8_t digest[kMaxDigest];
    bool ok = true;
    const uint64_t t0 = __rdtsc();
    for (auto _ : state) {
        ok &= peer_digest(*peer, ctx.get(), data, len, piece, digest);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    const uint64_t t1 = __rdtsc();
    if (!ok) {
        state.SkipWithError("OpenSSL digest call failed");
        return;
    }
    report(state, t0, t1, len, per_message);
}

std::string bench_name(const char *kind, const std::string &who, std::size_t len) {
    return std::string(kind) + "/" + who + "/" + std::to_string(len);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    char rate[64];
    std::snprintf(rate, sizeof rate, "%.3f GHz", tsc_ghz());
    const std::string cycles_note =
        std::string("tsc_cycles_per_byte and tsc_cycles_per_msg count time-stamp-counter "
                    "cycles (constant rate, about ") +
        rate + " here), not core clock cycles";
    std::printf("note: %s\n", cycles_note.c_str());
    benchmark::AddCustomContext("tsc_rate", rate);
    benchmark::AddCustomContext("cycles", cycles_note);
    benchmark::AddCustomContext("openssl", OpenSSL_version(OPENSSL_VERSION));
    benchmark::AddCustomContext("shake256", "128-byte output");
    const auto [processor_name, processor_id] = processor();
    benchmark::AddCustomContext("processor", processor_name);
    benchmark::AddCustomContext("processor_id", processor_id);

    // Loaded libraries and peers live until the end of the run: the benchmarks point here.
    static std::vector<VeskLibrary> libraries;
    std::map<int, std::vector<uint8_t>> first_by_width;
    // VESK_BENCH_BASELINE names the build tree of another commit: each library found
    // there is loaded too, as <name>@base, so that old and new are timed side by side.
    const char *baseline_dir = std::getenv("VESK_BENCH_BASELINE");
    for (const BuiltLibrary &b : LIBRARY_TABLE) {
        std::vector<std::pair<std::string, std::string>> copies = {{b.name, b.path}};
        if (baseline_dir != nullptr) {
            const std::string old = std::string(baseline_dir) + "/lib" + b.name + ".so";
            if (access(old.c_str(), R_OK) == 0) {
                copies.emplace_back(std::string(b.name) + "@base", old);
            }
        }
        for (const auto &[name, path] : copies) {
            VeskLibrary lib;
            if (!load(b, lib, name, path)) {
                continue;
            }
            if (lib.width == 64) {
                check<vesk_w64_hash_ctx>(lib, first_by_width);
            } else {
                check<vesk_w128_hash_ctx>(lib, first_by_width);
            }
            std::printf("library: %s (W%d)%s\n", lib.name.c_str(), lib.width,
                        lib.oneshot_i2 != nullptr ? ", with vesk_hash_i2" : "");
            libraries.push_back(std::move(lib));
        }
    }

    static Peer peers[] = {
        {"sha512", "SHA2-512", 0},
        {"sha3-512", "SHA3-512", 0},
        {"blake2b-512", "BLAKE2B-512", 0},
        {"shake256", "SHAKE256", 128},
    };
    std::vector<const Peer *> usable_peers;
    for (Peer &p : peers) {
        p.md = EVP_MD_fetch(nullptr, p.algorithm, nullptr);
        if (p.md == nullptr) {
            std::fprintf(stderr, "skipping %s: OpenSSL has no %s\n", p.label, p.algorithm);
            continue;
        }
        usable_peers.push_back(&p);
    }

    // Peers run at every size any width uses, so each vesk row has a peer row to read
    // against.
    std::vector<std::size_t> peer_sizes = sizes_for_rate(VESK_W64_BLOCK_BYTES);
    for (std::size_t s : sizes_for_rate(VESK_W128_BLOCK_BYTES)) {
        peer_sizes.push_back(s);
    }
    std::sort(peer_sizes.begin(), peer_sizes.end());
    peer_sizes.erase(std::unique(peer_sizes.begin(), peer_sizes.end()), peer_sizes.end());

    for (const VeskLibrary &lib : libraries) {
        for (std::size_t len : sizes_for_rate(lib.rate)) {
            benchmark::RegisterBenchmark(bench_name("oneshot", lib.name, len).c_str(),
                                         bench_vesk_oneshot, lib.oneshot, len);
        }
    }
    for (const Peer *p : usable_peers) {
        for (std::size_t len : peer_sizes) {
            benchmark::RegisterBenchmark(bench_name("oneshot", p->label, len).c_str(),
                                         bench_peer, p, len, len, len <= kPerMessageLimit);
        }
    }
    for (const VeskLibrary &lib : libraries) {
        if (lib.oneshot_i2 == nullptr) {
            continue;
        }
        for (std::size_t len : sizes_for_rate(lib.rate)) {
            benchmark::RegisterBenchmark(bench_name("oneshot_i2", lib.name, len).c_str(),
                                         bench_vesk_oneshot, lib.oneshot_i2, len);
        }
    }
    for (const VeskLibrary &lib : libraries) {
        const std::string name = bench_name("stream4k", lib.name, kStreamMessage);
        if (lib.width == 64) {
            benchmark::RegisterBenchmark(name.c_str(), bench_vesk_stream<vesk_w64_hash_ctx>,
                                         &lib, kStreamMessage);
        } else {
            benchmark::RegisterBenchmark(name.c_str(), bench_vesk_stream<vesk_w128_hash_ctx>,
                                         &lib, kStreamMessage);
        }
    }
    for (const Peer *p : usable_peers) {
        benchmark::RegisterBenchmark(bench_name("stream4k", p->label, kStreamMessage).c_str(),
                                     bench_peer, p, kStreamMessage, kStreamPiece, false);
    }

    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (Peer &p : peers) {
        EVP_MD_free(p.md);
    }
    return 0;
}
