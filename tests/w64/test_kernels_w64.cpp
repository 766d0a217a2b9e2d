// The W64 vector kernels, called directly: the permutations and multi-block absorbers of
// vesk_w64 (AVX2 and AVX-512) and of vesk_w64_avx2, and the one-shots of vesk_w64 (both
// fast paths and the AVX-512 short path). Every rule of kernel_rules.hpp runs once per row
// of the tables below and skips, visibly, where the processor lacks the row's instruction
// set.
#include <gtest/gtest.h>

#include <cstdint>

#include "i2_w64.hpp"
#include "kernel_rules.hpp"
#include "vesk_avx2.hpp"

namespace {

using vesk::W64;
using vesk_test::kernel_isa;
using ctx_t = vesk_w64_hash_ctx;

// The permutations of vesk_w64 take the state's address alone.
const vesk_test::block_kernels<W64> kBlockKernels[] = {
    {"Avx2", kernel_isa::avx2,
     [](ctx_t* c) { vesk::avx2::w64::permutation_i2_avx2(reinterpret_cast<uint64_t*>(c)); },
     vesk::avx2::w64::avx2_process_full_blocks_i2},
    {"Avx512", kernel_isa::avx512,
     [](ctx_t* c) { vesk::avx512::w64::permutation_i2_avx512(reinterpret_cast<uint64_t*>(c)); },
     vesk::avx512::w64::avx512_process_full_blocks_i2},
    {"Avx2SinglePath", kernel_isa::avx2, vesk::avx2::vesk_permute_avx2,
     vesk::avx2::vesk_absorb_blocks_avx2},
};

const vesk_test::oneshot_kernel kAvx2FastPath = {
    "Avx2FastPath", kernel_isa::avx2, vesk::avx2::w64::avx2_hash_i2_fastpath, UINT64_MAX};
const vesk_test::oneshot_kernel kAvx512FastPath = {
    "Avx512FastPath", kernel_isa::avx512, vesk::avx512::w64::avx512_hash_i2_fastpath, UINT64_MAX};
const vesk_test::oneshot_kernel kAvx512ShortPath = {
    "Avx512ShortPath", kernel_isa::avx512, vesk::avx512::w64::avx512_hash_i2_shortpath_w64, 127};

// --- permutation and multi-block absorber ------------------------------------------------

class W64BlockKernels : public vesk_test::block_kernel_rules<W64> {};

TEST_P(W64BlockKernels, PermutationMatchesScalar) { permutation_matches_scalar(); }
TEST_P(W64BlockKernels, KnownAnswersFromTheKernelsAlone) { known_answers_from_the_kernels_alone(); }
TEST_P(W64BlockKernels, AbsorberMatchesSuccessiveBlockSteps) {
    absorber_matches_successive_block_steps();
}
TEST_P(W64BlockKernels, AbsorberSplitsGiveTheSameState) { absorber_splits_give_the_same_state(); }
TEST_P(W64BlockKernels, AbsorberReadsOnlyItsBlocks) { absorber_reads_only_its_blocks(); }
TEST_P(W64BlockKernels, AbsorberWithZeroBlocksTouchesNothing) {
    absorber_with_zero_blocks_touches_nothing();
}

INSTANTIATE_TEST_SUITE_P(Isa, W64BlockKernels, testing::ValuesIn(kBlockKernels),
                         vesk_test::kernel_name<vesk_test::block_kernels<W64>>);

// --- one-shot kernels --------------------------------------------------------------------

class W64OneShot : public vesk_test::oneshot_rules<W64> {};

TEST_P(W64OneShot, KnownAnswers) { known_answers_match(); }
TEST_P(W64OneShot, EveryLengthMatchesPortable) { every_length_matches_portable(); }
TEST_P(W64OneShot, EveryLengthReadsOnlyTheMessage) { every_length_reads_only_the_message(); }
TEST_P(W64OneShot, EmptyMessageFromNull) { empty_message_from_null(); }
TEST_P(W64OneShot, TakesAnyLengthWord) { takes_any_length_word(); }

INSTANTIATE_TEST_SUITE_P(Isa, W64OneShot,
                         testing::Values(kAvx2FastPath, kAvx512FastPath, kAvx512ShortPath),
                         vesk_test::kernel_name<vesk_test::oneshot_kernel>);

// Messages beyond the short path's reach.
class W64FastPath : public vesk_test::oneshot_rules<W64> {};

TEST_P(W64FastPath, LongMessagesMatchPortable) { long_messages_match_portable(); }

INSTANTIATE_TEST_SUITE_P(Isa, W64FastPath, testing::Values(kAvx2FastPath, kAvx512FastPath),
                         vesk_test::kernel_name<vesk_test::oneshot_kernel>);

}  // namespace
