// vesk.hpp over the one library this program is linked to: the build makes one program of
// this source per library, linked to the library's target as a caller links it, with no
// width or kind of its own. Every digest is checked against the known answers, directly
// or through a one-shot that was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#if __cplusplus >= 202002L
#include <span>
#endif

#include "known_answers.hpp"
#include "test_util.hpp"
#include "vesk.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

static_assert(vesk::width == VESK_LIBRARY_WIDTH);
static_assert(std::tuple_size_v<vesk::digest> == (VESK_LIBRARY_WIDTH == 64 ? 64 : 128));
static_assert(vesk::digest_bits == 8 * std::tuple_size_v<vesk::digest>);
static_assert(vesk::block_bytes == (VESK_LIBRARY_WIDTH == 64 ? 64 : 128));

std::string hex(const vesk::digest& d) { return vesk_test::to_hex(d.data(), d.size()); }

const std::string& abc_answer() {
    static const std::string answer =
        VESK_LIBRARY_WIDTH == 64 ? VESK_TEST_ABC_DIGEST_W64 : VESK_TEST_ABC_DIGEST_W128;
    return answer;
}

const std::string& empty_answer() {
    static const std::string answer = vesk_test::empty_message_digest(VESK_LIBRARY_WIDTH);
    return answer;
}

// Every test skips, visibly, where the processor cannot run the linked library.
class Cxx : public testing::Test {
protected:
    void SetUp() override {
        if (VESK_TEST_NEEDS_AVX2 && !__builtin_cpu_supports("avx2"))
            GTEST_SKIP() << VESK_TEST_LIBRARY << " needs AVX2, which this processor lacks";
    }
};

// Each way of handing a whole message to vesk.hpp.
struct way {
    const char* name;
    std::function<vesk::digest(const bytes&)> digest_of;
};

std::vector<way> ways() {
    std::vector<way> all = {
        {"pointer and size", [](const bytes& m) { return vesk::hash(m.data(), m.size()); }},
        {"std::string_view",
         [](const bytes& m) {
             return vesk::hash(std::string_view(reinterpret_cast<const char*>(m.data()), m.size()));
         }},
        {"std::string", [](const bytes& m) { return vesk::hash(std::string(m.begin(), m.end())); }},
        {"std::vector<uint8_t>", [](const bytes& m) { return vesk::hash(m); }},
        {"std::vector<std::byte>",
         [](const bytes& m) {
             std::vector<std::byte> v(m.size());
             std::transform(m.begin(), m.end(), v.begin(), [](auto b) { return std::byte{b}; });
             return vesk::hash(v);
         }},
        {"hasher, one update",
         [](const bytes& m) { return vesk::hasher(m.size()).update(m).finalize(); }},
        {"hasher, a byte at a time",
         [](const bytes& m) {
             vesk::hasher h(m.size());
             for (std::uint8_t b : m) h.update(&b, 1);
             return h.finalize();
         }},
    };
#if __cplusplus >= 202002L
    all.push_back({"std::span<const std::byte>", [](const bytes& m) {
                       return vesk::hash(std::as_bytes(std::span<const std::uint8_t>(m)));
                   }});
    all.push_back({"hasher, std::span<const std::byte>", [](const bytes& m) {
                       return vesk::hasher(m.size())
                           .update(std::as_bytes(std::span<const std::uint8_t>(m)))
                           .finalize();
                   }});
#endif
    return all;
}

TEST_F(Cxx, KnownAnswersThroughEveryWayOfPassingBytes) {
    for (const auto& answer : vesk_test::known_answers(VESK_LIBRARY_WIDTH)) {
        SCOPED_TRACE(answer.name);
        const bool whole_bytes = answer.length_word == 8 * answer.bytes.size();
        if (whole_bytes) {
            for (const way& w : ways()) EXPECT_EQ(hex(w.digest_of(answer.bytes)), answer.digest) << w.name;
        }
        const bytes& message = answer.bit_message();
        EXPECT_EQ(hex(vesk::hash_bits(message.data(), answer.bit_length())), answer.digest)
            << "hash_bits";
        // from_hex reads the answer back into the digest that to_hex spells.
        const auto parsed = vesk::from_hex(answer.digest);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(vesk::to_hex(*parsed), answer.digest);
    }
}

