// Differential fuzzer of one width (VESK_WIDTH, built as fuzz_w64 and fuzz_w128).
//
// Every library of the width in the build's table of libraries is loaded with dlopen, as
// callers load it, and every entry point it exports is checked against the independent
// model (model.hpp) on each input: the whole-byte one-shots, Morvane on the input's bit
// length (whole bytes or a partial last byte), Morvane's refusals, and the streaming
// interface with the message cut where the input says and the context handed from
// library to library at every cut. The width's multi-path library's objects are linked
// in as well, and its accelerated path is driven directly: Morvane, vesk_hash_i2 and the
// accelerated absorb and final with the flag `cached` forced to each kernel family the
// processor runs, the multi-block absorbers and the one-shot kernels with the input's
// length_word. The first disagreement prints what was called and both results, and
// aborts: libFuzzer keeps the input as a finding.
//
// Input layout. Bytes past the end of the input read as 0, so every input is valid:
//   [0]       number of cut points k, its low 4 bits (0 to 15)
//   [1..8]    length_word of the streaming runs and the one-shot kernels, little-endian
//   [9..10]   Morvane's data_bits, taken modulo 8 * len + 1
//   [11..14]  a digest_bits value for the refusals (the width's own is made wrong)
//   [15]      which streamer absorbs the last piece and runs the final
//   k times:  a 16-bit cut offset (taken modulo len + 1; the offsets are sorted) and
//             the streamer that absorbs the piece ending there
//   the rest: the message, its first MAX_MESSAGE bytes
//
// The message is copied to end at the last readable byte before a PROT_NONE page, so a
// read past its end faults; refusals that must not read the data get a pointer into that
// page.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_features.hpp"
#include "guard_page.hpp"
#include "library_table.hpp"
#include "model.hpp"
#include "test_util.hpp"
#include "vesk_i2.h"
#include "vesk_morvane.h"
#include "vesk_types.h"

#if VESK_WIDTH == 64
#include "i2_w64.hpp"
namespace i2 = vesk::avx2::w64;
namespace i2_avx512 = vesk::avx512::w64;
#else
#include "i2_w128.hpp"
namespace i2 = vesk::avx2::w128;
namespace i2_avx512 = vesk::avx512::w128;
#endif

namespace {

using vesk_fuzz::MAX_MESSAGE;
using vesk_fuzz::RATE;
using vesk_fuzz::STATE_BYTES;
using ctx_t = vesk_hash_ctx;
constexpr int DIGEST_BITS = VESK_DIGEST_BITS;

// The exact types of the exports (vesk_types.h, vesk_morvane.h): the sanitizer checks
// the type of every call through a pointer.
using morvane_fn = vesk_morvane_fn;
using init_fn = vesk_hash_init_fn;
using absorb_fn = vesk_hash_absorb_fn;
using final_fn = vesk_hash_final_fn;
using hash_fn = vesk_hash_fn;
using kernel_oneshot_fn = void (*)(const uint8_t*, uint64_t, uint64_t, uint8_t*);
using absorber_fn = void (*)(ctx_t*, const uint8_t*, uint64_t);

using vesk_test::cpu_runs_avx2;
using vesk_test::cpu_runs_avx512;

// --- what is checked -----------------------------------------------------------------------

// One set of exported entry points: a loaded library, or the linked accelerated path with
// `cached` forced to one kernel family (flag 0 or 1; -1 for a loaded library). Streaming
// through the linked path starts from the portable library's init, as its Morvane starts
// from a context set up the same way.
struct target {
    std::string name;
    int flag = -1;
    morvane_fn morvane = nullptr;
    hash_fn hash = nullptr;     // vesk_hash or hash; null for the linked path
    hash_fn hash_i2 = nullptr;  // vesk_hash_i2 where there is one
    init_fn init = nullptr;
    absorb_fn absorb = nullptr;
    final_fn final = nullptr;

