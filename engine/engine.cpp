// Which family runs, decided once from the processor (engine.hpp lists them).
//
// AVX2 and AVX-512 F, VL, BW and DQ come from the compiler runtime's processor record,
// which sets them only where the operating system also saves the registers. The record's
// later feature words differ between GCC's and Clang's runtimes, so VBMI2 is asked of the
// processor directly (cpuid leaf 7, ECX bit 6): it needs no register state beyond the
// AVX-512 state that the record has already found saved.
#include "engine.hpp"

#include <cpuid.h>

#include <atomic>

#include "vesk_cpu_probe.hpp"

namespace vesk_engine {
namespace {

enum family : int { portable, avx2, avx512, avx512_vbmi2 };

bool cpu_has_vbmi2() {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (c & (1u << 6)) != 0;
}

family probe() {
    __cpu_indicator_init();  // a no-op once the runtime's constructor has run
    const unsigned int f = __cpu_model.features[0];
    if ((f & vesk::AVX2_FEATURE_MASK) == 0) return portable;
    if ((f & vesk::AVX512_FEATURE_MASK) != vesk::AVX512_FEATURE_MASK) return avx2;
    return cpu_has_vbmi2() ? avx512_vbmi2 : avx512;
}

// -1 until the first question, then the family; threads that ask first at the same time
// store the same answer.
std::atomic<int> chosen{-1};

family family_here() {
    int known = chosen.load(std::memory_order_relaxed);
    if (known < 0) {
        known = probe();
        chosen.store(known, std::memory_order_relaxed);
    }
    return static_cast<family>(known);
}

}  // namespace

const hash_engine& engine_for(int digest_bits) {
    const family f = family_here();
    if (digest_bits != VESK_W128_DIGEST_BITS)
        return f == portable ? vesk::baseline::engine::portable_w64
                             : vesk::avx2::engine::accelerated_w64;
    switch (f) {
        case avx512_vbmi2: return vesk::avx512vbmi2::engine::rotation_w128;
        case avx512: return vesk::avx512::engine::rotation_w128;
        case avx2: return vesk::avx2::engine::accelerated_w128;
        default: return vesk::baseline::engine::portable_w128;
    }
}

const char* kernel_family() {
    static const char* const names[] = {"portable", "AVX2", "AVX-512", "AVX-512 VBMI2"};
    return names[family_here()];
}

}  // namespace vesk_engine
