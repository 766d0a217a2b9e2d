// The known answers (known_answers.hpp), through every entry point of every library.
#include <string>
#include <vector>

#include "known_answers.hpp"
#include "libraries.hpp"
#include "test_util.hpp"

namespace vesk_test {
namespace {

class KnownAnswers : public LibraryTest {};

TEST_P(KnownAnswers, EveryEntryPoint) {
    const int width = GetParam().width;
    for (const auto& ka : known_answers(width)) {
        SCOPED_TRACE(ka.name);
        std::vector<uint8_t> d(lib->rate());

        ASSERT_EQ(lib->morvane(width == 64 ? 512 : 1024, ka.bit_message().data(), ka.bit_length(),
                               d.data()),
                  0);
        EXPECT_EQ(to_hex(d), ka.digest) << "Morvane";

        // The one-shots take whole bytes and pass 8 times their count as the length word.
        if (ka.length_word == 8 * ka.bytes.size()) {
            for (auto [name, fn] : lib->oneshots()) {
                fn(ka.bytes.data(), ka.bytes.size(), d.data());
                EXPECT_EQ(to_hex(d), ka.digest) << name;
            }
        }
        ctx_storage ctx;
        lib->init(&ctx, ka.length_word);
        lib->absorb(&ctx, ka.bytes.data(), ka.bytes.size());
        lib->final(&ctx, d.data());
        EXPECT_EQ(to_hex(d), ka.digest) << "streaming";
    }
}

// The empty message may come with a null pointer everywhere.
TEST_P(KnownAnswers, EmptyMessageWithNullData) {
    const auto want = lib->digest({});
    std::vector<uint8_t> d(lib->rate());
    for (auto [name, fn] : lib->oneshots()) {
        fn(nullptr, 0, d.data());
        EXPECT_EQ(d, want) << name;
    }
    ASSERT_EQ(lib->morvane(GetParam().width == 64 ? 512 : 1024, nullptr, 0, d.data()), 0);
    EXPECT_EQ(d, want);
}

VESK_FOR_EACH_LIBRARY(KnownAnswers);

}  // namespace
}  // namespace vesk_test
