// The rules every vector kernel of a width keeps, written once for both widths: the
// permutations and multi-block absorbers against the scalar permutation and block step,
// the one-shots against the scalar streaming functions, and all of them against the known
// answers. A width's kernel test holds the table of its kernels, one row per kernel and
// instruction set, and runs every rule on every row; a row whose instruction set the
// processor lacks skips, visibly.
//
// The scalar side runs on an aligned copy of the record; the kernel runs on a copy at each
// of the record offsets below, since every kernel here promises to need no alignment of
// the context, and the two whole records must be equal byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "fenced_region.hpp"
#include "kernel_harness.hpp"
#include "known_answers.hpp"
#include "test_util.hpp"
#include "vesk_stream.hpp"

namespace vesk_test {

// --- the rows of a kernel table ----------------------------------------------------------

// 64 or 128: the lane size in bits, the name of the width.
template <class W>
inline constexpr int width_bits = 64 * static_cast<int>(vesk::layout<W>::lane_words);

enum class kernel_isa { avx2, avx512, avx512_vbmi2 };

// A permutation and a multi-block absorber of one instruction set. The permutation
// replaces the state of the record and touches nothing else.
template <class W>
struct block_kernels {
    const char* name;
    kernel_isa set;
    void (*permute)(typename W::ctx*);
    void (*absorb)(typename W::ctx*, const uint8_t*, uint64_t);
};

// A one-shot over whole bytes that takes its length word as given: (data, len,
// length_word, digest).
struct oneshot_kernel {
    const char* name;
    kernel_isa set;
    void (*hash)(const uint8_t*, uint64_t, uint64_t, uint8_t*);
    uint64_t max_len;  // the longest message the kernel takes
};

template <class W>
void PrintTo(const block_kernels<W>& k, std::ostream* os) {
    *os << k.name;
}
inline void PrintTo(const oneshot_kernel& k, std::ostream* os) { *os << k.name; }

template <class K>
std::string kernel_name(const testing::TestParamInfo<K>& info) {
    return info.param.name;
}

// Each test of a row skips where the processor cannot run the row's instruction set.
template <class K>
class kernel_test : public testing::TestWithParam<K> {
protected:
    void SetUp() override {
        switch (this->GetParam().set) {
            case kernel_isa::avx2: VESK_REQUIRE_AVX2(); break;
            case kernel_isa::avx512: VESK_REQUIRE_AVX512(); break;
            case kernel_isa::avx512_vbmi2: VESK_REQUIRE_AVX512_VBMI2(); break;
        }
    }
};

// Where a record is placed, in bytes past a 64-byte boundary: aligned, odd (1 and 63),
// 8-byte aligned only (8, 24, 40) and 16-byte aligned only (16, 48).
inline constexpr std::size_t record_offsets[] = {0, 1, 8, 16, 24, 40, 48, 63};

// --- the scalar side ---------------------------------------------------------------------

template <class W>
std::vector<uint8_t> permuted_by_scalar(const std::vector<uint8_t>& image) {
    return scalar_result<typename W::ctx>(
        image, [](typename W::ctx* c) { vesk::vesk_permute<W>(c->state); });
}

template <class W>
std::vector<uint8_t> absorbed_by_scalar(const std::vector<uint8_t>& image, const uint8_t* data,
                                        uint64_t nblocks) {
    return scalar_result<typename W::ctx>(image, [&](typename W::ctx* c) {
        for (uint64_t b = 0; b < nblocks; ++b) vesk::hash_process_block<W>(c, data + W::rate * b);
    });
}

template <class W>
std::string streamed_digest(const uint8_t* data, uint64_t len, uint64_t length_word) {
    typename W::ctx c;
    vesk::hash_init<W>(&c, length_word);
    vesk::hash_absorb<W>(&c, data, len);
    uint8_t digest[W::rate];
    vesk::hash_final<W>(&c, digest);
    return to_hex(digest, W::rate);
}

// What write(p) puts into the n bytes at p, an odd address between sentinel bytes, every
// one of which must stay as it was.
template <class Write>
std::string written_at_odd_address(std::size_t n, Write write) {
    fenced_region region(n, 1);
    write(region.get());
    EXPECT_TRUE(region.fences_intact());
    return to_hex(region.contents());
}

// --- permutation and multi-block absorber ------------------------------------------------

template <class W>
class block_kernel_rules : public kernel_test<block_kernels<W>> {
protected:
    using ctx_t = typename W::ctx;
    static constexpr std::size_t R = W::rate;
    static constexpr std::size_t lane_bits = 64 * vesk::layout<W>::lane_words;
    static constexpr std::size_t length_word_at = 8 * vesk::layout<W>::length_word_index;