    // Runs before every call: the linked path's kernel family is set again each time,
    // since another target may have changed it in between.
    void enter() const {
        if (flag >= 0) i2::cached.store(flag, std::memory_order_relaxed);
    }
};

struct absorber {
    const char* name;
    absorber_fn run;
};
struct kernel_oneshot {
    const char* name;
    kernel_oneshot_fn run;
    uint64_t max_len;  // the short path takes fewer than two blocks
};

std::vector<target> targets;
std::vector<absorber> absorbers;
std::vector<kernel_oneshot> kernel_oneshots;
uint8_t empty_digest[RATE];

using vesk_test::LIBRARY_TABLE;

[[noreturn]] void setup_failure(const std::string& what) {
    std::fprintf(stderr, "fuzz_w%d: %s\n", VESK_WIDTH, what.c_str());
    std::exit(2);
}

void* bind(void* handle, const vesk_test::library_table_row& row, const std::string& symbol,
           bool required = true) {
    void* p = dlsym(handle, symbol.c_str());
    if (p == nullptr && required) setup_failure(std::string(row.name) + " lacks " + symbol);
    return p;
}

void load_libraries() {
    for (const auto& row : LIBRARY_TABLE) {
        if (row.width != VESK_WIDTH) continue;
        if (row.entry_isa > 0 && !cpu_runs_avx2()) {
            std::fprintf(stderr, "fuzz_w%d: skipping %s: no AVX2 on this processor\n", VESK_WIDTH,
                         row.name);
            continue;
        }
        void* h = dlopen(row.path, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) setup_failure(std::string("dlopen: ") + dlerror());
        const std::string prefix = row.prefix;
        target t;
        t.name = row.name;
        t.morvane = reinterpret_cast<morvane_fn>(bind(h, row, "Morvane"));
        t.hash = reinterpret_cast<hash_fn>(bind(h, row, prefix + "hash"));
        t.hash_i2 = reinterpret_cast<hash_fn>(bind(h, row, "vesk_hash_i2", false));
        t.init = reinterpret_cast<init_fn>(bind(h, row, prefix + "hash_init"));
        t.absorb = reinterpret_cast<absorb_fn>(bind(h, row, prefix + "hash_absorb"));
        t.final = reinterpret_cast<final_fn>(bind(h, row, prefix + "hash_final"));
        // The portable library comes first: its init serves the linked path.
        if (row.highest_isa == 0)
            targets.insert(targets.begin(), t);
        else
            targets.push_back(t);
    }
    if (targets.empty() || targets.front().name.find("portable") == std::string::npos)
        setup_failure("no portable library of this width in the build");
}

void linked_absorb(ctx_t* ctx, const void* data, uint64_t len) {
    i2::vesk_hash_absorb_i2(ctx, static_cast<const uint8_t*>(data), len);
}
void linked_final(ctx_t* ctx, uint8_t* digest) { i2::vesk_hash_final_i2(ctx, digest); }

void link_internals() {
    if (!cpu_runs_avx2()) {
        std::fprintf(stderr, "fuzz_w%d: skipping the linked kernels: no AVX2 on this processor\n",
                     VESK_WIDTH);
        return;
    }
    const bool avx512 = cpu_runs_avx512();
    if (!avx512)
        std::fprintf(stderr,
                     "fuzz_w%d: skipping the AVX-512 kernels: no AVX-512 F, VL, BW "
                     "and DQ on this processor\n",
                     VESK_WIDTH);
    for (int flag = 0; flag <= (avx512 ? 1 : 0); ++flag) {
        target t;
        t.name =
            flag == 0 ? "linked i2 path, cached 0 (AVX2)" : "linked i2 path, cached 1 (AVX-512)";
        t.flag = flag;
        t.morvane = Morvane;
        t.hash_i2 = vesk_hash_i2;
        t.init = targets.front().init;
        t.absorb = linked_absorb;
        t.final = linked_final;
        targets.push_back(t);
    }
    absorbers.push_back({"avx2_process_full_blocks_i2", i2::avx2_process_full_blocks_i2});
    kernel_oneshots.push_back({"avx2_hash_i2_fastpath", i2::avx2_hash_i2_fastpath, UINT64_MAX});
    if (avx512) {
        absorbers.push_back(
            {"avx512_process_full_blocks_i2", i2_avx512::avx512_process_full_blocks_i2});
        kernel_oneshots.push_back(
            {"avx512_hash_i2_fastpath", i2_avx512::avx512_hash_i2_fastpath, UINT64_MAX});
#if VESK_WIDTH == 64
        kernel_oneshots.push_back({"avx512_hash_i2_shortpath_w64",
                                   i2_avx512::avx512_hash_i2_shortpath_w64, 2 * RATE - 1});
#endif
    }
}

// --- one input -------------------------------------------------------------------------------

struct input {
    std::vector<std::size_t> cuts;  // sorted offsets into the message
    std::vector<uint8_t> cut_streamer;
    uint64_t length_word = 0;
    uint64_t data_bits = 0;
    int wrong_bits = 0;
    uint8_t final_streamer = 0;
    const uint8_t* msg = nullptr;  // len bytes ending before the guard page
    std::size_t len = 0;
};

struct reader {
    const uint8_t* data;
    std::size_t size, pos = 0;
    uint8_t byte() { return pos < size ? data[pos++] : (++pos, uint8_t{0}); }
    uint64_t word(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t{byte()} << (8 * i);
        return v;
    }
};

input parse(const uint8_t* data, std::size_t size, vesk_test::guarded_buffer& guard) {
    reader r{data, size};
    input in;
    const unsigned k = r.byte() & 15;
    in.length_word = r.word(8);
    const uint64_t bits_raw = r.word(2);
    in.wrong_bits = static_cast<int>(static_cast<uint32_t>(r.word(4)));
    if (in.wrong_bits == DIGEST_BITS) in.wrong_bits ^= 1;
    in.final_streamer = r.byte();
    std::vector<uint64_t> raw_cuts;
    for (unsigned i = 0; i < k; ++i) {
        raw_cuts.push_back(r.word(2));
        in.cut_streamer.push_back(r.byte());
    }
    const std::size_t start = std::min(r.pos, size);
    in.len = std::min(size - start, MAX_MESSAGE);
    in.msg = guard.tail_copy(data + start, in.len);
    in.data_bits = bits_raw % (8 * in.len + 1);
    for (uint64_t c : raw_cuts) in.cuts.push_back(c % (in.len + 1));
    std::sort(in.cuts.begin(), in.cuts.end());
    return in;
}

const input* current = nullptr;

std::string describe(const input& in) {
    std::string s = "len " + std::to_string(in.len) + ", length_word " +
                    std::to_string(in.length_word) + ", data_bits " + std::to_string(in.data_bits) +
                    ", cuts";
    for (std::size_t c : in.cuts) s += " " + std::to_string(c);
    return s;
}

[[noreturn]] void finding(const std::string& who, const std::string& what) {
    std::fprintf(stderr, "\n*** vesk W%d disagreement: %s: %s\n    input: %s\n", VESK_WIDTH,
                 who.c_str(), what.c_str(), current ? describe(*current).c_str() : "?");
    std::abort();
}

std::string hex(const uint8_t* p, std::size_t n) { return vesk_test::to_hex(p, n); }

void expect_bytes(const std::string& who, const std::string& what, const uint8_t* got,
                  const uint8_t* want, std::size_t n) {
    if (std::memcmp(got, want, n) != 0)
        finding(who, what + "\n    got  " + hex(got, n) + "\n    want " + hex(want, n));
}

// A digest buffer with a guard byte on either side, so that writing anything but exactly
// the digest's bytes shows.
struct digest_slot {
    static constexpr uint8_t FILL = 0xA5;
    uint8_t bytes[RATE + 2];
    uint8_t* reset() {
        std::memset(bytes, FILL, sizeof bytes);
        return bytes + 1;
    }
    bool untouched() const {
        return std::all_of(std::begin(bytes), std::end(bytes), [](uint8_t b) { return b == FILL; });
    }
    void expect(const std::string& who, const std::string& what, const uint8_t* want) const {
        if (bytes[0] != FILL || bytes[RATE + 1] != FILL)
            finding(who, what + ": wrote outside the digest");
        expect_bytes(who, what, bytes + 1, want, RATE);
    }
};

struct alignas(16) ctx_storage {
    uint8_t bytes[sizeof(ctx_t)];
    ctx_t* get() { return reinterpret_cast<ctx_t*>(bytes); }
};

// The context holds what the byte-at-a-time absorb leaves after `pos` bytes: the state
// after pos / RATE block steps, and the bytes since the last block boundary in buf.
void expect_absorbed(const std::string& who, ctx_t* ctx, const input& in, std::size_t pos,
                     const vesk_fuzz::stream_model& m) {
    const std::string at = "after absorbing " + std::to_string(pos) + " bytes";
    expect_bytes(who, at + ": state", reinterpret_cast<const uint8_t*>(ctx->state),
                 m.block_state[pos / RATE], STATE_BYTES);
    if (ctx->buf_len != pos % RATE) finding(who, at + ": buf_len " + std::to_string(ctx->buf_len));
    expect_bytes(who, at + ": buf", ctx->buf, in.msg + pos - pos % RATE, pos % RATE);
}

void check_oneshots(const target& t, const input& in, const uint8_t* whole_digest,
                    const uint8_t* bits_digest) {
    digest_slot slot;
    const uint8_t* data = in.len == 0 ? nullptr : in.msg;
    if (t.hash != nullptr) {
        t.enter();
        t.hash(data, in.len, slot.reset());
        slot.expect(t.name, "whole-byte one-shot", whole_digest);
    }
    if (t.hash_i2 != nullptr) {
        t.enter();
        t.hash_i2(data, in.len, slot.reset());
        slot.expect(t.name, "vesk_hash_i2", whole_digest);
    }
    // data_bits picks the road: whole bytes (a multiple of 8) or a partial last byte.
    t.enter();
    const int status =
        t.morvane(DIGEST_BITS, in.data_bits == 0 ? nullptr : in.msg, in.data_bits, slot.reset());
    if (status != VESK_OK) finding(t.name, "Morvane: status " + std::to_string(status));
    slot.expect(t.name, "Morvane on data_bits", bits_digest);
}

// Each refusal returns its status without reading data or writing the digest. Where data
// must not be read it points into the guard page, so a read faults.
void check_refusals(const target& t, const input& in, const uint8_t* unreadable) {
    const uint64_t bits = in.data_bits != 0 ? in.data_bits : 1;
    const uint8_t* data = in.len == 0 ? unreadable : in.msg;
    struct refusal {
        const char* what;
        int digest_bits;
        const void* data;
        uint64_t data_bits;
        bool null_digest;
        int status;
    };
    const refusal refusals[] = {
        {"null digest", DIGEST_BITS, data, in.data_bits, true, VESK_NULL_POINTER},
        {"null digest, wrong digest_bits", in.wrong_bits, unreadable, bits, true,
         VESK_NULL_POINTER},
        {"null digest, null data", in.wrong_bits, nullptr, bits, true, VESK_NULL_POINTER},
        {"wrong digest_bits", in.wrong_bits, unreadable, bits, false, VESK_BAD_DIGEST_BITS},
        {"wrong digest_bits, null data", in.wrong_bits, nullptr, bits, false, VESK_BAD_DIGEST_BITS},
        {"null data", DIGEST_BITS, nullptr, bits, false, VESK_NULL_POINTER},
    };
    digest_slot slot;
    for (const refusal& r : refusals) {
        uint8_t* out = slot.reset();
        t.enter();
        const int status =
            t.morvane(r.digest_bits, r.data, r.data_bits, r.null_digest ? nullptr : out);
        if (status != r.status)
            finding(t.name, std::string("Morvane, ") + r.what + " (digest_bits " +
                                std::to_string(r.digest_bits) + ", data_bits " +
                                std::to_string(r.data_bits) + "): status " +
                                std::to_string(status));
        if (!slot.untouched())
            finding(t.name, std::string("Morvane, ") + r.what + ": wrote the digest");
    }
    t.enter();
    const int status = t.morvane(DIGEST_BITS, nullptr, 0, slot.reset());
    if (status != VESK_OK)
        finding(t.name, "Morvane, null data and 0 bits: status " + std::to_string(status));
    slot.expect(t.name, "Morvane, null data and 0 bits", empty_digest);
}

// The message cut into pieces; each piece goes to the streamer its cut names, with the
// context carried over from the streamer before. Init is done by the first piece's
// streamer, the last piece and the final by the input's final streamer.
void check_streaming(const input& in, const vesk_fuzz::stream_model& m) {
    const std::size_t n = targets.size();
    auto pick = [&](std::size_t piece) -> const target& {
        return targets[(piece < in.cuts.size() ? in.cut_streamer[piece] : in.final_streamer) % n];
    };
    ctx_storage storage;
    ctx_t* ctx = storage.get();
    std::string trail = "init by " + pick(0).name;
    pick(0).enter();
    pick(0).init(ctx, in.length_word);
    std::size_t pos = 0;
    for (std::size_t piece = 0; piece <= in.cuts.size(); ++piece) {
        const std::size_t end = piece < in.cuts.size() ? in.cuts[piece] : in.len;
        const target& t = pick(piece);
        trail += "; " + std::to_string(end - pos) + " bytes by " + t.name;
        t.enter();
        t.absorb(ctx, end == pos ? nullptr : in.msg + pos, end - pos);
        pos = end;
        expect_absorbed("streaming (" + trail + ")", ctx, in, pos, m);
    }
    const target& last = pick(in.cuts.size());
    trail += "; final by " + last.name;
    digest_slot slot;
    last.enter();
    last.final(ctx, slot.reset());
    slot.expect("streaming (" + trail + ")", "digest", m.digest);
    expect_bytes("streaming (" + trail + ")", "state after the final",
                 reinterpret_cast<const uint8_t*>(ctx->state), m.final_state, STATE_BYTES);
    if (ctx->buf_len != 0) finding("streaming (" + trail + ")", "buf_len after the final");
}

// The kernels on their own. A multi-block absorber starts from the state after the
// blocks before the first cut and takes every whole block after it; it must change the
// state alone, so buf, buf_len and the rest of the record are filled and must stay.
void check_kernels(const input& in, const vesk_fuzz::stream_model& m) {
    const std::size_t blocks = in.len / RATE;
    const std::size_t first = in.cuts.empty() ? 0 : std::min(in.cuts[0] / RATE, blocks);
    if (blocks > first) {
        ctx_storage before;
        for (std::size_t i = 0; i < sizeof before.bytes; ++i)
            before.bytes[i] = static_cast<uint8_t>(0x3C ^ i);
        std::memcpy(before.get()->state, m.block_state[first], STATE_BYTES);
        before.get()->buf_len = in.len % RATE;
        for (const absorber& a : absorbers) {
            ctx_storage after = before;
            a.run(after.get(), in.msg + first * RATE, blocks - first);
            const std::string what =
                "blocks " + std::to_string(first) + " to " + std::to_string(blocks);
            expect_bytes(a.name, what + ": state", after.bytes, m.block_state[blocks], STATE_BYTES);
            expect_bytes(a.name, what + ": rest of the record", after.bytes + STATE_BYTES,
                         before.bytes + STATE_BYTES, sizeof before.bytes - STATE_BYTES);
        }
    }
    digest_slot slot;
    for (const kernel_oneshot& k : kernel_oneshots) {
        if (in.len > k.max_len) continue;
        k.run(in.len == 0 ? nullptr : in.msg, in.len, in.length_word, slot.reset());
        slot.expect(k.name, "digest under the input's length_word", m.digest);
    }
}

// A state image per block: too large for the stack.
vesk_fuzz::stream_model stream_expected;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    load_libraries();
    link_internals();
    vesk_fuzz::model_morvane(nullptr, 0, empty_digest);
    std::fprintf(stderr, "fuzz_w%d: checking", VESK_WIDTH);
    for (const target& t : targets) std::fprintf(stderr, " [%s]", t.name.c_str());
    for (const absorber& a : absorbers) std::fprintf(stderr, " [%s]", a.name);
    for (const kernel_oneshot& k : kernel_oneshots) std::fprintf(stderr, " [%s]", k.name);
    std::fprintf(stderr, "\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static vesk_test::guarded_buffer guard(MAX_MESSAGE);
    const input in = parse(data, size, guard);
    current = &in;

    vesk_fuzz::stream_model& m = stream_expected;
    vesk_fuzz::model_stream(in.msg, in.len, in.length_word, &m);
    uint8_t whole[RATE], bits[RATE];
    if (in.length_word == 8 * in.len)
        std::memcpy(whole, m.digest, RATE);
    else
        vesk_fuzz::model_morvane(in.msg, 8 * in.len, whole);
    if (in.data_bits == 8 * in.len)
        std::memcpy(bits, whole, RATE);
    else
        vesk_fuzz::model_morvane(in.msg, in.data_bits, bits);

    const uint8_t* unreadable = guard.tail(0);
    for (const target& t : targets) {
        check_oneshots(t, in, whole, bits);
        check_refusals(t, in, unreadable);
    }
    check_streaming(in, m);
    check_kernels(in, m);
    current = nullptr;
    return 0;
}
