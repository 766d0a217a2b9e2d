// The built files themselves: exactly the documented symbols exported, nothing but the C
// library needed at run time, and no instruction beyond what the library may use.
#include <cstdio>
#include <set>
#include <sstream>

#include "libraries.hpp"

namespace vesk_test {
namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << command;
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

// One disassembled instruction: its first opcode byte after legacy prefixes (0 when a REX
// prefix comes first, which rules out VEX and EVEX) and its text.
struct instruction {
    unsigned first_opcode;
    std::string text;
};

std::vector<instruction> disassemble(const std::string& path) {
    std::vector<instruction> v;
    for (const auto& line : lines(run("objdump -d " + path))) {
        // "  1120:\tf3 0f 1e fa          \tendbr64"; continuation lines carry no text.
        const auto t1 = line.find('\t');
        if (t1 == std::string::npos || line.find(':') > t1) continue;
        const auto t2 = line.find('\t', t1 + 1);
        if (t2 == std::string::npos) continue;
        std::istringstream bytes(line.substr(t1 + 1, t2 - t1 - 1));
        unsigned b = 0, first = 0;
        while (bytes >> std::hex >> b) {
            const bool legacy = b == 0x66 || b == 0x67 || b == 0xf2 || b == 0xf3 || b == 0x2e ||
                                b == 0x3e || b == 0x26 || b == 0x36 || b == 0x64 || b == 0x65 ||
                                b == 0xf0;
            if (!legacy) {
                first = (b >= 0x40 && b <= 0x4f) ? 0 : b;
                break;
            }
        }
        v.push_back({first, line.substr(t2 + 1)});
    }
    return v;
}

class Binaries : public testing::TestWithParam<library_info> {};

TEST_P(Binaries, ExportsExactlyTheDocumentedFunctions) {
    std::set<std::string> got;
    for (const auto& line : lines(run("nm -D --defined-only " + GetParam().path))) {
        std::istringstream in(line);
        std::string addr, kind, name;
        in >> addr >> kind >> name;
        if (!name.empty()) got.insert(name);
    }
    const std::set<std::string> want(GetParam().exports.begin(), GetParam().exports.end());
    EXPECT_EQ(got, want);
}

TEST_P(Binaries, NeedsOnlyTheCLibrary) {
#ifdef VESK_SANITIZED
    GTEST_SKIP() << "sanitizer runtimes are linked into this build";
#endif
    std::vector<std::string> needed;
    for (const auto& line : lines(run("readelf -d " + GetParam().path)))
        if (line.find("(NEEDED)") != std::string::npos)
            needed.push_back(line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1));
    EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});
}

// Instructions from after SSE2 that a compiler emits for scalar or SSE code when allowed.
bool beyond_sse2(const std::string& text) {
    static const char* names[] = {"pshufb", "palignr", "pblend", "ptest", "pinsrq", "pextrq",
                                  "pinsrd", "pextrd", "pmovzx", "pmovsx", "pcmpeqq", "pmulld",
                                  "pminu", "pmaxu", "popcnt", "lzcnt", "tzcnt", "andn ",
                                  "shlx", "shrx", "sarx", "rorx", "movbe", "lddqu", "haddp"};
    for (const char* n : names)
        if (text.rfind(n, 0) == 0) return true;
    return false;
}

TEST_P(Binaries, InstructionSetStaysWithinTheLibrarysProcessor) {
    const auto code = disassemble(GetParam().path);
    ASSERT_GT(code.size(), 100u) << "objdump printed no code";
    std::size_t vex = 0, evex = 0, ymm = 0;
    std::string first_vex, first_evex, first_new;
    for (const auto& ins : code) {
        if (ins.first_opcode == 0xc4 || ins.first_opcode == 0xc5) {
            if (vex++ == 0) first_vex = ins.text;
            if (ins.text.find("%ymm") != std::string::npos) ++ymm;
        }
        if (ins.first_opcode == 0x62 && evex++ == 0) first_evex = ins.text;
        if (beyond_sse2(ins.text) && first_new.empty()) first_new = ins.text;
    }
    switch (GetParam().highest_isa) {
        case isa::baseline:
            EXPECT_EQ(vex, 0u) << "VEX instruction: " << first_vex;
            EXPECT_EQ(evex, 0u) << "EVEX instruction: " << first_evex;
            EXPECT_TRUE(first_new.empty()) << "instruction beyond SSE2: " << first_new;
            break;
        case isa::avx2:
            EXPECT_GT(ymm, 0u) << "no 256-bit AVX code";
            EXPECT_EQ(evex, 0u) << "EVEX instruction: " << first_evex;
            break;
        case isa::avx512:
            EXPECT_GT(evex, 0u) << "no AVX-512 kernel code";
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, Binaries, testing::ValuesIn(built_libraries()),
                         library_test_name);

}  // namespace
}  // namespace vesk_test