// Ranges of a size fixed at compile time, "abc" in each. An array of char is text: it ends
// at its first NUL and never reads past its end.
TEST_F(Cxx, FixedSizeRangesAndText) {
    const std::array<char, 3> chars = {'a', 'b', 'c'};
    const std::array<std::uint8_t, 3> octets = {'a', 'b', 'c'};
    const std::array<std::byte, 3> raw = {std::byte{'a'}, std::byte{'b'}, std::byte{'c'}};
    const unsigned char c_array[3] = {'a', 'b', 'c'};
    const char unterminated[3] = {'a', 'b', 'c'};
    const char buffer[16] = "abc";
    const char* pointer = "abc";
    const std::pair<const char*, vesk::digest> cases[] = {
        {"std::array<char, 3>", vesk::hash(chars)},
        {"std::array<uint8_t, 3>", vesk::hash(octets)},
        {"std::array<std::byte, 3>", vesk::hash(raw)},
        {"unsigned char[3]", vesk::hash(c_array)},
        {"char[3] without NUL", vesk::hash(unterminated)},
        {"char[16] holding \"abc\"", vesk::hash(buffer)},
        {"string literal", vesk::hash("abc")},
        {"const char*", vesk::hash(pointer)},
        {"hasher, string literals", vesk::hasher(3).update("a").update("bc").finalize()},
        {"hasher, char[3] without NUL", vesk::hasher(3).update(unterminated).finalize()},
#if __cplusplus >= 202002L
        {"u8 string literal", vesk::hash(u8"abc")},
#endif
    };
    for (const auto& [name, digest] : cases) EXPECT_EQ(hex(digest), abc_answer()) << name;
    // Other byte arrays are taken whole, zeros and all.
    const unsigned char with_nul[4] = {'a', 'b', 'c', 0};
    EXPECT_EQ(vesk::hash(with_nul), vesk::hash("abc\0", 4));
    EXPECT_NE(vesk::hash(with_nul), vesk::hash("abc"));
}

// A hasher fed the message in random pieces, empty pieces among them, gives the one-shot's
// digest; remaining() counts down to 0 on the way.
TEST_F(Cxx, RandomSplitsGiveTheOneShotDigest) {
    constexpr std::size_t rate = vesk::block_bytes;
    std::mt19937_64 rng(24);
    for (std::size_t len : {std::size_t{0}, std::size_t{1}, rate - 1, rate, rate + 1,
                            3 * rate + 5, std::size_t{1000}, 20 * rate}) {
        const bytes message = vesk_test::random_bytes(len, len + 7);
        const vesk::digest expected = vesk::hash(message);
        if (len == 0) {
            EXPECT_EQ(hex(expected), empty_answer());
        }
        for (int split = 0; split < 25; ++split) {
            // Up to six cuts at random places; cuts that meet make empty pieces.
            std::vector<std::size_t> cuts = {0, len};
            for (auto n = rng() % 7; n > 0; --n) cuts.push_back(rng() % (len + 1));
            std::sort(cuts.begin(), cuts.end());
            vesk::hasher h(len);
            for (std::size_t i = 1; i < cuts.size(); ++i) {
                h.update(message.data() + cuts[i - 1], cuts[i] - cuts[i - 1]);
                ASSERT_EQ(h.remaining(), len - cuts[i]);
            }
            EXPECT_EQ(h.finalize(), expected) << "length " << len << ", split " << split;
        }
    }
}

// Each misuse throws its exception, and the hasher goes on as if the call had not been
// made: completed correctly, it gives the known answer.
TEST_F(Cxx, MisuseThrowsAndLeavesTheHasherAsItWas) {
    struct misuse {
        const char* name;
        std::function<void(vesk::hasher&)> call;
        const std::type_info& thrown;
    };
    const misuse cases[] = {
        {"an update past the declared length", [](vesk::hasher& h) { h.update("cd"); },
         typeid(std::length_error)},
        {"an update far past it", [](vesk::hasher& h) { h.update(std::string(1000, 'x')); },
         typeid(std::length_error)},
        {"a finalize before the last byte", [](vesk::hasher& h) { h.finalize(); },
         typeid(std::logic_error)},
        {"null data with a non-zero length", [](vesk::hasher& h) { h.update(nullptr, 1); },
         typeid(std::invalid_argument)},
    };
    for (const misuse& m : cases) {
        SCOPED_TRACE(m.name);
        vesk::hasher h(3);
        h.update("ab");
        try {
            m.call(h);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_EQ(typeid(e), m.thrown) << e.what();
        }
        EXPECT_EQ(h.remaining(), 1u);
        EXPECT_FALSE(h.finalized());
        EXPECT_EQ(hex(h.update("c").finalize()), abc_answer());
    }
}

TEST_F(Cxx, EarlyFinalizeNamesBothCounts) {
    vesk::hasher h(1000);
    h.update(std::string(999, 'x'));
    try {
        h.finalize();
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("999"), std::string::npos) << what;
        EXPECT_NE(what.find("1000"), std::string::npos) << what;
    }
}

