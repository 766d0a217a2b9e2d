// The accelerated path of a multi-path library around its kernels: the kernel choice,
// the block step and final on a context, the block-wise absorb and the one-shot, on both
// kernel families. Compiled once per width (VESK_WIDTH) and linked with that library's
// objects. The flag `cached` is set by the tests to run the AVX2 kernels everywhere and
// the AVX-512 kernels where the processor has them.
#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel_harness.hpp"
#include "long_messages.hpp"
#include "reference_model.hpp"
#include "vesk_cpu_probe.hpp"
#include "vesk_i2.h"
#include "vesk_morvane.h"
#include "vesk_stream.hpp"

#if VESK_WIDTH == 64
#include "i2_w64.hpp"
namespace i2 = vesk::avx2::w64;
#else
#include "i2_w128.hpp"
namespace i2 = vesk::avx2::w128;
#endif

namespace {

using W = vesk::width_of<VESK_WIDTH>::type;
using ctx_t = W::ctx;
constexpr uint64_t R = W::rate;
using vesk_test::same_record;

// The kernel families a test runs: AVX2 always, AVX-512 where the processor has it. The
// flag is restored to "not yet probed" afterwards.
struct kernel_family {
    const char* name;
    int flag;
};

std::vector<kernel_family> families() {
    std::vector<kernel_family> f;
    if (vesk_test::cpu_runs_avx2()) f.push_back({"AVX2", 0});
    if (vesk_test::cpu_runs_avx512()) f.push_back({"AVX-512", 1});
    return f;
}

class I2Path : public testing::Test {
protected:
    void SetUp() override {
        if (!vesk_test::cpu_runs_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    }
    void TearDown() override { i2::cached.store(-1); }

    template <class Body>
    void on_each_family(Body body) {
        for (const auto& f : families()) {
            SCOPED_TRACE(f.name);
            i2::cached.store(f.flag);
            body();
            i2::cached.store(-1);
        }
    }
};

std::vector<uint8_t> model_digest(const std::vector<uint8_t>& msg, uint64_t length_word) {
    if constexpr (VESK_WIDTH == 64)
        return vesk_test::model::digest_bytes<uint64_t>(msg, length_word);
    else
        return vesk_test::model::digest_bytes<vesk_test::model::u128>(msg, length_word);
}

// The meaningful part of a context: the state, buf_len and the first buf_len bytes of buf.
void expect_same_meaning(const ctx_t& got, const ctx_t& want, const std::string& where) {
    EXPECT_EQ(std::memcmp(got.state, want.state, sizeof got.state), 0) << where << ": state";
    ASSERT_EQ(got.buf_len, want.buf_len) << where;
    EXPECT_EQ(std::memcmp(got.buf, want.buf, got.buf_len), 0) << where << ": buf";
}

// --- the kernel choice -------------------------------------------------------------------

TEST(Probe, AllFourAvx512BitsAreNeeded) {
    constexpr unsigned all = vesk::AVX512_FEATURE_MASK;
    EXPECT_EQ(all, 0x708000u);
    EXPECT_EQ(vesk::avx512_choice(all), 1);
    EXPECT_EQ(vesk::avx512_choice(0xffffffffu), 1);
    for (unsigned bit : {15u, 20u, 21u, 22u}) {
        EXPECT_EQ(vesk::avx512_choice(all & ~(1u << bit)), 0) << "bit " << bit << " clear";
        EXPECT_EQ(vesk::avx512_choice(0xffffffffu & ~(1u << bit)), 0) << "bit " << bit;
    }
    EXPECT_EQ(vesk::avx512_choice(0), 0);
}

TEST_F(I2Path, FirstChoiceProbesAndKeepsTheAnswer) {
    i2::cached.store(-1);
    const int answer = i2::cpu_has_avx512();
    EXPECT_EQ(answer, vesk_test::cpu_runs_avx512() ? 1 : 0);
    EXPECT_EQ(i2::cached.load(), answer);
    EXPECT_EQ(i2::cpu_has_avx512(), answer);
    // A one-shot makes the first choice too.
    i2::cached.store(-1);
    uint8_t d[R];
    vesk_hash_i2(nullptr, 0, d);
    EXPECT_EQ(i2::cached.load(), answer);
}

// What the processor itself offers, asked without the runtime's record: CPUID leaf 7
// reports AVX-512 F, VL, BW and DQ, and XCR0 shows that the operating system saves the
// SSE, AVX, opmask and ZMM register state.
bool processor_offers_avx512() {
    unsigned a, b, c, d;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    if ((c & bit_OSXSAVE) == 0) return false;
    unsigned xcr0_low, xcr0_high;
    __asm__ volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 0xE6) != 0xE6) return false;
    __cpuid_count(7, 0, a, b, c, d);
    constexpr unsigned needed = bit_AVX512F | bit_AVX512VL | bit_AVX512BW | bit_AVX512DQ;
    return (b & needed) == needed;
}

