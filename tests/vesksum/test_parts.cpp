// The parts of vesksum, called directly: its streaming engines against the independent
// model, the reading of inputs (files that change underneath, inputs of unknown length
// held in memory and in a temporary file, the errors), the lines it writes and reads
// back, and the order in which jobs report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpu_features.hpp"
#include "engine.hpp"
#include "guard_page.hpp"
#include "i2_w128.hpp"
#include "i2_w64.hpp"
#include "input.hpp"
#include "known_answers.h"
#include "lines.hpp"
#include "ordered_jobs.hpp"
#include "scratch_folder.hpp"
#include "reference_model.hpp"
#include "test_util.hpp"

namespace {

using vesk_engine::hash_engine;
using vesk_test::model::u128;

// The length word is the message length in bits, the same value the engines get from init; for a
// 65-byte message it is 520. A width of 512 selects the model over 64-bit words, and any other
// width selects the u128 model.
std::vector<uint8_t> model_digest(int bits, const std::vector<uint8_t>& msg) {
    const uint64_t length_word = static_cast<uint64_t>(msg.size()) << 3;
    return bits == 512 ? vesk_test::model::digest_bytes<uint64_t>(msg, length_word)
                       : vesk_test::model::digest_bytes<u128>(msg, length_word);
}

// Only bits / 8 bytes are shown, so a 512-bit digest gives 64 bytes and 128 hex characters, even
// when the buffer is sized for the widest digest.
std::string hex(const uint8_t* digest, int bits) {
    return vesk_test::to_hex(digest, static_cast<std::size_t>(bits / 8));
}

// ---------------------------------------------------------------------------------------
// Engines

// A family of engines and how to make it run: the accelerated path's flag set to its
// AVX2 (0) or AVX-512 (1) kernels, or the portable code.
struct engine_family {
    const char* name;
    // Must point to an engine whose digest_bits is 512, because on_each runs both pointers and
    // EngineChoice expects the w64 objects to serve 512 bits.
    const hash_engine* w64;
    const hash_engine* w128;
    int flag;  // -1: no flag to set
};

// The portable family always comes first. The AVX2 and AVX-512 families share the same accelerated
// engine objects and differ only in the flag stored into the cached selectors. The AVX-512 entry
// is added on its own check, independent of the AVX2 check.
std::vector<engine_family> families_here() {
    std::vector<engine_family> f = {
        {"portable", &vesk::baseline::engine::portable_w64, &vesk::baseline::engine::portable_w128, -1}};
    if (vesk_test::cpu_runs_avx2())
        f.push_back({"AVX2", &vesk::avx2::engine::accelerated_w64,
                     &vesk::avx2::engine::accelerated_w128, 0});
    if (vesk_test::cpu_runs_avx512())
        f.push_back({"AVX-512", &vesk::avx2::engine::accelerated_w64,
                     &vesk::avx2::engine::accelerated_w128, 1});
    return f;
}

class Engines : public testing::Test {
protected:
    // Both cached selectors are put back to -1 after each test, so a flag forced by on_each does
    // not carry over into later tests.
    void TearDown() override {
        vesk::avx2::w64::cached.store(-1);
        vesk::avx2::w128::cached.store(-1);
    }
    template <class Body>
    void on_each(Body body) {
        if (!vesk_test::cpu_runs_avx2())
            std::printf("no AVX2 on this processor: the portable engines alone\n");
        // Families run in the order families_here returns them. The portable family sets no flag,
        // so it runs while the selectors still hold their value from before the loop.
        for (const auto& f : families_here()) {
            // Both selectors are set before either engine of the family runs, so the w64 and w128
            // engines use the same kernel set.
            if (f.flag >= 0) {
                vesk::avx2::w64::cached.store(f.flag);
                vesk::avx2::w128::cached.store(f.flag);
            }
            for (const hash_engine* e : {f.w64, f.w128}) {
                // The trace names both the family and the width, because the two accelerated
                // families run the very same engine objects and would otherwise give identical
                // failure messages.
                SCOPED_TRACE(std::string(f.name) + " " + std::to_string(e->digest_bits));
                body(*e);
            }
        }
    }
};

// Lengths around one and two blocks of either width, and a run of many blocks, cut at
// random points into pieces of every size, a piece of 0 bytes among them.
TEST_F(Engines, StreamLikeTheModelOverAnySplit) {
    // 64 and 128 are the two block sizes, so each is tried one byte under, at, and one byte over,
    // once and twice. The last length is 38417 bytes, many blocks with a partial tail.
    const std::size_t lengths[] = {0, 1, 63, 64, 65, 127, 128, 129, 255, 256, 257, 128 * 300 + 17};
    on_each([&](const hash_engine& e) {
        // Seeding with digest_bits makes the split points repeat from run to run and across
        // families, while each width gets its own sequence.
        std::mt19937_64 rng(e.digest_bits);
        for (const std::size_t len : lengths) {
            const auto msg = vesk_test::random_bytes(len, len);
            const auto expected = vesk_test::to_hex(model_digest(e.digest_bits, msg));
            for (int round = 0; round < 3; ++round) {
                vesk_engine::hash_context ctx;
                // The engine is told the total length in bits before any data, len << 3, which is
                // what model_digest uses as the length word.
                e.init(&ctx, static_cast<uint64_t>(len) << 3);
                std::size_t at = 0;
                while (at < len) {
                    // rng() % 300 yields 0 to 299, so pieces of zero bytes occur, and the cap
                    // keeps the last piece inside the message. For example, with len 65, at 60 and
                    // a draw of 250, the piece is 5 bytes.
                    const std::size_t piece = std::min<std::size_t>(rng() % 300, len - at);
                    e.absorb(&ctx, msg.data() + at, piece);
                    at += piece;
                }
                // A zero-length absorb after all the data must leave the digest unchanged. For len
                // 0 it is the only absorb call.
                e.absorb(&ctx, msg.data(), 0);
                uint8_t digest[vesk_engine::max_digest_bytes];
                e.final(&ctx, digest);
                EXPECT_EQ(hex(digest, e.digest_bits), expected) << "length " << len;
            }
        }
    });
}

// The one-shot over every length up to three blocks of either width and a long message,
// each message ending right before a page that cannot be read.
TEST_F(Engines, OneShotLikeTheModelWithoutReadingPastTheMessage) {
    on_each([&](const hash_engine& e) {
        std::vector<std::size_t> lengths;
        // Lengths 0 to 385 put the message end at every offset within up to three 128-byte blocks
        // plus one byte, and so also within six 64-byte blocks.
        for (std::size_t len = 0; len <= 3 * 128 + 1; ++len) lengths.push_back(len);
        lengths.push_back(128 * 300 + 5);
        // The guarded buffer is sized once for the longest length, 38405 bytes, and each shorter
        // message is copied to its tail.
        vesk_test::guarded_buffer guard(lengths.back());
        for (const std::size_t len : lengths) {
            const auto msg = vesk_test::random_bytes(len, len + 7);
            uint8_t digest[vesk_engine::max_digest_bytes];
            // The copy ends right before the unreadable page, so any read past the message faults
            // and ends the test process instead of giving a wrong digest. ASSERT stops each engine
            // at its first wrong length.
            e.oneshot(guard.tail_copy(msg.data(), len), len, digest);
            ASSERT_EQ(hex(digest, e.digest_bits), vesk_test::to_hex(model_digest(e.digest_bits, msg)))
                << "length " << len;
        }
    });
}

// engine_for returns the accelerated objects whenever AVX2 is present; AVX-512 is not checked
// here, because its kernels live behind the same objects.
TEST(EngineChoice, FollowsTheProcessor) {
    const hash_engine& w64 = vesk_engine::engine_for(512);
    const hash_engine& w128 = vesk_engine::engine_for(1024);
    EXPECT_EQ(w64.digest_bits, 512);
    EXPECT_EQ(w128.digest_bits, 1024);
    const bool accelerated = vesk_test::cpu_runs_avx2();
    EXPECT_EQ(&w64, accelerated ? &vesk::avx2::engine::accelerated_w64 : &vesk::baseline::engine::portable_w64);
    EXPECT_EQ(&w128,
              accelerated ? &vesk::avx2::engine::accelerated_w128 : &vesk::baseline::engine::portable_w128);
}

// ---------------------------------------------------------------------------------------
// Inputs

class Inputs : public testing::Test {
protected:

    // The temporary ofstream is destroyed at the end of the statement, which flushes and closes
    // the file before the path is returned. An existing file of the same name is overwritten.
    std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Chunks of 4096 bytes and a memory bound of three chunks, 12288 bytes. An input of unknown
    // length up to the bound stays in memory; past it, the bytes go to a file in temp_dir.
    static vesk_engine::input_limits small_limits(std::string temp_dir, bool read_ahead = false) {
        vesk_engine::input_limits l;
        l.chunk_bytes = 4096;
        l.memory_bytes = 3 * 4096;
        l.temp_dir = std::move(temp_dir);
        l.read_ahead_bytes = read_ahead ? 0 : UINT64_MAX;
        return l;
    }

    // The hash of `bytes` written into a pipe by another thread.
    vesk_engine::hash_result hash_pipe(vesk_engine::input_hasher& h, const hash_engine& e,
                                   const std::vector<uint8_t>& bytes) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        // The writer runs on its own thread because a pipe holds only a limited amount. Writing
        // 40000 bytes before reading could block forever. The loop resends after partial writes.
        std::thread writer([&] {
            std::size_t at = 0;
            while (at < bytes.size()) {
                const ssize_t put = ::write(fds[1], bytes.data() + at, bytes.size() - at);
                if (put <= 0) break;
                at += static_cast<std::size_t>(put);
            }
            ::close(fds[1]);
        });
        vesk_engine::hash_result r = h.hash_descriptor(e, fds[0], false);
        // The writer is joined before the read end is closed, so it never writes into a closed
        // pipe.
        writer.join();
        ::close(fds[0]);
        return r;
    }