    // nblocks 1 (one pass, or the odd tail alone of a pair loop), 2 (one pair), 3 to 9
    // (passes and tails) and two long runs whose state stays in registers throughout.
    static constexpr uint64_t block_counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 260, 300};
    static constexpr uint64_t most_blocks = 300;

    const block_kernels<W>& kernel() const { return this->GetParam(); }

    std::vector<uint8_t> permuted(const std::vector<uint8_t>& image, std::size_t offset) const {
        placed_record<ctx_t> rec(offset);
        rec.set(image);
        kernel().permute(rec.get());
        return rec.image();
    }

    std::vector<uint8_t> absorbed(const std::vector<uint8_t>& image, std::size_t offset,
                                  const uint8_t* data, uint64_t nblocks) const {
        placed_record<ctx_t> rec(offset);
        rec.set(image);
        kernel().absorb(rec.get(), data, nblocks);
        return rec.image();
    }

    struct state_case {
        std::string name;
        std::vector<uint8_t> image;
    };

    // Whole records: random buf, buf_len and padding around states that are zero, all
    // ones, initial states (lane 23 alone), random, and a single set bit at both ends of
    // every 64-bit half of every lane (the lanes that rotate by 64 or more and the lanes
    // that share a register with them take other forms of the rotation in the W128
    // kernels; lane 23 meets the round constants).
    static std::vector<state_case> permutation_cases() {
        std::vector<state_case> cases;
        uint64_t seed = 10;
        auto with_state = [&](auto fill) {
            auto image = random_record<ctx_t>(++seed);
            std::memset(image.data(), 0, sizeof(ctx_t::state));
            fill(image.data());
            return image;
        };
        cases.push_back({"zero state", with_state([](uint8_t*) {})});
        cases.push_back({"all ones", with_state([](uint8_t* s) {
                             std::memset(s, 0xFF, sizeof(ctx_t::state));
                         })});
        for (uint64_t length_word : {uint64_t{24}, uint64_t{1} << 63, uint64_t{0x0123456789abcdef}})
            cases.push_back({"initial state, length word " + std::to_string(length_word),
                             with_state([&](uint8_t* s) {
                                 std::memcpy(s + length_word_at, &length_word, 8);
                             })});
        for (int i = 0; i < 8; ++i) cases.push_back({"random", random_record<ctx_t>(++seed)});
        for (std::size_t lane = 0; lane < 24; ++lane)
            for (std::size_t bit : {0, 63, 64, 127}) {
                if (bit >= lane_bits) continue;
                cases.push_back({"lane " + std::to_string(lane) + " bit " + std::to_string(bit),
                                 with_state([&](uint8_t* s) {
                                     s[lane * lane_bits / 8 + bit / 8] =
                                         static_cast<uint8_t>(1u << (bit % 8));
                                 })});
            }
        return cases;
    }

    void permutation_matches_scalar() const {
        for (const auto& c : permutation_cases()) {
            const auto want = permuted_by_scalar<W>(c.image);
            for (std::size_t offset : record_offsets) {
                SCOPED_TRACE(testing::Message() << c.name << ", record at offset " << offset);
                EXPECT_TRUE(same_record<ctx_t>(permuted(c.image, offset), want));
            }
        }
    }

    // Independent of the scalar code: the initial state of each known answer, its padded
    // blocks absorbed by the row's absorber (none for the empty message) and the row's
    // permutation leave that answer's digest in the rate. For the empty message this is the
    // all-zero state permuted once.
    void known_answers_from_the_kernels_alone() const {
        for (const auto& a : known_answers(width_bits<W>)) {
            std::vector<uint8_t> blocks((a.bytes.size() + R - 1) / R * R, 0xFF);
            std::copy(a.bytes.begin(), a.bytes.end(), blocks.begin());
            for (std::size_t offset : record_offsets) {
                SCOPED_TRACE(testing::Message() << a.name << ", record at offset " << offset);
                placed_record<ctx_t> rec(offset);
                std::memset(rec.bytes(), 0, sizeof(ctx_t));
                std::memcpy(rec.bytes() + length_word_at, &a.length_word, 8);
                if (!blocks.empty()) kernel().absorb(rec.get(), blocks.data(), blocks.size() / R);
                kernel().permute(rec.get());
                EXPECT_EQ(to_hex(rec.bytes(), R), a.digest);
            }
        }
    }

