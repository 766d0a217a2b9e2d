// The portable family, for processors without AVX2: the scalar block step, given whole
// blocks straight from the caller's buffer rather than through the context's buf.
#include "engine.hpp"
#include "vesk_stream.hpp"

VESK_NAMESPACE_BEGIN
namespace engine {
namespace {

// Picks the context's union member for the width at compile time, so each instantiation reads and
// writes only the record of its own width.
template <class W>
typename W::ctx* record(::vesk_engine::hash_context* ctx) {
    if constexpr (W::digest_bits == VESK_W64_DIGEST_BITS)
        return &ctx->w64;
    else
        return &ctx->w128;
}

template <class W>
void init(::vesk_engine::hash_context* ctx, uint64_t length_word) {
    hash_init<W>(record<W>(ctx), length_word);
}

template <class W>
void absorb(::vesk_engine::hash_context* ctx, const uint8_t* data, uint64_t len) {
    using ctx_t = typename W::ctx;
    // absorb_blockwise is given a one-block step and a run of whole blocks; here the run loops the
    // same scalar step over the caller's bytes at strides of W::rate.
    absorb_blockwise<W>(
        record<W>(ctx), data, len, hash_process_block<W>,
        [](ctx_t* c, const uint8_t* blocks, uint64_t nblocks) {
            for (uint64_t i = 0; i < nblocks; ++i) hash_process_block<W>(c, blocks + i * W::rate);
        });
}

template <class W>
void final(::vesk_engine::hash_context* ctx, uint8_t* digest) {
    hash_final<W>(record<W>(ctx), digest);
}

template <class W>
void oneshot(const uint8_t* data, uint64_t len, uint8_t* digest) {
    ::vesk_engine::hash_context ctx;
    // The length word is the message's bit count, eight times its byte count, as init expects.
    init<W>(&ctx, len * 8);
    absorb<W>(&ctx, data, len);
    final<W>(&ctx, digest);
}

template <class W>
constexpr ::vesk_engine::hash_engine portable_engine() {
    return {W::digest_bits, W::rate, init<W>, absorb<W>, final<W>, oneshot<W>};
}

}  // namespace

// engine_for returns these two tables only where the processor lacks AVX2.
const ::vesk_engine::hash_engine portable_w64 = portable_engine<W64>();
const ::vesk_engine::hash_engine portable_w128 = portable_engine<W128>();

}  // namespace engine
VESK_NAMESPACE_END