    vesksum_test::scratch_folder scratch_;
    // Members are initialised in declaration order, so scratch_ must stay declared above this
    // reference to its path.
    const std::string& dir_ = scratch_.path();
};

// A file that shrinks or grows after its size was taken gives the error, never a digest.
// The change is made after the first read, from the callback that follows each read, so
// it lands at the same place every run; reading ahead, the second read may have been
// made before it, never the third.
TEST_F(Inputs, AFileThatChangesWhileReadIsAnError) {
    struct change {
        const char* what;
        off_t truncate_to;  // -1: no truncation
        std::size_t append;
    };
    // The file is 12293 bytes, four 4096-byte chunks with a 5-byte tail. 4096 truncates to exactly
    // the first read, and 6000 truncates inside the second chunk.
    const change changes[] = {
        {"unchanged", -1, 0},
        {"truncated to what was read", 4096, 0},
        {"truncated mid-chunk", 6000, 0},
        {"truncated to nothing", 0, 0},
        {"grown by a byte", -1, 1},
        {"grown by a chunk", -1, 4096},
    };
    const auto bytes = vesk_test::random_bytes(3 * 4096 + 5, 7);
    for (const bool read_ahead : {false, true}) {
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(c.what) + (read_ahead ? ", reading ahead" : ""));
            // A fresh hasher per case, and the file is rewritten each time, so an earlier
            // truncation or append never affects the next case.
            vesk_engine::input_hasher h(small_limits(dir_, read_ahead));
            const std::string path = write_file("changing", bytes);
            bool first = true;
            // The callback's argument is not used. The first flag makes the change happen once,
            // right after the first read.
            const auto r = h.hash_named(vesk_engine::engine_for(512), path, [&](uint64_t) {
                if (!first) return;
                first = false;
                if (c.truncate_to >= 0) {
                    // ASSERT inside the lambda returns only from the lambda; hashing goes on and
                    // the result is still checked below.
                    ASSERT_EQ(::truncate(path.c_str(), c.truncate_to), 0);
                }
                if (c.append > 0) {
                    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(c.append, 'x');
                }
            });
            // Only the unchanged case may give a digest, and it must match the model. Every other
            // case reports changed, with error_number 0, since no system call failed.
            if (c.truncate_to < 0 && c.append == 0) {
                ASSERT_TRUE(r.ok) << r.error;
                EXPECT_EQ(hex(r.digest.data(), 512), vesk_test::to_hex(model_digest(512, bytes)));
            } else {
                EXPECT_FALSE(r.ok);
                EXPECT_TRUE(r.changed);
                EXPECT_EQ(r.error_number, 0);
                EXPECT_EQ(r.error, "file changed while being read");
            }
        }
    }
}