// Puts the runtime's features word and the flag back as they were, however the test ends.
class restore_probe_state {
public:
    restore_probe_state() : features_(__cpu_model.features[0]), cached_(i2::cached.load()) {}
    ~restore_probe_state() {
        __cpu_model.features[0] = features_;
        i2::cached.store(cached_);
    }
    restore_probe_state(const restore_probe_state&) = delete;
    restore_probe_state& operator=(const restore_probe_state&) = delete;

private:
    unsigned int features_;
    int cached_;
};

// The answer comes from the runtime's record, which holds a bit only where the operating
// system saves the state too, never from the processor alone: with the record saying no,
// the probe says no on a processor that has every extension.
TEST_F(I2Path, ProbeFollowsTheRuntimesRecordNotTheProcessor) {
    if (!processor_offers_avx512())
        GTEST_SKIP() << "CPUID and XGETBV show no usable AVX-512 F, VL, BW and DQ";
    const restore_probe_state restore;
    const unsigned int features = __cpu_model.features[0];
    struct record_case {
        const char* cleared;
        unsigned int bits;
    };
    const record_case cases[] = {
        {"all four", vesk::AVX512_FEATURE_MASK},
        {"AVX512F", 1u << 15},
        {"AVX512VL", 1u << 20},
        {"AVX512BW", 1u << 21},
        {"AVX512DQ", 1u << 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cleared << " cleared in the record");
        __cpu_model.features[0] = features & ~c.bits;
        i2::cached.store(-1);
        EXPECT_EQ(i2::cpu_has_avx512(), 0);
        EXPECT_EQ(i2::cached.load(), 0);
    }
}

// --- block step and final ------------------------------------------------------------------

// The block may be the context's own buf: it is read only after the permutation.
TEST_F(I2Path, BlockStepOnTheContextsOwnBuffer) {
    on_each_family([] {
        for (std::size_t offset : {0, 8, 1}) {
            const auto record = vesk_test::random_record<ctx_t>(10 + offset);
            const auto want = vesk_test::scalar_result<ctx_t>(
                record, [](ctx_t* c) { vesk::hash_process_block<W>(c, c->buf); });
            vesk_test::placed_record<ctx_t> r(offset);
            r.set(record);
            i2::hash_process_block_i2(r.get(), r.bytes() + offsetof(ctx_t, buf));
            EXPECT_TRUE(same_record<ctx_t>(r.image(), want)) << "record at offset " << offset;
        }
    });
}