TEST_F(Cxx, NothingAfterFinalize) {
    vesk::hasher h(3);
    EXPECT_EQ(hex(h.update("abc").finalize()), abc_answer());
    EXPECT_TRUE(h.finalized());
    EXPECT_THROW(h.finalize(), std::logic_error);
    EXPECT_THROW(h.update("", 0), std::logic_error);
    EXPECT_THROW(h.update("x"), std::logic_error);
    EXPECT_EQ(h.remaining(), 0u);
}

TEST_F(Cxx, NullDataOnlyWithLengthZero) {
    EXPECT_THROW(vesk::hash(nullptr, 1), std::invalid_argument);
    EXPECT_THROW(vesk::hash_bits(nullptr, 1), std::invalid_argument);
    EXPECT_EQ(hex(vesk::hash(nullptr, 0)), empty_answer());
    EXPECT_EQ(hex(vesk::hash_bits(nullptr, 0)), empty_answer());
    EXPECT_EQ(hex(vesk::hasher(0).update(nullptr, 0).finalize()), empty_answer());
}

// A copy carries on by itself: the original and the copy finish two different messages
// from one common start. A moved hasher carries on too.
TEST_F(Cxx, CopiesAndMovesCarryOn) {
    vesk::hasher original(3);
    original.update("a");
    vesk::hasher copy(original);
    vesk::hasher assigned(0);
    assigned = original;
    original.update("bd");
    EXPECT_EQ(copy.remaining(), 2u);
    EXPECT_EQ(hex(copy.update("bc").finalize()), abc_answer());
    EXPECT_EQ(original.finalize(), vesk::hash("abd"));
    EXPECT_EQ(hex(assigned.update("bc").finalize()), abc_answer());

    vesk::hasher start(3);
    start.update("ab");
    vesk::hasher moved(std::move(start));
    vesk::hasher move_assigned(0);
    move_assigned = std::move(moved);
    EXPECT_EQ(hex(move_assigned.update("c").finalize()), abc_answer());
}

// The context lies on the boundary its record needs wherever the hasher is made; a hasher
// in each place hashes "abc" (the W128 code expects the 16-byte boundary).
TEST_F(Cxx, ContextAlignedWhereverTheHasherLives) {
    static_assert(alignof(vesk::hasher) >= (VESK_LIBRARY_WIDTH == 128 ? 16 : 8));
    auto on_heap = std::make_unique<vesk::hasher>(3);
    std::unique_ptr<vesk::hasher> from_new(new vesk::hasher(3));
    std::vector<vesk::hasher> in_vector;
    for (int i = 0; i < 9; ++i) in_vector.emplace_back(3);  // grows, and moves, a few times
    std::vector<vesk::hasher*> all = {on_heap.get(), from_new.get()};
    for (auto& h : in_vector) all.push_back(&h);
    for (vesk::hasher* h : all) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) % alignof(vesk_hash_ctx), 0u);
        EXPECT_EQ(hex(h->update("abc").finalize()), abc_answer());
    }
}

TEST_F(Cxx, FromHexTakesEitherCase) {
    std::string upper = abc_answer(), mixed = abc_answer();
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    for (std::size_t i = 0; i < mixed.size(); i += 2)
        mixed[i] = static_cast<char>(std::toupper(mixed[i]));
    ASSERT_NE(upper, abc_answer());  // the answer has letters to change
    for (const std::string& text : {upper, mixed}) {
        const auto parsed = vesk::from_hex(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(hex(*parsed), abc_answer());
    }
}

TEST_F(Cxx, FromHexRejectsWrongLengthsAndNonHex) {
    const std::string good = abc_answer();
    // Each non-hex character replaces the digit at the given place.
    const std::pair<std::size_t, char> bad_digits[] = {
        {0, 'g'},  {1, 'G'},  {2, ' '},  {3, '-'}, {4, '+'},  {5, 'x'},  {6, '/'},
        {7, ':'},  {8, '@'},  {9, '`'},  {10, '\0'}, {11, '\xc3'}, {good.size() - 1, 'z'},
    };
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"one digit short", good.substr(1)},
        {"one digit long", good + "0"},
        {"one byte short", good.substr(2)},
        {"one byte long", good + "00"},
        {"twice as long", good + good},
        {"half as long", good.substr(0, good.size() / 2)},
        {"with 0x", "0x" + good.substr(2)},
        {"with a newline", good.substr(1) + "\n"},
        {"padded with a space", " " + good.substr(1)},
    };
    for (const auto& [at, c] : bad_digits) {
        std::string text = good;
        text[at] = c;
        std::string name = "character ";
        name += std::to_string(static_cast<unsigned char>(c));
        name += " at " + std::to_string(at);
        cases.push_back({name, text});
    }
    for (const auto& [name, text] : cases) EXPECT_FALSE(vesk::from_hex(text).has_value()) << name;
}

}  // namespace
