// All libraries of a width return the model's digest for every length from 0 to 4R+1,
// through every one-shot and through Morvane.
#include "libraries.hpp"
#include "reference_model.hpp"
#include "test_util.hpp"

namespace vesk_test {
namespace {

TEST(CrossLibrary, EveryLibraryAgreesWithTheModelForEveryLengthUpToFourBlocks) {
    for (int width : {64, 128}) {
        const std::size_t R = width == 64 ? 64 : 128;
        const auto msg = random_bytes(4 * R + 1, 31);
        std::vector<const library*> libs;
        for (const auto& info : built_libraries())
            if (info.width == width && processor_runs(info)) libs.push_back(&open_library(info));
        ASSERT_FALSE(libs.empty());
        for (std::size_t len = 0; len <= 4 * R + 1; ++len) {
            const std::vector<uint8_t> m(msg.begin(), msg.begin() + static_cast<long>(len));
            const auto want = width == 64 ? model::digest_bytes<uint64_t>(m, 8 * len)
                                          : model::digest_bytes<model::u128>(m, 8 * len);
            std::vector<uint8_t> d(R);
            for (const library* l : libs) {
                for (auto [name, fn] : l->oneshots()) {
                    fn(m.data(), len, d.data());
                    ASSERT_EQ(d, want) << l->info->name << " " << name << " len " << len;
                }
                ASSERT_EQ(l->morvane(static_cast<int>(8 * R), m.data(), 8 * len, d.data()), 0);
                ASSERT_EQ(d, want) << l->info->name << " Morvane len " << len;
            }
        }
    }
}

}  // namespace
}  // namespace vesk_test
