// The processor probe of the multi-path libraries: may their AVX-512 kernels run here?
//
// The compiler runtime's processor-model facility does the work: __cpu_indicator_init
// (which the runtime also runs as a constructor when the library is loaded) fills the
// record __cpu_model, whose first features word carries one bit per extension. The
// runtime sets AVX512F (bit 15), AVX512VL (20), AVX512BW (21) and AVX512DQ (22) only when
// the processor reports the extension and the operating system saves the opmask and
// 512-bit register state. The AVX-512 kernels need all four. AVX2 (bit 10) is set in the
// same way, where the 256-bit register state is saved; vesksum asks it before it enters
// any AVX2 code.
//
// Each multi-path library keeps its own flag `cached`: -1 until the first kernel choice,
// then 1 (AVX-512 kernels) or 0 (AVX2 kernels) for the rest of its life. It is read and
// written with relaxed atomic operations and no lock: threads that make their first
// choice at the same time compute and store the same answer.
#pragma once

#include <atomic>
#include <cstdint>

#include "vesk_isa.hpp"

// The runtime's record, declared from what the probe reads of it: four unsigned 32-bit
// words, the last of which (the first features word) holds the bits above.
struct vesk_cpu_model_record {
    unsigned int vendor;
    unsigned int type;
    unsigned int subtype;
    unsigned int features[1];
};
extern "C" int __cpu_indicator_init(void);
extern "C" vesk_cpu_model_record __cpu_model;

namespace vesk {
inline constexpr unsigned int AVX2_FEATURE_MASK = 1u << 10;
inline constexpr unsigned int AVX512_FEATURE_MASK = 0x708000;  // F, VL, BW and DQ
}  // namespace vesk

VESK_NAMESPACE_BEGIN

// The decision on a features word: 1 when all four AVX-512 bits are set, else 0.
constexpr int avx512_choice(unsigned int features) {
    return (features & AVX512_FEATURE_MASK) == AVX512_FEATURE_MASK ? 1 : 0;
}

// The choice recorded in `cached`, probing on first use.
VESK_ALWAYS_INLINE int probe_avx512(std::atomic<int>& cached) {
    const int known = cached.load(std::memory_order_relaxed);
    if (known >= 0) return known;
    __cpu_indicator_init();
    const int answer = avx512_choice(__cpu_model.features[0]);
    cached.store(answer, std::memory_order_relaxed);
    return answer;
}

VESK_NAMESPACE_END