// An input of unknown length comes out the same held in memory, at the bound exactly, and
// past it in a temporary file.
TEST_F(Inputs, APipeHashesLikeItsBytesInMemoryAndBeyond) {
    // One hasher serves every width and length, so state left by a larger input must not affect
    // the next one.
    vesk_engine::input_hasher h(small_limits(dir_));
    for (const int bits : {512, 1024}) {
        // 5000 bytes is between one and two chunks, held in memory; 12288 bytes is exactly the
        // memory bound; 12289 bytes is one byte past it and goes to the temporary file; 40000
        // bytes is far past it.
        for (const std::size_t len : {std::size_t{0}, std::size_t{5000}, std::size_t{3 * 4096},
                                      std::size_t{3 * 4096 + 1}, std::size_t{40000}}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(len) + " bytes");
            const auto bytes = vesk_test::random_bytes(len, len + 1);
            const auto r = hash_pipe(h, vesk_engine::engine_for(bits), bytes);
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(hex(r.digest.data(), bits), vesk_test::to_hex(model_digest(bits, bytes)));
        }
    }
}

// The temporary folder's trouble is named with the folder; within the memory bound no
// temporary file is needed at all.
TEST_F(Inputs, AnUnusableTemporaryFolderIsNamed) {
    // A regular file used as the temporary folder makes file creation fail with ENOTDIR.
    const std::string file = write_file("plain", {1, 2, 3});
    const struct {
        std::string dir;
        const char* reason;
        int error_number;
    } cases[] = {{dir_ + "/missing", "No such file or directory", ENOENT},
                 {file, "Not a directory", ENOTDIR}};
    for (const auto& c : cases) {
        vesk_engine::input_hasher h(small_limits(c.dir));
        // 100 bytes fits in the 12288-byte memory bound, so the unusable folder is never touched
        // and hashing succeeds.
        const auto small = hash_pipe(h, vesk_engine::engine_for(512), vesk_test::random_bytes(100, 1));
        EXPECT_TRUE(small.ok) << small.error;
        // 20000 bytes is past the bound, so a temporary file is needed. Its failure message names
        // the folder and the strerror text, and error_number keeps the errno.
        const auto big = hash_pipe(h, vesk_engine::engine_for(512), vesk_test::random_bytes(20000, 1));
        EXPECT_FALSE(big.ok);
        EXPECT_EQ(big.error, "cannot create a temporary file in '" + c.dir + "': " + c.reason);
        EXPECT_EQ(big.error_number, c.error_number);
    }
}

