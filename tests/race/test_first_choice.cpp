// Many threads making the first kernel choice of a multi-path library at the same moment,
// and hashing at once. Compiled once per width (VESK_WIDTH).
//
// The flag `cached` of a multi-path library reads -1 until the library's first kernel
// choice. Threads that make that choice together may each find -1, each probe and each
// store the same answer, with relaxed atomic loads and stores and no lock; every digest
// must come out right all the same, and under ThreadSanitizer the program must stay
// silent. Two ways give a library whose flag is still -1:
//   - a fresh copy: the library file copied to a temporary file and loaded from there,
//     which the loader takes for a library of its own, with its own data and flag;
//   - the library's objects linked into this program, with the flag set back to -1
//     through the test hook before every round.
// Each thread starts on a different entry point, so the first choice is made by the
// one-shot, by the block-wise absorb, by the block step or by the final, whichever thread
// gets there first. Digests are checked against the independent model.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kernel_harness.hpp"
#include "libraries.hpp"
#include "reference_model.hpp"
#include "vesk_i2.h"
#include "vesk_morvane.h"
#include "vesk_stream.h"
#include "vesk_types.h"

#if VESK_WIDTH == 64
#include "i2_w64.hpp"
namespace i2 = vesk::avx2::w64;
#else
#include "i2_w128.hpp"
namespace i2 = vesk::avx2::w128;
#endif

namespace {

constexpr int THREADS = 16;
constexpr std::size_t R = VESK_WIDTH == 64 ? 64 : 128;
constexpr int DIGEST_BITS = 8 * static_cast<int>(R);
using lane = vesk_test::model::lane<VESK_WIDTH>;

// One hash that the threads compute, and the digest the model gives for it. run returns
// Morvane's status, VESK_OK for the functions without one.
struct job {
    std::string what;
    std::function<int(uint8_t*)> run;
    std::vector<uint8_t> want;
};

// The message bytes every job reads from; shared by all threads, read only.
const std::vector<uint8_t>& message() {
    static const std::vector<uint8_t> m = vesk_test::random_bytes(12 * R, 2024);
    return m;
}

std::vector<uint8_t> model_bytes(std::size_t len) {
    const std::vector<uint8_t> prefix(message().begin(),
                                      message().begin() + static_cast<long>(len));
    return vesk_test::model::digest_bytes<lane>(prefix, 8 * len);
}

// The exports that choose kernels: vesk_hash_i2 over every length class of the
// one-shots, and Morvane on bit lengths whose first kernel choice is made by the final
// (3 whole bytes), by the block step (the partial byte completes the first block), by
// the block-wise absorb (several whole blocks), or by the one-shot (whole bytes).
std::vector<job> export_jobs(vesk_hash_fn hash_i2, vesk_morvane_fn morvane) {
    const uint8_t* data = message().data();
    std::vector<job> jobs;
    for (std::size_t len : {std::size_t{0}, std::size_t{1}, R - 1, R, R + 1, 2 * R - 1, 2 * R,
                            2 * R + 1, 9 * R + 5}) {
        jobs.push_back({"vesk_hash_i2, " + std::to_string(len) + " bytes",
                        [=](uint8_t* d) {
                            hash_i2(len == 0 ? nullptr : data, len, d);
                            return int{VESK_OK};
                        },
                        model_bytes(len)});
    }
    for (uint64_t bits : {uint64_t{0}, uint64_t{8 * 3 + 5}, uint64_t{8 * (R - 1) + 3},
                          uint64_t{8 * (5 * R + 9) + 7}, uint64_t{8 * 2 * R}}) {
        jobs.push_back(
            {"Morvane, " + std::to_string(bits) + " bits",
             [=](uint8_t* d) { return morvane(DIGEST_BITS, bits == 0 ? nullptr : data, bits, d); },
             vesk_test::model::digest_bits<lane>(data, bits)});
    }
    return jobs;
}

// THREADS threads, released together once all have started; thread t runs every job
// twice, starting with job t. Returns one line per wrong digest.
std::vector<std::string> race(const std::vector<job>& jobs) {
    std::atomic<int> arrived{0};
    std::vector<std::vector<std::string>> failures(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            arrived.fetch_add(1);
            while (arrived.load() < THREADS) std::this_thread::yield();
            for (std::size_t i = 0; i < 2 * jobs.size(); ++i) {
                const job& j = jobs[(t + i) % jobs.size()];
                uint8_t digest[R] = {};
                const std::string who = "thread " + std::to_string(t) + ", " + j.what;
                if (const int status = j.run(digest); status != VESK_OK)
                    failures[t].push_back(who + ": status " + std::to_string(status));
                else if (std::vector<uint8_t>(digest, digest + R) != j.want)
                    failures[t].push_back(who + ": got " + vesk_test::to_hex(digest, R) +
                                          ", want " + vesk_test::to_hex(j.want));
            }
        });
    }
    for (auto& th : threads) th.join();
    std::vector<std::string> all;
    for (const auto& f : failures) all.insert(all.end(), f.begin(), f.end());
    return all;
}

