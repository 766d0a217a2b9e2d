// The W128 vector kernels, called directly: the permutations and multi-block absorbers of
// vesk_w128 (AVX2 and AVX-512), of vesk_w128_avx2 and of the streaming engine (AVX-512,
// with and without VBMI2), and the one-shot fast paths of vesk_w128. Every rule of kernel_rules.hpp runs once per row of the tables below and
// skips, visibly, where the processor lacks the row's instruction set. The AVX2 fast path
// ends in vesk_hash_final_i2, so this program links the whole accelerated path.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "i2_w128.hpp"
#include "kernel_rules.hpp"
#if defined(VESK_TEST_ENGINE_KERNELS)
#include "kernels_w128.hpp"
#endif
#include "vesk_avx2.hpp"

namespace vesk::avx2::w128 {
// Defined in entry_avx2_w128.cpp, built for AVX2: the inline permutation of vesk_w128 on
// a state in memory (384 bytes, any alignment).
void permutation_i2_avx2_for_tests(uint64_t* state);
}  // namespace vesk::avx2::w128

namespace {

using vesk::W128;
using vesk_test::kernel_isa;
using ctx_t = vesk_w128_hash_ctx;

// The AVX2 permutations have no function of their own in the libraries; the tests reach
// them through entries built for AVX2 (entry_avx2_w128.cpp, ../avx2/entry_w128.cpp).
const vesk_test::block_kernels<W128> kBlockKernels[] = {
    {"Avx2", kernel_isa::avx2,
     [](ctx_t* c) {
         vesk::avx2::w128::permutation_i2_avx2_for_tests(reinterpret_cast<uint64_t*>(c));
     },
     vesk::avx2::w128::avx2_process_full_blocks_i2},
    {"Avx512", kernel_isa::avx512, vesk::avx512::w128::permutation_i2_avx512,
     vesk::avx512::w128::avx512_process_full_blocks_i2},
    {"Avx2SinglePath", kernel_isa::avx2, vesk::avx2::vesk_permute_avx2_for_tests,
     vesk::avx2::vesk_absorb_blocks_avx2},
#if defined(VESK_TEST_ENGINE_KERNELS)
    {"EngineAvx512", kernel_isa::avx512, vesk::avx512::engine::permute_w128,
     vesk::avx512::engine::absorb_blocks_w128},
    {"EngineAvx512Vbmi2", kernel_isa::avx512_vbmi2, vesk::avx512vbmi2::engine::permute_w128,
     vesk::avx512vbmi2::engine::absorb_blocks_w128},
#endif
};

const vesk_test::oneshot_kernel kAvx2FastPath = {
    "Avx2FastPath", kernel_isa::avx2, vesk::avx2::w128::avx2_hash_i2_fastpath, UINT64_MAX};
const vesk_test::oneshot_kernel kAvx512FastPath = {
    "Avx512FastPath", kernel_isa::avx512, vesk::avx512::w128::avx512_hash_i2_fastpath,
    UINT64_MAX};

// --- permutation and multi-block absorber ------------------------------------------------

class W128BlockKernels : public vesk_test::block_kernel_rules<W128> {};

TEST_P(W128BlockKernels, PermutationMatchesScalar) { permutation_matches_scalar(); }
TEST_P(W128BlockKernels, KnownAnswersFromTheKernelsAlone) {
    known_answers_from_the_kernels_alone();
}
TEST_P(W128BlockKernels, AbsorberMatchesSuccessiveBlockSteps) {
    absorber_matches_successive_block_steps();
}
TEST_P(W128BlockKernels, AbsorberSplitsGiveTheSameState) { absorber_splits_give_the_same_state(); }
TEST_P(W128BlockKernels, AbsorberReadsOnlyItsBlocks) { absorber_reads_only_its_blocks(); }
TEST_P(W128BlockKernels, AbsorberWithZeroBlocksTouchesNothing) {
    absorber_with_zero_blocks_touches_nothing();
}

INSTANTIATE_TEST_SUITE_P(Isa, W128BlockKernels, testing::ValuesIn(kBlockKernels),
                         vesk_test::kernel_name<vesk_test::block_kernels<W128>>);

// --- one-shot kernels --------------------------------------------------------------------

class W128OneShot : public vesk_test::oneshot_rules<W128> {};

TEST_P(W128OneShot, KnownAnswers) { known_answers_match(); }
TEST_P(W128OneShot, EveryLengthMatchesPortable) { every_length_matches_portable(); }
TEST_P(W128OneShot, EveryLengthReadsOnlyTheMessage) { every_length_reads_only_the_message(); }
TEST_P(W128OneShot, EmptyMessageFromNull) { empty_message_from_null(); }
TEST_P(W128OneShot, TakesAnyLengthWord) { takes_any_length_word(); }

INSTANTIATE_TEST_SUITE_P(Isa, W128OneShot, testing::Values(kAvx2FastPath, kAvx512FastPath),
                         vesk_test::kernel_name<vesk_test::oneshot_kernel>);

class W128FastPath : public vesk_test::oneshot_rules<W128> {};

TEST_P(W128FastPath, LongMessagesMatchPortable) { long_messages_match_portable(); }

INSTANTIATE_TEST_SUITE_P(Isa, W128FastPath, testing::Values(kAvx2FastPath, kAvx512FastPath),
                         vesk_test::kernel_name<vesk_test::oneshot_kernel>);

// The AVX-512 fast path reads every message byte before it writes the digest, so a digest
// that overlaps the message, from before its start, at its start or inside it, is still
// the digest of the message as it was.
class W128OverlappingDigest : public vesk_test::oneshot_rules<W128> {};

TEST_P(W128OverlappingDigest, DigestMayOverlapTheMessage) {
    for (std::size_t len : {1, 63, 64, 65, 127, 128, 129, 200, 255, 256, 257, 300, 520}) {
        const auto msg = vesk_test::random_bytes(len, 1000 + len);
        const auto want = vesk_test::streamed_digest<W128>(msg.data(), len, 8 * len);
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(len);
        for (std::ptrdiff_t at : {std::ptrdiff_t{-64}, std::ptrdiff_t{0}, std::ptrdiff_t{1}, n / 2,
                                  n - 1}) {
            SCOPED_TRACE(testing::Message() << "len " << len << ", digest at data + " << at);
            std::vector<uint8_t> space(128 + 520 + 256);
            uint8_t* data = space.data() + 129;
            std::memcpy(data, msg.data(), len);
            GetParam().hash(data, len, 8 * len, data + at);
            EXPECT_EQ(vesk_test::to_hex(data + at, 128), want);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Isa, W128OverlappingDigest, testing::Values(kAvx512FastPath),
                         vesk_test::kernel_name<vesk_test::oneshot_kernel>);

}  // namespace