// A missing path sets missing with ENOENT, while a folder is neither missing nor changed and fails
// with EISDIR.
TEST_F(Inputs, MissingFilesAndFoldersAreErrors) {
    vesk_engine::input_hasher h(small_limits(dir_));
    const auto missing = h.hash_named(vesk_engine::engine_for(512), dir_ + "/none");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.missing);
    EXPECT_EQ(missing.error_number, ENOENT);
    EXPECT_EQ(missing.error, "No such file or directory");
    const auto folder = h.hash_named(vesk_engine::engine_for(512), dir_);
    EXPECT_FALSE(folder.ok);
    EXPECT_FALSE(folder.missing);
    EXPECT_FALSE(folder.changed);
    EXPECT_EQ(folder.error_number, EISDIR);
    EXPECT_EQ(folder.error, "Is a directory");
}

// A source other than a descriptor, giving its bytes in uneven pieces: the same digest
// within the memory bound and past it, and its failure, with the errno it set, midway.
TEST_F(Inputs, ASourceOfBytesHashesLikeAPipeAndReportsItsErrno) {
    vesk_engine::input_hasher h(small_limits(dir_));
    for (const std::size_t len : {std::size_t{0}, std::size_t{100}, std::size_t{30000}}) {
        SCOPED_TRACE(std::to_string(len) + " bytes");
        const auto bytes = vesk_test::random_bytes(len, len + 3);
        for (const bool fail : {false, true}) {
            std::size_t at = 0;
            // The source fills into with at most n bytes and returns the count. Once at reaches
            // len, k is 0, which marks the end.
            const auto r = h.hash_stream(
                vesk_engine::engine_for(1024), [&](uint8_t* into, std::size_t n) -> ssize_t {
                    // From half the length on, the source fails with EIO. For len 0 this is the
                    // very first call, so even an empty source can fail.
                    if (fail && at >= len / 2) {
                        errno = EIO;
                        return -1;
                    }
                    // at % 977 + 1 makes the pieces uneven. Calls at offsets 0, 1 and 3 give
                    // pieces of 1, 2 and 4 bytes, growing until the offset wraps past a multiple
                    // of 977.
                    const std::size_t k = std::min({n, len - at, at % 977 + 1});
                    std::copy_n(bytes.data() + at, k, into);
                    at += k;
                    return static_cast<ssize_t>(k);
                });
            if (fail) {
                EXPECT_FALSE(r.ok);
                EXPECT_EQ(r.error_number, EIO);
                // The message is the strerror text of the errno the source set.
                EXPECT_EQ(r.error, std::strerror(EIO));
            } else {
                ASSERT_TRUE(r.ok) << r.error;
                EXPECT_EQ(hex(r.digest.data(), 1024), vesk_test::to_hex(model_digest(1024, bytes)));
            }
        }
    }
}

// The kernel's pseudo-files report a size that is not their length; they are read to the
// end like a pipe.
TEST_F(Inputs, PseudoFilesAreReadToTheEnd) {
    // The reference bytes are read to the end through a stream, independent of the size the file
    // reports.
    std::ifstream in("/proc/version", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty());
    vesk_engine::input_hasher h(small_limits(dir_));
    const auto r = h.hash_named(vesk_engine::engine_for(512), "/proc/version");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(hex(r.digest.data(), 512), vesk_test::to_hex(model_digest(512, bytes)));
}

// ---------------------------------------------------------------------------------------
// Lines

constexpr const char* hex512_abc = VESK_TEST_ABC_DIGEST_W64;