// Every buf_len, with garbage after it: the digest is that of the buffered bytes alone,
// buf is left as it was and buf_len is 0; a second final permutes once more.
TEST_F(I2Path, FinalReadsOnlyTheBufferedBytes) {
    on_each_family([] {
        for (uint64_t n = 0; n < R; ++n) {
            SCOPED_TRACE(testing::Message() << "buf_len " << n);
            auto record = vesk_test::random_record<ctx_t>(100 + n);
            std::memcpy(record.data() + offsetof(ctx_t, buf_len), &n, 8);
            ctx_t ref;
            std::memcpy(&ref, record.data(), sizeof ref);
            uint8_t want[R], want2[R], got[R], got2[R];
            vesk::hash_final<W>(&ref, want);
            vesk::hash_final<W>(&ref, want2);

            vesk_test::placed_record<ctx_t> r(n % 2 == 0 ? 0 : 1);
            r.set(record);
            i2::vesk_hash_final_i2(r.get(), got);
            ASSERT_EQ(vesk_test::to_hex(got, R), vesk_test::to_hex(want, R));
            auto after = r.image();
            uint64_t buf_len;
            std::memcpy(&buf_len, after.data() + offsetof(ctx_t, buf_len), 8);
            EXPECT_EQ(buf_len, 0u);
            EXPECT_EQ(std::memcmp(after.data() + offsetof(ctx_t, buf),
                                  record.data() + offsetof(ctx_t, buf), R),
                      0)
                << "buf changed";
            i2::vesk_hash_final_i2(r.get(), got2);
            EXPECT_EQ(vesk_test::to_hex(got2, R), vesk_test::to_hex(want2, R));
            after = r.image();
            EXPECT_EQ(std::memcmp(after.data(), ref.state, sizeof ref.state), 0);
        }
    });
}

// --- the block-wise absorb ---------------------------------------------------------------

// (buf_len before, bytes absorbed): exact fills, fills with a byte over, top-up then a run
// of blocks then a tail, runs alone, tails alone, and nothing at all.
TEST_F(I2Path, AbsorbMatchesTheByteAtATimeRule) {
    struct absorb_case {
        uint64_t buffered, len;
    };
    const absorb_case cases[] = {
        {R - 1, 1},
        {10, R - 10},
        {10, R - 9},
        {5, 3 * R + 8},
        {0, R},
        {0, R - 1},
        {0, 2 * R + 44},
        {100 % R, 27},
        {100 % R, R - 100 % R},
        {100 % R, R - 100 % R + 127},
        {100 % R, R - 100 % R + 2 * R + 5},
        {7, 0},
        {0, 0},
        {R - 1, 300 * R + 1},
    };
    const auto msg = vesk_test::random_bytes(302 * R, 5);
    on_each_family([&] {
        for (const auto& c : cases) {
            const std::string where = "buf_len " + std::to_string(c.buffered) + ", len " +
                                      std::to_string(c.len);
            ctx_t want, got;
            vesk::hash_init<W>(&want, 77);
            vesk::hash_absorb<W>(&want, msg.data(), c.buffered);
            std::memcpy(&got, &want, sizeof got);
            vesk::hash_absorb<W>(&want, msg.data() + c.buffered, c.len);
            i2::vesk_hash_absorb_i2(&got, c.len == 0 ? nullptr : msg.data() + c.buffered, c.len);
            expect_same_meaning(got, want, where);
        }
    });
}

// Any cutting of a message into calls, the pieces ending right before a guard page, gives
// the model's digest through the accelerated absorb and final.
TEST_F(I2Path, AnyCutsThenFinalGiveTheDigest) {
    const auto msg = vesk_test::random_bytes(9 * R + 3, 6);
    const auto want = model_digest(msg, 8 * msg.size());
    const std::vector<std::vector<std::size_t>> cuts = {
        {1}, {7}, {R - 1}, {R}, {R + 1}, {2 * R - 1, 2 * R}, {3, 5 * R, 1}, {9 * R + 3}};
    vesk_test::guarded_buffer guard(9 * R + 3);
    on_each_family([&] {
        for (const auto& pattern : cuts) {
            ctx_t ctx;
            vesk::hash_init<W>(&ctx, 8 * msg.size());
            std::size_t pos = 0, i = 0;
            while (pos < msg.size()) {
                const std::size_t piece = std::min(pattern[i++ % pattern.size()], msg.size() - pos);
                const uint8_t* p = guard.tail_copy(msg.data() + pos, piece);
                i2::vesk_hash_absorb_i2(&ctx, p, piece);
                pos += piece;
            }
            uint8_t d[R];
            i2::vesk_hash_final_i2(&ctx, d);
            EXPECT_EQ(std::vector<uint8_t>(d, d + R), want) << "first piece " << pattern[0];
        }
    });
}