// A library file copied to a temporary file and loaded from there: a separate load of
// the library, whose flag starts at -1 however often the original has been used.
class fresh_copy {
public:
    explicit fresh_copy(const std::string& original) {
        path_ = (std::filesystem::temp_directory_path() / "vesk_race_XXXXXX.so").string();
        const int fd = mkstemps(path_.data(), 3);
        if (fd < 0) {
            path_.clear();
            return;
        }
        close(fd);
        std::filesystem::copy_file(original, path_,
                                   std::filesystem::copy_options::overwrite_existing);
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~fresh_copy() {
        if (handle_ != nullptr) dlclose(handle_);
        if (!path_.empty()) std::filesystem::remove(path_);
    }
    fresh_copy(const fresh_copy&) = delete;
    fresh_copy& operator=(const fresh_copy&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    template <class F>
    F bind(const char* symbol) const {
        return reinterpret_cast<F>(dlsym(handle_, symbol));
    }

private:
    std::string path_;
    void* handle_ = nullptr;
};

// FirstChoiceRaceW64 or FirstChoiceRaceW128: the two programs register their tests side
// by side in CTest, so the names carry the width.
#define VESK_RACE_SUITE_NAME(width) FirstChoiceRaceW##width
#define VESK_RACE_SUITE(width) VESK_RACE_SUITE_NAME(width)

std::vector<const vesk_test::library_info*> multi_path_libraries() {
    std::vector<const vesk_test::library_info*> v;
    for (const auto& info : vesk_test::built_libraries())
        if (info.width == VESK_WIDTH && info.has_i2) v.push_back(&info);
    return v;
}

TEST(VESK_RACE_SUITE(VESK_WIDTH), FreshCopiesOfTheLibrary) {
    VESK_REQUIRE_AVX2();
    const auto libs = multi_path_libraries();
    ASSERT_FALSE(libs.empty()) << "no multi-path library of width " << VESK_WIDTH
                               << " in the table of libraries";
    for (const auto* info : libs) {
        const auto original = vesk_test::open_library(*info).morvane;
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(info->name + ", round " + std::to_string(round));
            fresh_copy lib(info->path);
            ASSERT_TRUE(lib.loaded()) << dlerror();
            const auto morvane = lib.bind<vesk_morvane_fn>("Morvane");
            const auto hash_i2 = lib.bind<vesk_hash_fn>("vesk_hash_i2");
            ASSERT_NE(morvane, nullptr);
            ASSERT_NE(hash_i2, nullptr);
            ASSERT_NE(reinterpret_cast<void*>(morvane), reinterpret_cast<void*>(original))
                << "the copy was not loaded as a library of its own";
            for (const auto& failure : race(export_jobs(hash_i2, morvane)))
                ADD_FAILURE() << failure;
        }
    }
}

// The accelerated absorb and final of the linked objects on a context of the job's own:
// a top-up that fills buf (the block step chooses), then a run of whole blocks (the
// block-wise absorb chooses), then the final.
job linked_streaming_job() {
    const uint8_t* data = message().data();
    const std::size_t len = 7 * R + 3;
    return {"vesk_hash_absorb_i2 in three pieces, vesk_hash_final_i2",
            [=](uint8_t* d) {
                vesk_hash_ctx ctx;
                vesk_hash_init(&ctx, 8 * len);
                i2::vesk_hash_absorb_i2(&ctx, data, R / 2);
                i2::vesk_hash_absorb_i2(&ctx, data + R / 2, R);
                i2::vesk_hash_absorb_i2(&ctx, data + 3 * R / 2, len - 3 * R / 2);
                i2::vesk_hash_final_i2(&ctx, d);
                return int{VESK_OK};
            },
            model_bytes(len)};
}

TEST(VESK_RACE_SUITE(VESK_WIDTH), LinkedObjectsWithTheFlagReset) {
    VESK_REQUIRE_AVX2();
    auto jobs = export_jobs(vesk_hash_i2, Morvane);
    jobs.push_back(linked_streaming_job());
    const int answer = vesk_test::cpu_runs_avx512() ? 1 : 0;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        i2::cached.store(-1, std::memory_order_relaxed);
        for (const auto& failure : race(jobs)) ADD_FAILURE() << failure;
        EXPECT_EQ(i2::cached.load(std::memory_order_relaxed), answer)
            << "the flag after the first choice";
    }
}

}  // namespace
