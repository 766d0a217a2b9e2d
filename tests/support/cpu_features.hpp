// Which instruction sets this processor runs, for the tests, fuzzers and benchmarks that
// call kernels directly and skip what the processor lacks.
//
// The answers come from the compiler runtime's processor record, read through the one
// declaration of it that the multi-path libraries' probe makes (vesk_cpu_probe.hpp). A
// program that links the probe and also asked __builtin_cpu_supports would declare the
// record twice, as two different types, which link-time optimisation rejects. The
// runtime sets a feature's bit only where the operating system also saves the registers
// it needs, as __builtin_cpu_supports reports it.
#pragma once

#include <cpuid.h>

#include "vesk_cpu_probe.hpp"

namespace vesk_test {

inline unsigned int cpu_features_word() {
    __cpu_indicator_init();  // a no-op once the runtime's constructor has run
    return __cpu_model.features[0];
}

inline bool cpu_runs_avx2() { return (cpu_features_word() & vesk::AVX2_FEATURE_MASK) != 0; }

// What the multi-path libraries require of a processor for their AVX-512 kernels.
inline bool cpu_runs_avx512() {
    return (cpu_features_word() & vesk::AVX512_FEATURE_MASK) == vesk::AVX512_FEATURE_MASK;
}

// The four and AVX-512 VBMI2 (cpuid leaf 7, ECX bit 6), which needs no register state
// beyond theirs: the streaming engine's fastest W128 permutation.
inline bool cpu_runs_avx512_vbmi2() {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    return cpu_runs_avx512() && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 &&
           (c & (1u << 6)) != 0;
}

}  // namespace vesk_test
