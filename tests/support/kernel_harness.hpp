// What the kernel tests share: which instruction sets the processor runs (with visible
// skips), a context record placed at a chosen offset from a 64-byte boundary, random
// records and messages, and a whole-record comparison that shows a hexadecimal diff.
//
// A kernel test fills a whole record (state, buf, buf_len and the W128 padding) with its
// own bytes, runs the kernel on a copy placed at an awkward address and the scalar code
// on an aligned copy, and expects the two records to be equal byte for byte: bytes
// outside the state that a kernel touches show up as well as a wrong state.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cpu_features.hpp"
#include "guard_page.hpp"
#include "test_util.hpp"
#include "vesk_types.h"

namespace vesk_test {

// --- processors --------------------------------------------------------------------------

#define VESK_REQUIRE_AVX2()                                                         \
    do {                                                                            \
        if (!::vesk_test::cpu_runs_avx2()) GTEST_SKIP() << "no AVX2 on this processor"; \
    } while (0)

#define VESK_REQUIRE_AVX512()                                                       \
    do {                                                                            \
        if (!::vesk_test::cpu_runs_avx512())                                        \
            GTEST_SKIP() << "no AVX-512 F, VL, BW and DQ on this processor";        \
    } while (0)

#define VESK_REQUIRE_AVX512_VBMI2()                                                 \
    do {                                                                            \
        if (!::vesk_test::cpu_runs_avx512_vbmi2())                                  \
            GTEST_SKIP() << "no AVX-512 VBMI2 (with F, VL, BW and DQ) on this processor"; \
    } while (0)

// --- records -----------------------------------------------------------------------------

template <class Ctx>
constexpr std::size_t rate_of = sizeof(Ctx::buf);

// A context record at `offset` bytes past a 64-byte boundary: 0, 16, 8 or an odd offset,
// for kernels that promise to need no alignment of the context. The scalar reference
// runs on an aligned copy (`aligned()`).
template <class Ctx>
class placed_record {
public:
    explicit placed_record(std::size_t offset) : at_(storage_ + offset) {}
    Ctx* get() { return reinterpret_cast<Ctx*>(at_); }
    uint8_t* bytes() { return at_; }
    void set(const std::vector<uint8_t>& image) { std::memcpy(at_, image.data(), sizeof(Ctx)); }
    std::vector<uint8_t> image() const { return {at_, at_ + sizeof(Ctx)}; }

private:
    alignas(64) uint8_t storage_[sizeof(Ctx) + 128];
    uint8_t* at_;
};

// A random record: random state and buf, a buf_len below the rate as between calls, and
// (W128) random bytes in the padding after buf_len too.
template <class Ctx>
std::vector<uint8_t> random_record(uint64_t seed) {
    auto r = random_bytes(sizeof(Ctx), seed);
    const std::size_t at = offsetof(Ctx, buf_len);
    r[at] = static_cast<uint8_t>(r[at] % rate_of<Ctx>);
    for (std::size_t i = 1; i < 8; ++i) r[at + i] = 0;
    return r;
}

// The record with `steps` applied by the scalar code, on an aligned copy.
template <class Ctx, class Steps>
std::vector<uint8_t> scalar_result(const std::vector<uint8_t>& image, Steps steps) {
    Ctx ref;
    std::memcpy(&ref, image.data(), sizeof ref);
    steps(&ref);
    std::vector<uint8_t> out(sizeof ref);
    std::memcpy(out.data(), &ref, sizeof ref);
    return out;
}

// Equal records, or a failure listing every 32-byte line that differs, with its offset
// and the part of the record it lies in.
template <class Ctx>
testing::AssertionResult same_record(const std::vector<uint8_t>& got,
                                     const std::vector<uint8_t>& want) {
    if (got == want) return testing::AssertionSuccess();
    std::ostringstream diff;
    for (std::size_t at = 0; at < sizeof(Ctx); at += 32) {
        const std::size_t n = std::min<std::size_t>(32, sizeof(Ctx) - at);
        if (std::memcmp(got.data() + at, want.data() + at, n) == 0) continue;
        const char* part = at < offsetof(Ctx, buf)       ? "state"
                           : at < offsetof(Ctx, buf_len) ? "buf"
                                                         : "buf_len/padding";
        diff << "\n  byte " << at << " (" << part << ")\n    got  " << to_hex(got.data() + at, n)
             << "\n    want " << to_hex(want.data() + at, n);
    }
    return testing::AssertionFailure() << "records differ:" << diff.str();
}

// --- messages ----------------------------------------------------------------------------

// A message at an odd address, ending right before an inaccessible page or starting
// right after one.
class placed_message {
public:
    explicit placed_message(std::size_t capacity) : guard_(capacity), plain_(capacity + 128) {}

    // The bytes of msg at an address that is 1 past a 64-byte boundary.
    const uint8_t* odd(const std::vector<uint8_t>& msg) {
        auto base = reinterpret_cast<uintptr_t>(plain_.data());
        uint8_t* p = reinterpret_cast<uint8_t*>((base + 63) / 64 * 64 + 1);
        if (!msg.empty()) std::memcpy(p, msg.data(), msg.size());
        return p;
    }

    // The bytes of msg ending at the last accessible byte before a PROT_NONE page.
    const uint8_t* before_guard(const std::vector<uint8_t>& msg) {
        return guard_.tail_copy(msg.data(), msg.size());
    }

    // The bytes of msg starting at the first accessible byte after a PROT_NONE page.
    const uint8_t* after_guard(const std::vector<uint8_t>& msg) {
        return guard_.head_copy(msg.data(), msg.size());
    }

private:
    guarded_buffer guard_;
    std::vector<uint8_t> plain_;
};

}  // namespace vesk_test