    // Every count of blocks, with the data at an odd address.
    void absorber_matches_successive_block_steps() const {
        placed_message where(R * most_blocks);
        for (uint64_t nblocks : block_counts) {
            const auto data = random_bytes(R * nblocks, 1000 + nblocks);
            const auto image = random_record<ctx_t>(2000 + nblocks);
            const auto want = absorbed_by_scalar<W>(image, data.data(), nblocks);
            const uint8_t* in = where.odd(data);
            for (std::size_t offset : record_offsets) {
                SCOPED_TRACE(testing::Message()
                             << "nblocks " << nblocks << ", record at offset " << offset);
                EXPECT_TRUE(same_record<ctx_t>(absorbed(image, offset, in, nblocks), want));
            }
        }
    }

    // A run cut into several calls on one record gives the record of one call: what a call
    // stores is exactly what the next one starts from.
    void absorber_splits_give_the_same_state() const {
        const std::vector<std::vector<uint64_t>> splits = {
            {1, 11}, {11, 1}, {5, 2, 5}, {3, 4, 5}, std::vector<uint64_t>(12, 1),
            {1, 19}, {19, 1}, {7, 6, 7}, {2, 3, 5, 10}, std::vector<uint64_t>(20, 1)};
        const auto image = random_record<ctx_t>(300);
        const auto data = random_bytes(R * 20, 301);
        std::map<uint64_t, std::vector<uint8_t>> want;
        for (const auto& split : splits) {
            const uint64_t total = std::accumulate(split.begin(), split.end(), uint64_t{0});
            if (!want.count(total)) want[total] = absorbed_by_scalar<W>(image, data.data(), total);
            for (std::size_t offset : record_offsets) {
                SCOPED_TRACE(testing::Message() << split.size() << " calls for " << total
                                                << " blocks, first " << split.front()
                                                << ", record at offset " << offset);
                placed_record<ctx_t> rec(offset);
                rec.set(image);
                const uint8_t* p = data.data();
                for (uint64_t n : split) {
                    kernel().absorb(rec.get(), p, n);
                    p += R * n;
                }
                EXPECT_TRUE(same_record<ctx_t>(rec.image(), want[total]));
            }
        }
    }

    // Every count of blocks, ending right before an inaccessible page and starting right
    // after one: a read beyond either end faults.
    void absorber_reads_only_its_blocks() const {
        placed_message where(R * most_blocks);
        for (uint64_t nblocks : block_counts) {
            const auto data = random_bytes(R * nblocks, 3000 + nblocks);
            const auto image = random_record<ctx_t>(4000 + nblocks);
            const auto want = absorbed_by_scalar<W>(image, data.data(), nblocks);
            for (bool after : {false, true}) {
                const uint8_t* in = after ? where.after_guard(data) : where.before_guard(data);
                for (std::size_t offset : record_offsets) {
                    SCOPED_TRACE(testing::Message()
                                 << "nblocks " << nblocks
                                 << (after ? ", starting after" : ", ending before")
                                 << " a guard page, record at offset " << offset);
                    EXPECT_TRUE(same_record<ctx_t>(absorbed(image, offset, in, nblocks), want));
                }
            }
        }
    }

    // nblocks 0 is outside the contract; every absorber returns without reading: the data
    // pointer is the first byte of an inaccessible page, and the record stays as it was.
    void absorber_with_zero_blocks_touches_nothing() const {
        guarded_buffer guard(R);
        const auto image = random_record<ctx_t>(5);
        for (std::size_t offset : record_offsets) {
            SCOPED_TRACE(testing::Message() << "record at offset " << offset);
            EXPECT_TRUE(same_record<ctx_t>(absorbed(image, offset, guard.tail(0), 0), image));
        }
    }
};

// --- one-shot kernels --------------------------------------------------------------------

template <class W>
class oneshot_rules : public kernel_test<oneshot_kernel> {
protected:
    static constexpr std::size_t D = W::rate;  // digest bytes
    // The lengths 0 to sweep: every tail size after zero to three whole blocks, and four
    // whole blocks with and without a tail.
    static constexpr uint64_t sweep = W::rate == 64 ? 300 : 520;

    uint64_t longest(uint64_t n) const { return n < GetParam().max_len ? n : GetParam().max_len; }
    bool takes(uint64_t len) const { return len <= GetParam().max_len; }

    // The kernel's digest, written at an odd address between sentinel bytes.
    std::string digest(const uint8_t* data, uint64_t len, uint64_t length_word) const {
        return written_at_odd_address(
            D, [&](uint8_t* d) { GetParam().hash(data, len, length_word, d); });
    }

    // Independent of the scalar code; the empty message from a null pointer.
    void known_answers_match() const {
        placed_message where(D);
        for (const auto& a : known_answers(width_bits<W>)) {
            SCOPED_TRACE(a.name);
            const uint8_t* data = a.bytes.empty() ? nullptr : where.odd(a.bytes);
            EXPECT_EQ(digest(data, a.bytes.size(), a.length_word), a.digest);
        }
    }

