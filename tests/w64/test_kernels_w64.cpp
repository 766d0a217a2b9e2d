// The W64 kernels of vesk_w64, AVX2 and AVX-512, called directly and compared with the
// scalar code: the permutation with vesk_permute, the multi-block absorber with successive
// hash_process_block steps, the one-shots (both fast paths and the AVX-512 short path)
// with hash_init(length word) + hash_absorb + hash_final, and all of them with the known
// digests. Each test runs once per instruction set and skips, visibly, where the processor
// lacks it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "i2_w64.hpp"
#include "kernel_harness.hpp"
#include "test_util.hpp"
#include "vesk_stream.hpp"

namespace {

using ctx_t = vesk_w64_hash_ctx;
using vesk::W64;
constexpr std::size_t kBlock = 64;

// --- the kernels of one instruction set ------------------------------------------------

enum class isa { avx2, avx512 };

using permute_fn = void (*)(uint64_t*);
using absorb_fn = void (*)(ctx_t*, const uint8_t*, uint64_t);
using oneshot_fn = void (*)(const uint8_t*, uint64_t, uint64_t, uint8_t*);

struct oneshot_kernel {
    const char* name;
    isa set;
    oneshot_fn hash;
    uint64_t max_len;  // the longest message the kernel takes
};

const oneshot_kernel kAvx2FastPath = {"Avx2FastPath", isa::avx2,
                                      vesk::avx2::w64::avx2_hash_i2_fastpath, UINT64_MAX};
const oneshot_kernel kAvx512FastPath = {"Avx512FastPath", isa::avx512,
                                        vesk::avx512::w64::avx512_hash_i2_fastpath, UINT64_MAX};
const oneshot_kernel kAvx512ShortPath = {"Avx512ShortPath", isa::avx512,
                                         vesk::avx512::w64::avx512_hash_i2_shortpath_w64, 127};

struct block_kernels {
    const char* name;
    isa set;
    permute_fn permute;
    absorb_fn absorb;
};

const block_kernels kBlockKernels[] = {
    {"Avx2", isa::avx2, vesk::avx2::w64::permutation_i2_avx2,
     vesk::avx2::w64::avx2_process_full_blocks_i2},
    {"Avx512", isa::avx512, vesk::avx512::w64::permutation_i2_avx512,
     vesk::avx512::w64::avx512_process_full_blocks_i2},
};

#define SKIP_UNLESS_RUNS(set)       \
    do {                            \
        if ((set) == isa::avx2) {   \
            VESK_REQUIRE_AVX2();    \
        } else {                    \
            VESK_REQUIRE_AVX512();  \
        }                           \
    } while (0)

template <class K>
std::string kernel_name(const testing::TestParamInfo<K>& info) {
    return info.param.name;
}

// What gtest prints for a parameter in a failure.
void PrintTo(const oneshot_kernel& k, std::ostream* os) { *os << k.name; }
void PrintTo(const block_kernels& k, std::ostream* os) { *os << k.name; }

// --- the scalar side ---------------------------------------------------------------------

std::vector<uint8_t> portable_digest(const std::vector<uint8_t>& msg, uint64_t length_word) {
    ctx_t ctx;
    vesk::hash_init<W64>(&ctx, length_word);
    vesk::hash_absorb<W64>(&ctx, msg.data(), msg.size());
    std::vector<uint8_t> digest(64);
    vesk::hash_final<W64>(&ctx, digest.data());
    return digest;
}

// --- memory around the message and the digest --------------------------------------------

// A region whose first byte follows an inaccessible page: a read before the message faults.
class leading_guard {
public:
    explicit leading_guard(std::size_t capacity) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        size_ = page_ + std::max<std::size_t>(1, (capacity + page_ - 1) / page_) * page_;
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8_t*>(p);
        if (mprotect(base_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    leading_guard(const leading_guard&) = delete;
    leading_guard& operator=(const leading_guard&) = delete;
    ~leading_guard() { munmap(base_, size_); }

    const uint8_t* head_copy(const std::vector<uint8_t>& msg) {
        if (!msg.empty()) std::memcpy(base_ + page_, msg.data(), msg.size());
        return base_ + page_;
    }

private:
    uint8_t* base_ = nullptr;
    std::size_t page_ = 0;
    std::size_t size_ = 0;
};

// The kernel's digest written at an odd address between sentinel bytes, which must stay.
std::vector<uint8_t> digest_at_odd_address(oneshot_fn hash, const uint8_t* data, uint64_t len,
                                           uint64_t length_word) {
    alignas(64) uint8_t space[64 + 64 + 2];
    std::memset(space, 0xA5, sizeof space);
    uint8_t* digest = space + 33;
    hash(data, len, length_word, digest);
    for (std::size_t i = 0; i < sizeof space; ++i) {
        if (i < 33 || i >= 33 + 64) {
            EXPECT_EQ(space[i], 0xA5) << "byte " << i << " written outside the digest";
        }
    }
    return {digest, digest + 64};
}

// ==========================================================================================
// Permutation and multi-block absorber
// ==========================================================================================

class W64BlockKernels : public testing::TestWithParam<block_kernels> {
protected:
    void SetUp() override { SKIP_UNLESS_RUNS(GetParam().set); }
};

// Whole records with random buf and buf_len around the state, which must stay as they are;
// the state at 16-byte, 8-byte and odd offsets (the permutation takes the state's address
// alone and needs no alignment of it).
TEST_P(W64BlockKernels, PermutationMatchesScalar) {
    struct state_case {
        const char* name;
        int fill;       // every state byte, or -1 to keep the random state
        uint64_t lane23;  // then written into lane 23 unless 0
        std::size_t offset;
    };
    const state_case cases[] = {
        {"zero", 0x00, 0, 0},
        {"ones", 0xFF, 0, 16},
        {"initial state of 3 bytes", 0x00, 24, 1},
        {"initial state, top bit", 0x00, uint64_t{1} << 63, 40},
        {"random", -1, 0, 1},
        {"random", -1, 0, 16},
        {"random", -1, 0, 40},
    };
    uint64_t seed = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", record at offset " << c.offset);
        auto image = vesk_test::random_record<ctx_t>(++seed);
        if (c.fill >= 0) std::memset(image.data(), c.fill, sizeof(ctx_t::state));
        if (c.lane23 != 0) std::memcpy(image.data() + 8 * 23, &c.lane23, 8);
        const auto want = vesk_test::scalar_result<ctx_t>(
            image, [](ctx_t* ctx) { vesk::vesk_permute<W64>(ctx->state); });
        vesk_test::placed_record<ctx_t> rec(c.offset);
        rec.set(image);
        GetParam().permute(reinterpret_cast<uint64_t*>(rec.bytes()));
        EXPECT_TRUE(vesk_test::same_record<ctx_t>(rec.image(), want));
    }
}

// Independent of the scalar code: the all-zero state permuted once holds the digest of the
// empty message in lanes 0 to 7.
TEST_P(W64BlockKernels, ZeroStateGivesEmptyMessageDigest) {
    vesk_test::placed_record<ctx_t> rec(8);
    std::memset(rec.bytes(), 0, sizeof(ctx_t));
    GetParam().permute(rec.get()->state);
    EXPECT_EQ(vesk_test::to_hex(rec.bytes(), 64),
              "d55d1c89f452640ae14cdd44b1fb14c9764232de91fdbad44849e47de5f8e455"
              "79adc781ee04bb243e6b60e18e084abc80c04dede954875e566e1d0d35e3feb1");
}

// nblocks 1 (the odd tail alone), 2 (one pass of a pair loop), 3 to 7 (passes and tails),
// and a long run; records at an odd address and off a 32-byte boundary (8, 16 and 24
// past it), data at an odd address.
TEST_P(W64BlockKernels, AbsorberMatchesSuccessiveBlockSteps) {
    vesk_test::placed_message where(kBlock * 300);
    for (uint64_t nblocks : {1, 2, 3, 4, 5, 6, 7, 300}) {
        for (std::size_t offset : {1, 8, 16, 24}) {
            SCOPED_TRACE(testing::Message() << "nblocks " << nblocks << ", record at " << offset);
            const auto data = vesk_test::random_bytes(kBlock * nblocks, 1000 + nblocks);
            const auto image = vesk_test::random_record<ctx_t>(2000 + nblocks + offset);
            const auto want = vesk_test::scalar_result<ctx_t>(image, [&](ctx_t* ctx) {
                for (uint64_t b = 0; b < nblocks; ++b)
                    vesk::hash_process_block<W64>(ctx, data.data() + kBlock * b);
            });
            vesk_test::placed_record<ctx_t> rec(offset);
            rec.set(image);
            GetParam().absorb(rec.get(), where.odd(data), nblocks);
            EXPECT_TRUE(vesk_test::same_record<ctx_t>(rec.image(), want));
        }
    }
}

// Blocks that end right before an inaccessible page and blocks that start right after one:
// a read beyond either end faults.
TEST_P(W64BlockKernels, AbsorberReadsOnlyItsBlocks) {
    vesk_test::placed_message after(kBlock * 5);
    leading_guard before(kBlock * 5);
    for (uint64_t nblocks : {1, 2, 5}) {
        const auto data = vesk_test::random_bytes(kBlock * nblocks, 3000 + nblocks);
        const auto image = vesk_test::random_record<ctx_t>(4000 + nblocks);
        const auto want = vesk_test::scalar_result<ctx_t>(image, [&](ctx_t* ctx) {
            for (uint64_t b = 0; b < nblocks; ++b)
                vesk::hash_process_block<W64>(ctx, data.data() + kBlock * b);
        });
        struct place {
            const char* name;
            const uint8_t* in;
        };
        for (const place& at : {place{"ending before a guard page", after.before_guard(data)},
                                place{"starting after a guard page", before.head_copy(data)}}) {
            SCOPED_TRACE(testing::Message() << "nblocks " << nblocks << ", " << at.name);
            vesk_test::placed_record<ctx_t> rec(16);
            rec.set(image);
            GetParam().absorb(rec.get(), at.in, nblocks);
            EXPECT_TRUE(vesk_test::same_record<ctx_t>(rec.image(), want));
        }
    }
}

// nblocks 0 is outside the contract; both absorbers return without reading: the data
// pointer is the first byte of an inaccessible page.
TEST_P(W64BlockKernels, AbsorberWithZeroBlocksTouchesNothing) {
    vesk_test::guarded_buffer guard(kBlock);
    const auto image = vesk_test::random_record<ctx_t>(5);
    vesk_test::placed_record<ctx_t> rec(16);
    rec.set(image);
    GetParam().absorb(rec.get(), guard.tail(0), 0);
    EXPECT_TRUE(vesk_test::same_record<ctx_t>(rec.image(), image));
}

INSTANTIATE_TEST_SUITE_P(Isa, W64BlockKernels, testing::ValuesIn(kBlockKernels),
                         kernel_name<block_kernels>);

// ==========================================================================================
// One-shot kernels
// ==========================================================================================

class W64OneShot : public testing::TestWithParam<oneshot_kernel> {
protected:
    void SetUp() override { SKIP_UNLESS_RUNS(GetParam().set); }
    uint64_t longest(uint64_t n) const { return n < GetParam().max_len ? n : GetParam().max_len; }
};

// Known digests, independent of the scalar code.
TEST_P(W64OneShot, KnownAnswers) {
    struct answer {
        const char* name;
        std::vector<uint8_t> msg;
        const char* digest;
    };
    const answer answers[] = {
        {"empty", {},
         "d55d1c89f452640ae14cdd44b1fb14c9764232de91fdbad44849e47de5f8e455"
         "79adc781ee04bb243e6b60e18e084abc80c04dede954875e566e1d0d35e3feb1"},
        {"abc", {'a', 'b', 'c'},
         "156f52ffa2f68e7b1b627007fb6d8bc9bfd1b0412a32ad451ba33f2dbb055ec4"
         "8686e7e88f889d7f330a549a6a702890bd1ccfe0a7cd24072a8ada93f3aafc0c"},
        {"64 zero bytes", std::vector<uint8_t>(64, 0),
         "a33898b0bc0f8e88dd322aca847bfb2c5db783593f78c42073ffc9db11e8364f"
         "c74946979de8b889a5602e99744bd39f1f6f28bd9ef052353a27b4c346c913e9"},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        const uint8_t* data = a.msg.empty() ? nullptr : a.msg.data();
        EXPECT_EQ(vesk_test::to_hex(digest_at_odd_address(GetParam().hash, data, a.msg.size(),
                                                          8 * a.msg.size())),
                  a.digest);
    }
}

// Every length from 0 to 300 (each kind of tail in each length class: 0, 1..31, 32,
// 33..63, 64, 65..127, 128, and the same above), once with the length word of the
// one-shot and once with another, which the kernel must take as given.
TEST_P(W64OneShot, EveryLengthMatchesPortable) {
    const uint64_t other_words[] = {0, ~uint64_t{7}, uint64_t{1} << 63, 0x0123456789abcdefULL};
    vesk_test::placed_message where(300);
    for (uint64_t len = 0; len <= longest(300); ++len) {
        const auto msg = vesk_test::random_bytes(len, 7000 + len);
        const uint8_t* in = where.odd(msg);
        for (uint64_t length_word : {8 * len, other_words[len % 4]}) {
            SCOPED_TRACE(testing::Message() << "len " << len << ", length word " << length_word);
            EXPECT_EQ(vesk_test::to_hex(digest_at_odd_address(GetParam().hash, in, len, length_word)),
                      vesk_test::to_hex(portable_digest(msg, length_word)));
        }
    }
}

// Long messages, for the fast paths: whole blocks only, a tail of each kind, and a length
// word that differs from 8 * len.
class W64FastPath : public W64OneShot {};

TEST_P(W64FastPath, LongMessagesMatchPortable) {
    vesk_test::placed_message where(100000);
    for (uint64_t len : {1000, 4096, 4096 + 1, 16384 + 32, 16384 + 63, 100000}) {
        const auto msg = vesk_test::random_bytes(len, 8000 + len);
        for (const uint64_t length_word : {uint64_t{8 * len}, uint64_t{len ^ 0xfedcba9876543210ULL}}) {
            SCOPED_TRACE(testing::Message() << "len " << len << ", length word " << length_word);
            EXPECT_EQ(vesk_test::to_hex(digest_at_odd_address(GetParam().hash, where.odd(msg), len,
                                                              length_word)),
                      vesk_test::to_hex(portable_digest(msg, length_word)));
        }
    }
}

// Every length from 0 to 300 with the message right before an inaccessible page and right
// after one: the masked tails must not touch a byte outside the message.
TEST_P(W64OneShot, EveryLengthReadsOnlyTheMessage) {
    vesk_test::placed_message after(300);
    leading_guard before(300);
    for (uint64_t len = 0; len <= longest(300); ++len) {
        const auto msg = vesk_test::random_bytes(len, 9000 + len);
        const auto want = vesk_test::to_hex(portable_digest(msg, 8 * len));
        uint8_t digest[64];
        GetParam().hash(after.before_guard(msg), len, 8 * len, digest);
        EXPECT_EQ(vesk_test::to_hex(digest, 64), want) << "len " << len << ", before a guard page";
        GetParam().hash(before.head_copy(msg), len, 8 * len, digest);
        EXPECT_EQ(vesk_test::to_hex(digest, 64), want) << "len " << len << ", after a guard page";
    }
}

// The empty message is not read: a null pointer will do.
TEST_P(W64OneShot, EmptyMessageFromNull) {
    for (uint64_t length_word : {uint64_t{0}, uint64_t{1} << 63, ~uint64_t{7}}) {
        uint8_t digest[64];
        GetParam().hash(nullptr, 0, length_word, digest);
        EXPECT_EQ(vesk_test::to_hex(digest, 64), vesk_test::to_hex(portable_digest({}, length_word)))
            << "length word " << length_word;
    }
}

INSTANTIATE_TEST_SUITE_P(Isa, W64OneShot,
                         testing::Values(kAvx2FastPath, kAvx512FastPath, kAvx512ShortPath),
                         kernel_name<oneshot_kernel>);
INSTANTIATE_TEST_SUITE_P(Isa, W64FastPath, testing::Values(kAvx2FastPath, kAvx512FastPath),
                         kernel_name<oneshot_kernel>);

}  // namespace