// Each pair of characters becomes one byte in base 16; an odd trailing character is dropped.
std::vector<uint8_t> from_hex(const std::string& h) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// The style fields, in order, switch on the tagged form, the " *" marker and NUL-terminated lines.
// Outside NUL mode, a name with a newline, backslash or carriage return gets a leading backslash,
// with those characters escaped. In NUL mode the name is written as it is.
TEST(Lines, DigestLinesInEachStyle) {
    const auto d = from_hex(hex512_abc);
    const std::string h = hex512_abc;
    const struct {
        std::string name;
        vesksum::line_style style;
        std::string line;
    } cases[] = {
        {"a", {}, h + "  a\n"},
        {"a", {false, true, false}, h + " *a\n"},
        {"a", {true, false, false}, "VESK-512 (a) = " + h + "\n"},
        {"a", {false, false, true}, h + "  a" + std::string(1, '\0')},
        {"b\nc", {}, "\\" + h + "  b\\nc\n"},
        {"x\\y\rz", {true, false, false}, "\\VESK-512 (x\\\\y\\rz) = " + h + "\n"},
        {"b\nc", {false, false, true}, h + "  b\nc" + std::string(1, '\0')},
        {" lead ) = (tail", {true, false, false}, "VESK-512 ( lead ) = (tail) = " + h + "\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vesksum::digest_line(512, d.data(), c.name, c.style), c.line) << c.name;
}

TEST(Lines, ListLinesAreReadOrRefused) {
    const std::string h = hex512_abc;
    std::string upper = h;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // 256 'a' characters are a 1024-bit digest of 128 bytes of 0xaa.
    const std::string h1024(256, 'a');
    using vesksum::line_kind;
    const struct {
        std::string line;
        int only_bits;
        line_kind kind;
        int bits;
        std::string name;
    } cases[] = {
        {h + "  a", 0, line_kind::entry, 512, "a"},
        {h + " *a b", 0, line_kind::entry, 512, "a b"},
        {h + " a", 0, line_kind::entry, 512, "a"},
        {h + "   a", 0, line_kind::entry, 512, " a"},
        {upper + "  a", 0, line_kind::entry, 512, "a"},
        {"  " + h + "  a\r", 0, line_kind::entry, 512, "a"},
        {h1024 + "  wide", 0, line_kind::entry, 1024, "wide"},
        {"VESK-512 (a) = " + h, 0, line_kind::entry, 512, "a"},
        {"VESK-1024 (x) = (y) = " + h1024, 0, line_kind::entry, 1024, "x) = (y"},
        {"\\" + h + "  b\\nc\\\\d\\re", 0, line_kind::entry, 512, "b\nc\\d\re"},
        {"\\VESK-512 (b\\nc) = " + h, 0, line_kind::entry, 512, "b\nc"},
        {h + "  -dash", 512, line_kind::entry, 512, "-dash"},
        {"", 0, line_kind::ignored, 0, ""},
        {"# a comment", 0, line_kind::ignored, 0, ""},
        {h1024 + "  wide", 512, line_kind::malformed, 0, ""},      // the other width
        {"VESK-512 (a) = " + h1024, 0, line_kind::malformed, 0, ""},  // tag and digest disagree
        {h.substr(2) + "  a", 0, line_kind::malformed, 0, ""},     // too short
        {h + "0  a", 0, line_kind::malformed, 0, ""},              // too long
        {h.substr(1) + "g  a", 0, line_kind::malformed, 0, ""},    // not hex
        {h + "  ", 0, line_kind::malformed, 0, ""},                // no name
        {h + "a", 0, line_kind::malformed, 0, ""},
        {"\\" + h + "  a\\tb", 0, line_kind::malformed, 0, ""},    // no such escape
        {"\\" + h + "  a\\", 0, line_kind::malformed, 0, ""},
        {"VESK-512 (a) " + h, 0, line_kind::malformed, 0, ""},
        {"VESK-256 (a) = " + h, 0, line_kind::malformed, 0, ""},
        {"SHA512 (a) = " + h, 0, line_kind::malformed, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto p = vesksum::parse_list_line(c.line, c.only_bits);
        ASSERT_EQ(p.kind, c.kind);
        // Ignored and malformed lines carry no entry, so only entries have their fields checked.
        if (c.kind != line_kind::entry) continue;
        EXPECT_EQ(p.entry.digest_bits, c.bits);
        EXPECT_EQ(p.entry.name, c.name);
        // Every 512-bit case uses h, and every 1024-bit case uses h1024, so the expected bytes
        // follow from the width alone.
        const auto expect = c.bits == 512 ? from_hex(h) : std::vector<uint8_t>(128, 0xaa);
        EXPECT_EQ(vesk_test::to_hex(p.entry.digest.data(), expect.size()), vesk_test::to_hex(expect));
    }
}

// Every name comes back from the line written for it, in both formats and widths.
TEST(Lines, AwkwardNamesSurviveTheRoundTrip) {
    // The names collide with the syntax of both formats: separators, the " *" marker, escapes, the
    // tag and its ") = " delimiter.
    const std::string names[] = {"plain", "with space", "new\nline", "back\\slash", "cr\rhere",
                                 "a) = b", "-dash", " lead", "*star", "\\n", "VESK-512 (x) = y",
                                 "tail ) = "};
    for (const int bits : {512, 1024}) {
        const auto digest = vesk_test::random_bytes(static_cast<std::size_t>(bits / 8), bits);
        for (const bool tag : {false, true}) {
            for (const std::string& name : names) {
                SCOPED_TRACE(name);
                // Not in NUL mode, so the line must end in a newline. That newline is removed
                // before parsing, and no other newline may remain, which shows the name's newline
                // was escaped.
                std::string line = vesksum::digest_line(bits, digest.data(), name, {tag, false, false});
                ASSERT_EQ(line.back(), '\n');
                line.pop_back();
                EXPECT_EQ(line.find('\n'), std::string::npos);
                const auto p = vesksum::parse_list_line(line, 0);
                ASSERT_EQ(p.kind, vesksum::line_kind::entry);
                EXPECT_EQ(p.entry.name, name);
                EXPECT_EQ(p.entry.digest_bits, bits);
                EXPECT_EQ(vesk_test::to_hex(p.entry.digest.data(), digest.size()),
                          vesk_test::to_hex(digest));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Ordered jobs

// Jobs that finish in any order report in the order they were added, those without work
// among them; with one worker, everything runs on the caller's thread.
TEST(OrderedJobs, ReportInTheOrderAdded) {
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        std::vector<int> reported;
        std::atomic<int> worked{0};
        std::atomic<bool> off_thread{false};
        const auto caller = std::this_thread::get_id();
        int flushes = 0;
        {
            vesksum::ordered_jobs jobs(workers, [&] { ++flushes; });
            std::mt19937 rng(workers);
            for (int i = 0; i < 200; ++i) {
                // The pauses of up to 300 microseconds make jobs finish out of order when there
                // are several workers.
                const int pause = static_cast<int>(rng() % 300);
                vesksum::ordered_jobs::work_fn work;
                // Jobs with i % 7 == 3 get an empty work function. Among 0 to 199 these are 3, 10,
                // …, 199, which is 29 jobs, so 171 jobs do work.
                if (i % 7 != 3)
                    work = [&, pause](unsigned w) {
                        // The worker index passed to work is always below the worker count.
                        EXPECT_LT(w, workers);
                        if (std::this_thread::get_id() != caller) off_thread = true;
                        std::this_thread::sleep_for(std::chrono::microseconds(pause));
                        ++worked;
                    };
                // The report captures i by value, so each job records its own position.
                jobs.add(std::move(work), [&reported, i] { reported.push_back(i); });
            }
            // The inner scope destroys jobs before the checks, so every report has run by then.
            jobs.finish();
        }
        ASSERT_EQ(reported.size(), 200u);
        for (int i = 0; i < 200; ++i) EXPECT_EQ(reported[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(worked.load(), 200 - 29);
        // Work leaves the caller's thread exactly when there is more than one worker.
        EXPECT_EQ(off_thread.load(), workers > 1);
        // The flush callback runs at least once.
        EXPECT_GT(flushes, 0);
    }
}

}  // namespace