// --- the one-shot ------------------------------------------------------------------------

// Every length up to four blocks and some long ones, each ending right before a guard
// page, against the model, with the digest at an odd address.
TEST_F(I2Path, OneShotOnEachFamily) {
    const auto msg = vesk_test::random_bytes(300 * R + 5, 7);
    vesk_test::guarded_buffer guard(msg.size());
    std::vector<std::size_t> lengths;
    for (std::size_t len = 0; len <= 4 * R + 2; ++len) lengths.push_back(len);
    for (std::size_t len : {257 * R, 300 * R + 5}) lengths.push_back(len);
    on_each_family([&] {
        uint8_t out[R + 1];
        for (std::size_t len : lengths) {
            const std::vector<uint8_t> m(msg.begin(), msg.begin() + static_cast<long>(len));
            const uint8_t* p = guard.tail_copy(m.data(), len);
            vesk_hash_i2(len == 0 ? nullptr : p, len, out + 1);
            ASSERT_EQ(std::vector<uint8_t>(out + 1, out + 1 + R), model_digest(m, 8 * len))
                << "len " << len;
        }
    });
}

// --- messages past 65,536 blocks -----------------------------------------------------------

// The scalar one-shot, for the scalar Morvane.
void scalar_oneshot(const uint8_t* data, uint64_t len, uint8_t* digest) {
    vesk::hash_oneshot<W, vesk::portable_ops<W>>(data, len, digest);
}

// The long messages of this width (long_messages.hpp) in one call on each family: the
// one-shot, Morvane on whole bytes (the one-shot kernel) and with a partial last byte (the
// multi-block absorber), and one absorb then the final. Against the scalar code.
TEST_F(I2Path, PastSixteenBitBlockCountsOnEachFamily) {
    for (const auto& row : vesk_test::LONG_MESSAGES) {
        if (row.width != VESK_WIDTH) continue;
        const std::string where = "len " + std::to_string(row.len);
        const uint64_t bits = 8 * row.len + row.last_bits;
        const auto msg = vesk_test::random_bytes(row.len + 1, row.seed);
        uint8_t want[R], want_bits[R], d[R];
        scalar_oneshot(msg.data(), row.len, want);
        ASSERT_EQ((vesk::morvane<W, vesk::portable_ops<W>, scalar_oneshot>(
                      W::digest_bits, msg.data(), bits, want_bits)),
                  VESK_OK);
        const std::string hex = vesk_test::to_hex(want, R);
        const std::string hex_bits = vesk_test::to_hex(want_bits, R);
        on_each_family([&] {
            vesk_hash_i2(msg.data(), row.len, d);
            EXPECT_EQ(vesk_test::to_hex(d, R), hex) << where << ": vesk_hash_i2";
            ASSERT_EQ(Morvane(W::digest_bits, msg.data(), 8 * row.len, d), VESK_OK);
            EXPECT_EQ(vesk_test::to_hex(d, R), hex) << where << ": Morvane, whole bytes";
            ASSERT_EQ(Morvane(W::digest_bits, msg.data(), bits, d), VESK_OK);
            EXPECT_EQ(vesk_test::to_hex(d, R), hex_bits)
                << where << ": Morvane, data_bits " << bits;
            ctx_t ctx;
            vesk::hash_init<W>(&ctx, 8 * row.len);
            i2::vesk_hash_absorb_i2(&ctx, msg.data(), row.len);
            i2::vesk_hash_final_i2(&ctx, d);
            EXPECT_EQ(vesk_test::to_hex(d, R), hex) << where << ": one absorb, final";
        });
    }
}

}  // namespace
