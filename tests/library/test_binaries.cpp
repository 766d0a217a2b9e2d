// The built files themselves: exactly the documented symbols exported, each in its
// width's version node and none called through the PLT from inside, nothing but the C
// library needed at run time, and no instruction beyond what the library may use.
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "libraries.hpp"

namespace vesk_test {
namespace {

// A path as one word of a shell command, whatever characters it holds.
std::string quoted(const std::string& path) {
    std::string q = "'";
    for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a command built from a tool's name and its arguments, the last a quoted path.
std::string run(const std::string& tool, const std::string& path) {
    const std::string command = tool + " " + quoted(path);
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

// The code of one function symbol, local ones included, names demangled.
struct function_code {
    std::string name;
    std::vector<instruction> code;
};

std::vector<function_code> disassemble(const std::string& path) {
    std::vector<function_code> v;
    for (const auto& line : lines(run("objdump -d -C", path))) {
        // "0000000000001160 <vesk_hash>:" opens a function.
        if (line.size() > 20 && line[16] == ' ' && line[17] == '<' && line.back() == ':') {
            v.push_back({line.substr(18, line.size() - 20), {}});
            continue;
        }
        // "  1120:\tf3 0f 1e fa          \tendbr64"; continuation lines carry no text.
        const auto t1 = line.find('\t');
        if (v.empty() || t1 == std::string::npos || line.find(':') > t1) continue;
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
        v.back().code.push_back({first, line.substr(t2 + 1)});
    }
    return v;
}

// The instruction set a function may use: the one its namespace names (every internal
// function lives in vesk::baseline, vesk::avx2 or vesk::avx512); for an exported function,
// the one the library builds its exports for; anything else (start-up code, the compiler
// runtime's processor probe) any x86-64 processor's.
isa allowed_isa(const function_code& f, const library_info& info) {
    if (f.name.find("vesk::avx512::") != std::string::npos) return isa::avx512;
    if (f.name.find("vesk::avx2::") != std::string::npos) return isa::avx2;
    if (f.name.find("vesk::baseline::") != std::string::npos) return isa::baseline;
    for (const auto& e : info.exports)
        if (f.name == e) return info.entry_isa;
    return isa::baseline;
}

class Binaries : public testing::TestWithParam<library_info> {};

// Every library test runs over the table of libraries that the build writes; a library
// missing from it would drop out of all of them without a failure, so the deliverables
// are named here once more.
TEST(LibraryTable, HoldsEveryDeliverable) {
    const std::set<std::string> expected = {"vesk_w64_portable", "vesk_w128_portable",
                                            "vesk_w64_avx2", "vesk_w128_avx2", "vesk_w64",
                                            "vesk_w128"};
    std::set<std::string> built;
    for (const auto& info : built_libraries()) {
        EXPECT_TRUE(built.insert(info.name).second) << info.name << " is listed twice";
        EXPECT_TRUE(info.width == 64 || info.width == 128) << info.name;
        EXPECT_FALSE(info.exports.empty()) << info.name;
    }
    EXPECT_EQ(built, expected);
}

// The interface of each library as the headers declare it (vesk_morvane.h, vesk_stream.h,
// vesk_i2.h, vesk_avx2.h), written out here rather than taken from the build, whose table
// of libraries it checks as well: the other tests bind and classify functions by that table.
std::set<std::string> documented_exports(const std::string& library) {
    const std::set<std::string> portable = {"Morvane", "vesk_hash_init", "vesk_hash_absorb",
                                            "vesk_hash_final", "vesk_hash"};
    std::set<std::string> multi_path = portable;
    multi_path.insert("vesk_hash_i2");
    const std::set<std::string> avx2 = {"Morvane", "hash_init", "hash_absorb", "hash_final",
                                        "hash"};
    const std::map<std::string, std::set<std::string>> by_library = {
        {"vesk_w64_portable", portable}, {"vesk_w128_portable", portable},
        {"vesk_w64_avx2", avx2},         {"vesk_w128_avx2", avx2},
        {"vesk_w64", multi_path},        {"vesk_w128", multi_path}};
    const auto it = by_library.find(library);
    return it == by_library.end() ? std::set<std::string>{} : it->second;
}

// One defined dynamic symbol as nm prints it: "Morvane@@VESK_W64_0.1" is the name and the
// version node it is the default definition of ("@" alone marks a version that is not the
// default). GNU ld also lists each version node as an absolute symbol
// ("0000000000000000 A VESK_W64_0.1"); lld and mold do not.
struct dynamic_symbol {
    char kind;
    std::string name;
    std::string version;  // empty for a symbol without one
    bool is_default;      // "@@", or no version at all
};

// The lines of nm -D --defined-only, "<address> <kind> <name>".
std::vector<dynamic_symbol> parse_nm(const std::string& nm_output) {
    std::vector<dynamic_symbol> v;
    for (const auto& line : lines(nm_output)) {
        std::istringstream in(line);
        std::string addr, kind, name;
        in >> addr >> kind >> name;
        if (name.empty()) continue;
        const auto at = name.find('@');
        if (at == std::string::npos) {
            v.push_back({kind[0], name, "", true});
        } else {
            const bool is_default = name.compare(at, 2, "@@") == 0;
            v.push_back({kind[0], name.substr(0, at), name.substr(at + (is_default ? 2 : 1)),
                         is_default});
        }
    }
    return v;
}

std::vector<dynamic_symbol> defined_dynamic_symbols(const std::string& path) {
    return parse_nm(run("nm -D --defined-only", path));
}

// The names of the functions among them: everything but the version nodes.
std::set<std::string> defined_names(const std::vector<dynamic_symbol>& symbols) {
    std::set<std::string> names;
    for (const auto& sym : symbols)
        if (sym.kind != 'A') names.insert(sym.name);
    return names;
}

// nm's lines for a library with an older and a newer version of one function.
TEST(DefinedNames, DropsVersionsAndVersionNodes) {
    const std::string listing =
        "0000000000001000 T Morvane@@VESK_W64_0.1\n"
        "0000000000000000 A VESK_W64_0.0\n"
        "0000000000000000 A VESK_W64_0.1\n"
        "0000000000001100 T vesk_hash@VESK_W64_0.0\n"
        "0000000000001180 T vesk_hash@@VESK_W64_0.1\n"
        "0000000000001200 T vesk_hash_final\n";
    const auto symbols = parse_nm(listing);
    EXPECT_EQ(defined_names(symbols),
              (std::set<std::string>{"Morvane", "vesk_hash", "vesk_hash_final"}));
    ASSERT_EQ(symbols.size(), 6u);
    EXPECT_EQ(symbols[3].version, "VESK_W64_0.0");
    EXPECT_FALSE(symbols[3].is_default);
    EXPECT_TRUE(symbols[4].is_default);
}

// The version node of every library of a width in this release series, as the build
// names it. Each width has its own, so that code linked to one width never binds to the
// other's definitions.
std::string version_node(int width) {
    return width == 64 ? VESK_VERSION_NODE_W64 : VESK_VERSION_NODE_W128;
}

TEST_P(Binaries, ExportsExactlyTheDocumentedFunctions) {
    const auto want = documented_exports(GetParam().name);
    ASSERT_FALSE(want.empty()) << GetParam().name << " has no documented interface";
    EXPECT_EQ(defined_names(defined_dynamic_symbols(GetParam().path)), want);
    EXPECT_EQ(std::set<std::string>(GetParam().exports.begin(), GetParam().exports.end()), want)
        << "the build's table of libraries lists other exports";
}

// The version nodes a file defines, from its version definitions (.gnu.version_d), which
// every linker writes and the dynamic linker reads. objdump -p lists them as
// "<index> <flags> <hash> <name>" under "Version definitions:"; the entry flagged BASE
// (0x01) names the file itself and is left out.
std::vector<std::string> defined_version_nodes(const std::string& path) {
    std::vector<std::string> nodes;
    bool in_definitions = false;
    for (const auto& line : lines(run("objdump -p", path))) {
        if (line == "Version definitions:") {
            in_definitions = true;
            continue;
        }
        if (!in_definitions) continue;
        if (line.empty()) break;
        std::istringstream in(line);
        unsigned index = 0, flags = 0;
        std::string hash, name;
        if (!(in >> index >> std::hex >> flags >> hash >> name)) continue;  // "parent" lines
        if ((flags & 1) == 0) nodes.push_back(name);
    }
    return nodes;
}

TEST_P(Binaries, EveryExportIsTheDefaultOfItsWidthsVersionNode) {
    const std::string node = version_node(GetParam().width);
    EXPECT_EQ(defined_version_nodes(GetParam().path), std::vector<std::string>{node});
    std::size_t exports = 0;
    for (const auto& sym : defined_dynamic_symbols(GetParam().path)) {
        if (sym.kind == 'A') {
            EXPECT_EQ(sym.name, node) << "a version node other than the width's";
        } else {
            EXPECT_EQ(sym.version, node) << sym.name;
            EXPECT_TRUE(sym.is_default) << sym.name;
            ++exports;
        }
    }
    EXPECT_EQ(exports, GetParam().exports.size());
}

// One dynamic relocation that names a symbol, as objdump -R prints it:
// "0000000000003fd8 R_X86_64_JUMP_SLOT  memcpy@GLIBC_2.14" is the type and the symbol.
struct dynamic_relocation {
    std::string type;
    std::string symbol;  // without its version
};

std::vector<dynamic_relocation> parse_relocations(const std::string& objdump_r_output) {
    std::vector<dynamic_relocation> v;
    for (const auto& line : lines(objdump_r_output)) {
        std::istringstream in(line);
        std::string offset, type, value;
        if (!(in >> offset >> type >> value) || type.rfind("R_X86_64_", 0) != 0) continue;
        if (value.rfind("*ABS*", 0) == 0) continue;  // R_X86_64_RELATIVE: no symbol
        v.push_back({type, value.substr(0, value.find('@'))});
    }
    return v;
}

TEST(DynamicRelocations, NameTheirSymbolsWithoutVersions) {
    const std::string listing =
        "DYNAMIC RELOCATION RECORDS\n"
        "OFFSET           TYPE              VALUE\n"
        "0000000000003de8 R_X86_64_RELATIVE  *ABS*+0x1120\n"
        "0000000000003fd0 R_X86_64_GLOB_DAT  __cxa_finalize@GLIBC_2.2.5\n"
        "0000000000003fd8 R_X86_64_JUMP_SLOT  vesk_hash@@VESK_W64_0.1\n"
        "0000000000003fe0 R_X86_64_GLOB_DAT  __gmon_start__\n";
    const auto relocations = parse_relocations(listing);
    ASSERT_EQ(relocations.size(), 3u);
    EXPECT_EQ(relocations[0].symbol, "__cxa_finalize");
    EXPECT_EQ(relocations[1].type, "R_X86_64_JUMP_SLOT");
    EXPECT_EQ(relocations[1].symbol, "vesk_hash");
    EXPECT_EQ(relocations[2].symbol, "__gmon_start__");
}

// A call from inside a library to one of its own exports through the procedure linkage
// table (or a pointer to one taken from the global offset table) would bind to whatever
// definition the dynamic linker finds first, another library's included. Either needs a
// dynamic relocation against the export (JUMP_SLOT, GLOB_DAT), whatever the linker names
// its PLT entries; every library has some against the C library's start-up symbols.
TEST_P(Binaries, CallsNoExportOfItsOwnThroughThePlt) {
    const auto relocations = parse_relocations(run("objdump -R", GetParam().path));
    ASSERT_FALSE(relocations.empty()) << "objdump shows no dynamic relocations with a symbol";
    for (const auto& r : relocations)
        for (const auto& e : GetParam().exports)
            EXPECT_NE(r.symbol, e) << r.type << " against the library's own " << e;
}

TEST_P(Binaries, NeedsOnlyTheCLibrary) {
#ifdef VESK_SANITIZED
    GTEST_SKIP() << "sanitizer runtimes are linked into this build";
#endif
    // Nothing at all is right too: built for size, no library calls memcpy or memset.
    for (const auto& line : lines(run("readelf -d", GetParam().path))) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        EXPECT_EQ(line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1),
                  "libc.so.6");
    }
}

// Instructions from after SSE2 that a compiler emits for scalar or SSE code when allowed.
// (pminub, pmaxub, pminsw and pmaxsw are SSE2's own; their other widths came with SSE4.1.)
bool beyond_sse2(const std::string& text) {
    static const char* names[] = {"pshufb", "palignr", "pblend", "ptest", "pinsrq", "pextrq",
                                  "pinsrd", "pextrd", "pmovzx", "pmovsx", "pcmpeqq", "pmulld",
                                  "pminuw", "pminud", "pmaxuw", "pmaxud", "pminsb", "pminsd",
                                  "pmaxsb", "pmaxsd", "popcnt", "lzcnt", "tzcnt", "andn ",
                                  "shlx", "shrx", "sarx", "rorx", "movbe", "lddqu", "haddp"};
    for (const char* n : names)
        if (text.rfind(n, 0) == 0) return true;
    return false;
}

// Per function: EVEX encodings only where the namespace names AVX-512, VEX encodings
// only in AVX2 or AVX-512 code, nothing beyond SSE2 elsewhere. A file that may hold code of
// an instruction set holds some.
template <class Allowed>
void expect_within_instruction_sets(const std::string& path, Allowed allowed_for, isa highest) {
    const auto functions = disassemble(path);
    ASSERT_GT(functions.size(), 5u) << "objdump printed no functions";
    std::size_t ymm = 0, evex = 0;
    for (const auto& f : functions) {
        const isa allowed = allowed_for(f);
        for (const auto& ins : f.code) {
            const bool is_vex = ins.first_opcode == 0xc4 || ins.first_opcode == 0xc5;
            const bool is_evex = ins.first_opcode == 0x62;
            ymm += is_vex && ins.text.find("%ymm") != std::string::npos;
            evex += is_evex;
            if (is_evex) {
                EXPECT_EQ(allowed, isa::avx512) << "EVEX in " << f.name << ": " << ins.text;
            } else if (is_vex) {
                EXPECT_NE(allowed, isa::baseline) << "VEX in " << f.name << ": " << ins.text;
            } else if (beyond_sse2(ins.text)) {
                EXPECT_NE(allowed, isa::baseline)
                    << "beyond SSE2 in " << f.name << ": " << ins.text;
            }
            if (testing::Test::HasFailure()) return;  // one offending instruction is enough
        }
    }
    if (highest >= isa::avx2) {
        EXPECT_GT(ymm, 0u) << "no 256-bit AVX code";
    }
    if (highest == isa::avx512) {
        EXPECT_GT(evex, 0u) << "no AVX-512 kernel code";
    }
}

TEST_P(Binaries, EveryFunctionStaysWithinItsInstructionSet) {
    const library_info& info = GetParam();
    expect_within_instruction_sets(
        info.path, [&](const function_code& f) { return allowed_isa(f, info); }, info.highest_isa);
}

#if defined(VESKSUM_PATH)
// The command holds kernels of all three instruction sets; everything outside their
// namespaces (its own code, the C++ runtime's, start-up) must run on any x86-64 processor.
TEST(ProgramBinaries, VesksumStaysWithinItsInstructionSets) {
    expect_within_instruction_sets(
        VESKSUM_PATH, [](const function_code& f) { return allowed_isa(f, library_info{}); },
        isa::avx512);
}
#endif

#if defined(VESK_PYTHON_MODULE_PATH)
// The Python module holds the same kernels beside its own code and the C++ runtime's.
TEST(ProgramBinaries, PythonModuleStaysWithinItsInstructionSets) {
    expect_within_instruction_sets(
        VESK_PYTHON_MODULE_PATH,
        [](const function_code& f) { return allowed_isa(f, library_info{}); }, isa::avx512);
}
#endif

INSTANTIATE_TEST_SUITE_P(Libraries, Binaries, testing::ValuesIn(built_libraries()),
                         library_test_name);

}  // namespace
}  // namespace vesk_test
