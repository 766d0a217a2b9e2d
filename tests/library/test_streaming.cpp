// The streaming interface of every library: any split of a message gives the one-shot
// digest, and after every call the context holds exactly what the portable library's
// context holds after the same calls, so contexts can move between libraries of a width.
#include <cstring>
#include <random>

#include "libraries.hpp"
#include "reference_model.hpp"
#include "test_util.hpp"

namespace vesk_test {
namespace {

class Streaming : public LibraryTest {
protected:
    std::vector<uint8_t> model_digest(const std::vector<uint8_t>& msg) const {
        return GetParam().width == 64 ? model::digest_bytes<uint64_t>(msg, 8 * msg.size())
                                      : model::digest_bytes<model::u128>(msg, 8 * msg.size());
    }

    static uint64_t buf_len_of(const library& l, const ctx_storage& c) {
        uint64_t n;
        std::memcpy(&n, c.bytes + 4 * l.rate(), 8);
        return n;
    }

    // The meaningful part of a context: state, the first buf_len bytes of buf, buf_len.
    static void expect_same_context(const library& a, const ctx_storage& x, const ctx_storage& y,
                                    const std::string& where) {
        const std::size_t state = a.rate() * 3, buf_len_at = state + a.rate();
        uint64_t nx, ny;
        std::memcpy(&nx, x.bytes + buf_len_at, 8);
        std::memcpy(&ny, y.bytes + buf_len_at, 8);
        ASSERT_EQ(nx, ny) << where << ": buf_len";
        ASSERT_LT(nx, a.rate()) << where;
        ASSERT_EQ(std::memcmp(x.bytes, y.bytes, state), 0) << where << ": state";
        ASSERT_EQ(std::memcmp(x.bytes + state, y.bytes + state, nx), 0) << where << ": buf";
    }

    // Piece sizes for a message of n bytes: a repeated pattern, or random sizes.
    static std::vector<std::size_t> cuts(const std::vector<std::size_t>& pattern, std::size_t n,
                                         std::size_t rate, uint64_t seed) {
        std::vector<std::size_t> out;
        std::mt19937_64 rng(seed);
        std::size_t used = 0, i = 0;
        while (used < n) {
            std::size_t piece = pattern.empty() ? rng() % (3 * rate) : pattern[i++ % pattern.size()];
            if (piece > n - used) piece = n - used;
            out.push_back(piece);
            used += piece;
            if (pattern.size() == 1 && pattern[0] == 0) break;  // all-empty pieces: stop
        }
        return out;
    }
};

// The digest against the model; the context after every call against the portable
// library's (which shows that contexts can move between libraries at any point).
TEST_P(Streaming, AnySplitMatchesPortableAfterEveryCall) {
    const library& ref = portable(GetParam().width);
    const std::size_t R = lib->rate();
    const auto msg = random_bytes(5 * R + 17, 7);
    const auto want = model_digest(msg);
    const std::vector<std::vector<std::size_t>> patterns = {
        {0}, {1}, {R - 1}, {R}, {R + 1}, {2 * R}, {3, 0, R + 5, R - 2}, {}, {5 * R + 17}};
    for (std::size_t pi = 0; pi < patterns.size(); ++pi) {
        for (uint64_t seed = 0; seed < (patterns[pi].empty() ? 4u : 1u); ++seed) {
            ctx_storage a, b;
            std::memset(&a, 0xA5, sizeof a);  // init must clear every byte it owns
            lib->init(&a, 8 * msg.size());
            ref.init(&b, 8 * msg.size());
            std::size_t pos = 0;
            int call = 0;
            for (std::size_t piece : cuts(patterns[pi], msg.size(), R, seed)) {
                const uint8_t* p = piece == 0 ? nullptr : msg.data() + pos;
                lib->absorb(&a, p, piece);
                ref.absorb(&b, p, piece);
                pos += piece;
                expect_same_context(*lib, a, b,
                                    "pattern " + std::to_string(pi) + " call " + std::to_string(call++));
                if (HasFatalFailure()) return;
            }
            if (pos < msg.size()) lib->absorb(&a, msg.data() + pos, msg.size() - pos);
            std::vector<uint8_t> d(R);
            lib->final(&a, d.data());
            EXPECT_EQ(d, want) << "pattern " << pi;
        }
    }
}

// A context passed back and forth between this library and the portable one in the middle
// of a message: in both orders, so that each library absorbs the last partial block and
// each finishes. Only the first buf_len bytes of buf carry meaning, and the bytes after
// them differ between the two absorbs; a final that read past buf_len would show here.
TEST_P(Streaming, ContextMovesBetweenLibrariesOfOneWidth) {
    const library& ref = portable(GetParam().width);
    const std::size_t R = lib->rate();
    const auto msg = random_bytes(4 * R + 9, 8);
    const auto want = model_digest(msg);
    const library* libs[2] = {lib, &ref};
    for (int first = 0; first < 2; ++first)
        for (int finisher = 0; finisher < 2; ++finisher) {
            ctx_storage ctx;
            libs[first]->init(&ctx, 8 * msg.size());
            std::size_t pos = 0;
            int turn = first;
            for (std::size_t piece : {R - 3, std::size_t{5}, 2 * R + 1, std::size_t{1}, R + 5}) {
                libs[turn++ % 2]->absorb(&ctx, msg.data() + pos, piece);
                pos += piece;
            }
            ASSERT_EQ(pos, msg.size());
            std::vector<uint8_t> d(R);
            libs[finisher]->final(&ctx, d.data());
            EXPECT_EQ(d, want) << "last absorb by " << libs[(turn - 1) % 2]->info->name
                               << ", finished by " << libs[finisher]->info->name;
            EXPECT_EQ(buf_len_of(*lib, ctx), 0u) << "buf_len after a final that padded";
        }
}

// The final leaves the context permuted and usable: a second final permutes again, and an
// absorb continues from the permuted state.
TEST_P(Streaming, FinalLeavesContextUsable) {
    const library& ref = portable(GetParam().width);
    const std::size_t R = lib->rate();
    const auto tail = random_bytes(R + 3, 9);
    ctx_storage a, b;
    for (auto [l, c] : {std::pair{lib, &a}, std::pair{&ref, &b}}) l->init(c, 40);
    // A partial block first, so that the first final pads.
    lib->absorb(&a, tail.data(), 5);
    ref.absorb(&b, tail.data(), 5);
    std::vector<uint8_t> da(R), db(R), first(R);
    for (int step = 0; step < 3; ++step) {
        lib->final(&a, da.data());
        ref.final(&b, db.data());
        EXPECT_EQ(da, db) << "final " << step;
        EXPECT_EQ(buf_len_of(*lib, a), 0u) << "final " << step;
        if (step == 0) first = da;
        if (step == 1) {
            EXPECT_NE(da, first) << "a second final must permute again";
        }
        expect_same_context(*lib, a, b, "after final " + std::to_string(step));
        if (step == 1) {
            lib->absorb(&a, tail.data(), tail.size());
            ref.absorb(&b, tail.data(), tail.size());
        }
    }
}

VESK_FOR_EACH_LIBRARY(Streaming);

}  // namespace
}  // namespace vesk_test