    // Every length of the sweep, at an odd address, once with the length word of the
    // one-shot and once with another, which the kernel must take as given.
    void every_length_matches_portable() const {
        const uint64_t other_words[] = {0, ~uint64_t{7}, uint64_t{1} << 63,
                                        uint64_t{0x0123456789abcdef}};
        placed_message where(sweep);
        for (uint64_t len = 0; len <= longest(sweep); ++len) {
            const auto msg = random_bytes(len, 7000 + len);
            const uint8_t* in = where.odd(msg);
            for (uint64_t length_word : {8 * len, other_words[len % 4]}) {
                SCOPED_TRACE(testing::Message()
                             << "len " << len << ", length word " << length_word);
                EXPECT_EQ(digest(in, len, length_word),
                          streamed_digest<W>(msg.data(), len, length_word));
            }
        }
    }

    // Every length of the sweep right before an inaccessible page and right after one: the
    // tails must not touch a byte outside the message. With len 0 the pointer itself is
    // the inaccessible page, or the first byte after one.
    void every_length_reads_only_the_message() const {
        placed_message where(sweep);
        for (uint64_t len = 0; len <= longest(sweep); ++len) {
            const auto msg = random_bytes(len, 9000 + len);
            const auto want = streamed_digest<W>(msg.data(), len, 8 * len);
            EXPECT_EQ(digest(where.before_guard(msg), len, 8 * len), want)
                << "len " << len << ", before a guard page";
            EXPECT_EQ(digest(where.after_guard(msg), len, 8 * len), want)
                << "len " << len << ", after a guard page";
        }
    }

    // The empty message is not read: a null pointer will do, under any length word.
    void empty_message_from_null() const {
        for (uint64_t length_word : {uint64_t{0}, uint64_t{1}, uint64_t{1} << 63, ~uint64_t{7}}) {
            EXPECT_EQ(digest(nullptr, 0, length_word),
                      streamed_digest<W>(nullptr, 0, length_word))
                << "length word " << length_word;
        }
    }

    // The length word goes into lane 23 and nowhere else; len alone decides blocks and
    // tail. Each pair is the streamed digest under that word, and a word other than 8 len
    // changes the digest.
    void takes_any_length_word() const {
        struct pair {
            uint64_t len;
            uint64_t length_word;
        };
        std::vector<pair> pairs = {
            {0, 1}, {0, ~uint64_t{0}}, {1, 0}, {63, 8 * 63 + 1}, {64, uint64_t{1} << 63},
            {65, 7}, {127, 0x0123456789abcdef}, {128, 0}, {129, 8}, {192, ~uint64_t{0}},
            {255, 8}, {256, 8 * 255}, {300, 0xfedcba9876543210}, {383, 12345},
        };
        for (uint64_t len : {0, 5, 128, 300}) {
            for (uint64_t w : {uint64_t{0}, uint64_t{1}, 8 * len + 1, ~uint64_t{0},
                               uint64_t{1} << 63})
                pairs.push_back({len, w});
        }
        const auto msg = random_bytes(383, 2);
        for (const auto& p : pairs) {
            if (!takes(p.len)) continue;
            SCOPED_TRACE(testing::Message()
                         << "len " << p.len << ", length word " << p.length_word);
            const auto got = digest(msg.data(), p.len, p.length_word);
            EXPECT_EQ(got, streamed_digest<W>(msg.data(), p.len, p.length_word));
            if (p.length_word != 8 * p.len) {
                EXPECT_NE(got, streamed_digest<W>(msg.data(), p.len, 8 * p.len));
            }
        }
    }

    // Long messages, for the fast paths: whole blocks only, a tail of each kind, past 256
    // blocks, at an odd address, and a length word other than 8 len.
    void long_messages_match_portable() const {
        placed_message where(100000);
        for (uint64_t len : {1000, 4096, 4096 + 1, 16384 + 32, 16384 + 63, 16384 + 77, 257 * 128,
                             257 * 128 + 1, 257 * 128 + 64, 300 * 128 + 127, 100000}) {
            const auto msg = random_bytes(len, 8000 + len);
            const uint8_t* in = where.odd(msg);
            for (uint64_t length_word : {8 * len, len ^ uint64_t{0xfedcba9876543210}}) {
                SCOPED_TRACE(testing::Message()
                             << "len " << len << ", length word " << length_word);
                EXPECT_EQ(digest(in, len, length_word),
                          streamed_digest<W>(msg.data(), len, length_word));
            }
        }
    }
};

}  // namespace vesk_test
