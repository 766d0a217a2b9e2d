// vesksum run as a process on real files, pipes and FIFOs: its lines, messages and exit
// status. With VESKSUM_EMULATOR set the program runs on an emulated processor, and must
// report the kernels of that processor model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cpu_features.hpp"
#include "known_answers.hpp"
#include "libraries.hpp"
#include "process.hpp"
#include "test_util.hpp"

namespace {

using vesksum_test::run_options;
using vesksum_test::run_result;
using vesksum_test::run_vesksum;

const std::string try_help = "Try 'vesksum --help' for more information.\n";

std::string as_text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The one-shot of the portable library of the width, loaded as callers load it.
std::string library_digest(int bits, const std::string& bytes) {
    const auto& lib = vesk_test::portable(bits == 512 ? 64 : 128);
    return vesk_test::to_hex(lib.digest(std::vector<uint8_t>(bytes.begin(), bytes.end())));
}

class Vesksum : public testing::Test {
protected:

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // Runs in the folder, so that names are the files' own.
    run_result run(std::vector<std::string> args, run_options o = {}) const {
        o.cwd = dir_;
        return run_vesksum(args, o);
    }

    vesksum_test::scratch_folder scratch_;
    const std::string& dir_ = scratch_.path();
};

// ---------------------------------------------------------------------------------------
// Digests

TEST_F(Vesksum, FilesGiveTheKnownAnswers) {
    for (const int bits : {512, 1024}) {
        std::vector<std::string> args = {"-l", std::to_string(bits)};
        std::string expected;
        for (const auto& a : vesk_test::known_answers(bits == 512 ? 64 : 128)) {
            if (a.length_word != 8 * a.bytes.size()) continue;  // a message in bits
            std::string name = a.name;
            for (auto& c : name) c = c == ' ' ? '_' : c;
            write(name, as_text(a.bytes));
            args.push_back(name);
            expected += std::string(a.digest) + "  " + name + "\n";
        }
        const auto r = run(args);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
    }
}

// Lengths around one and two blocks of both widths, and a long file, against the
// portable library's one-shot; every file in one run, so that the jobs take them in any
// order and the lines still come in the order of the arguments.
TEST_F(Vesksum, FilesAroundTheBlockEdgesGiveTheLibrariesDigests) {
    std::vector<std::size_t> lengths;
    for (const std::size_t edge : {64, 128, 192, 256})
        for (const std::size_t len : {edge - 1, edge, edge + 1}) lengths.push_back(len);
    lengths.push_back(0);
    lengths.push_back(128 * 700 + 3);
    for (const int bits : {512, 1024}) {
        std::vector<std::string> args = {"-l", std::to_string(bits), "-j", "4"};
        std::string expected;
        for (const std::size_t len : lengths) {
            const std::string name = "len" + std::to_string(len);
            const std::string bytes = as_text(vesk_test::random_bytes(len, len));
            write(name, bytes);
            args.push_back(name);
            expected += library_digest(bits, bytes) + "  " + name + "\n";
        }
        const auto r = run(args);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
}

// The same bytes as a file, as standard input from the file, through a pipe longer than
// the memory bound (so held in a temporary file), and through a FIFO.
TEST_F(Vesksum, FilePipeAndFifoAgree) {
    const std::string bytes = as_text(vesk_test::random_bytes(9 * 1024 * 1024 + 77, 3));
    write("data", bytes);
    const std::string hex = library_digest(1024, bytes);
    EXPECT_EQ(run({"-l", "1024", "data"}).out, hex + "  data\n");
    run_options from_file;
    from_file.input_file = path("data");
    EXPECT_EQ(run({"-l", "1024"}, from_file).out, hex + "  -\n");
    run_options piped;
    piped.input = bytes;
    EXPECT_EQ(run({"-l", "1024", "-"}, piped).out, hex + "  -\n");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(path("fifo"), std::ios::binary) << bytes; });
    const auto r = run({"-l", "1024", "fifo"});
    writer.join();
    EXPECT_EQ(r.out, hex + "  fifo\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Standard input that is a file partly read already is hashed from where it stands.
TEST_F(Vesksum, StandardInputFromItsOffset) {
    write("data", "skip-abc");
    run_options o;
    o.input_file = path("data");
    o.input_offset = 5;
    const auto r = run({}, o);
    EXPECT_EQ(r.out, std::string(VESK_TEST_ABC_DIGEST_W64) + "  -\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// ---------------------------------------------------------------------------------------
// Lines

TEST_F(Vesksum, TaggedZeroAndBinaryLines) {
    write("abc", "abc");
    write("b\nc", "abc");
    const std::string w64 = VESK_TEST_ABC_DIGEST_W64, w128 = VESK_TEST_ABC_DIGEST_W128;
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--tag", "abc"}, "VESK-512 (abc) = " + w64 + "\n"},
        {{"--tag", "-l", "1024", "abc"}, "VESK-1024 (abc) = " + w128 + "\n"},
        {{"--length=1024", "-b", "abc"}, w128 + " *abc\n"},
        {{"b\nc", "--tag"}, "\\VESK-512 (b\\nc) = " + w64 + "\n"},
        {{"-z", "b\nc", "abc"}, w64 + "  b\nc" + '\0' + w64 + "  abc" + '\0'},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.front();
        EXPECT_EQ(r.exit_code, 0);
    }
}

// A list that mixes both widths, both formats, upper-case hex and '*' comes back OK for
// every awkward name, in order.
TEST_F(Vesksum, CheckRoundTripOfAwkwardNames) {
    const std::vector<std::string> names = {"with space", "new\nline", "back\\slash",
                                            "a) = b",     "-dash",     "cr\rreturn"};
    for (std::size_t i = 0; i < names.size(); ++i) write(names[i], std::string(i * 100, 'x'));
    std::vector<std::string> args = {"--"};
    args.insert(args.end(), names.begin(), names.end());
    auto with = [&](std::vector<std::string> options) {
        options.insert(options.end(), args.begin(), args.end());
        const auto r = run(options);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    };
    std::string upper = with({"-l", "1024", "-b"});
    for (std::size_t i = 0; i < upper.size() && upper[i] != ' '; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    write("SUMS", with({}) + with({"--tag", "-l", "1024"}) + with({"--tag"}) + upper);
    std::string expected;
    for (int pass = 0; pass < 4; ++pass)
        for (const auto& n : names) {
            std::string shown;
            for (const char c : n)
                shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\\' ? "\\\\" : std::string(1, c);
            expected += (shown != n ? "\\" : "") + shown + ": OK\n";
        }
    const auto r = run({"-c", "SUMS"});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// ---------------------------------------------------------------------------------------
// Failures: each case its list, options, lines, messages and status.

TEST_F(Vesksum, CheckReportsEachFailure) {
    write("a", "abc");
    write("b", "abc");
    const std::string good = VESK_TEST_ABC_DIGEST_W64;
    std::string bad = good;
    bad[5] = bad[5] == '0' ? '1' : '0';
    const std::string ok_a = good + "  a\n", ok_b = good + "  b\n";
    const struct {
        const char* what;
        std::string list;
        std::vector<std::string> options;
        std::string out, err;
        int status;
    } cases[] = {
        {"all good", ok_a + ok_b, {}, "a: OK\nb: OK\n", "", 0},
        {"a flipped digit", ok_a + bad + "  b\n", {}, "a: OK\nb: FAILED\n",
         "vesksum: WARNING: 1 computed checksum did NOT match\n", 1},
        {"two", bad + "  a\n" + bad + "  b\n", {}, "a: FAILED\nb: FAILED\n",
         "vesksum: WARNING: 2 computed checksums did NOT match\n", 1},
        {"quiet", ok_a + bad + "  b\n", {"--quiet"}, "b: FAILED\n",
         "vesksum: WARNING: 1 computed checksum did NOT match\n", 1},
        {"status", ok_a + bad + "  b\n" + good + "  gone\nx\n", {"--status"}, "", "", 1},
        {"status, all good", ok_a, {"--status"}, "", "", 0},
        {"missing", ok_a + good + "  gone\n", {}, "a: OK\ngone: FAILED open or read\n",
         "vesksum: gone: No such file or directory\n"
         "vesksum: WARNING: 1 listed file could not be read\n", 1},
        {"ignore missing", good + "  gone\n" + ok_a, {"--ignore-missing"}, "a: OK\n", "", 0},
        {"only missing", good + "  gone\n", {"--ignore-missing"}, "",
         "vesksum: LIST: no file was verified\n", 1},
        {"a bad line", ok_a + "nonsense\n" + ok_b, {}, "a: OK\nb: OK\n",
         "vesksum: WARNING: 1 line is improperly formatted\n", 0},
        {"warned", ok_a + "nonsense\n\n# note\n" + good + "  \n", {"--warn"}, "a: OK\n",
         "vesksum: LIST: 2: improperly formatted VESK checksum line\n"
         "vesksum: LIST: 5: improperly formatted VESK checksum line\n"
         "vesksum: WARNING: 2 lines are improperly formatted\n", 0},
        {"strict", ok_a + "nonsense\n", {"--strict"}, "a: OK\n",
         "vesksum: WARNING: 1 line is improperly formatted\n", 1},
        {"no valid line", "nonsense\n", {}, "",
         "vesksum: LIST: no properly formatted checksum lines found\n", 1},
        {"the other width only", ok_a, {"-l", "1024"}, "",
         "vesksum: LIST: no properly formatted checksum lines found\n", 1},
        {"a folder", good + "  .\n", {}, ".: FAILED open or read\n",
         "vesksum: .: Is a directory\nvesksum: WARNING: 1 listed file could not be read\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("LIST", c.list);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-c", "LIST"});
        const auto r = run(args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exit_code, c.status);
    }
}

TEST_F(Vesksum, ListsFromStandardInputAndListsThatAreMissing) {
    write("a", "abc");
    run_options o;
    o.input = std::string(VESK_TEST_ABC_DIGEST_W64) + "  a\n";
    auto r = run({"-c"}, o);
    EXPECT_EQ(r.out, "a: OK\n");
    EXPECT_EQ(r.exit_code, 0);
    o.input = "nonsense\n";
    r = run({"--check", "-"}, o);
    EXPECT_EQ(r.err, "vesksum: standard input: no properly formatted checksum lines found\n");
    EXPECT_EQ(r.exit_code, 1);
    r = run({"-c", "nolist"});
    EXPECT_EQ(r.err, "vesksum: nolist: No such file or directory\n");
    EXPECT_EQ(r.exit_code, 1);
}

// Files that cannot be read get a message and no line; the others go on.
TEST_F(Vesksum, UnreadableInputsAreNamedAndTheRestGoOn) {
    write("a", "abc");
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0700), 0);
    const auto r = run({"a", "gone", "folder", "a"});
    const std::string line = std::string(VESK_TEST_ABC_DIGEST_W64) + "  a\n";
    EXPECT_EQ(r.out, line + line);
    EXPECT_EQ(r.err, "vesksum: gone: No such file or directory\nvesksum: folder: Is a directory\n");
    EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Vesksum, UsageErrors) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-l", "256"}, "invalid length: '256': the length is 512 or 1024 bits"},
        {{"--length=1023"}, "invalid length: '1023': the length is 512 or 1024 bits"},
        {{"-l"}, "option '-l' requires an argument"},
        {{"-j", "0"}, "invalid number of jobs: '0': a whole number from 1 to 1024"},
        {{"--jobs=x"}, "invalid number of jobs: 'x': a whole number from 1 to 1024"},
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-q"}, "invalid option -- 'q'"},
        {{"-c", "--tag"}, "the --tag option is meaningless when verifying checksums"},
        {{"-c", "-z"}, "the --zero option is not supported when verifying checksums"},
        {{"--strict"}, "the --strict option is meaningful only when verifying checksums"},
        {{"--tag", "-t"}, "--tag does not support --text mode"},
        {{"--files0-from=L", "x"},
         "extra operand 'x'\nfile operands cannot be combined with --files0-from"},
        {{"-c", "-r"}, "the --recursive option is meaningless when verifying checksums"},
        {{"-c", "--files0-from=L"}, "the --files0-from option is meaningless when verifying checksums"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.err, "vesksum: " + c.message + "\n" + try_help) << c.args.front();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exit_code, 1);
    }
}

TEST_F(Vesksum, HelpAndVersion) {
    const auto help = run({"--help"});
    EXPECT_EQ(help.out.rfind("Usage: vesksum [OPTION]... [FILE]...\n", 0), 0u);
    EXPECT_EQ(help.exit_code, 0);
    // What each processor model offers: Haswell AVX2 without AVX-512, Nehalem neither.
    const std::map<std::string, std::string> emulated_kernels = {{"Haswell", "AVX2"},
                                                                  {"Nehalem", "portable"}};
    std::string kernels = vesk_test::cpu_runs_avx512_vbmi2() ? "AVX-512 VBMI2"
                          : vesk_test::cpu_runs_avx512()     ? "AVX-512"
                          : vesk_test::cpu_runs_avx2()       ? "AVX2"
                                                             : "portable";
    if (vesksum_test::emulated()) kernels = emulated_kernels.at(vesksum_test::emulated_cpu());
    const auto version = run({"--version"});
    EXPECT_EQ(version.out.rfind("vesksum (vesk) ", 0), 0u);
    EXPECT_NE(version.out.find("\nKernels on this processor: " + kernels + "\n"), std::string::npos)
        << version.out;
    EXPECT_EQ(version.exit_code, 0);
}

// ---------------------------------------------------------------------------------------
// Folders (-r) and lists of names (--files0-from)

// A name as lines show it: newline, carriage return and backslash escaped.
std::string escaped(const std::string& name) {
    std::string shown;
    for (const char c : name)
        shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\\' ? "\\\\" : std::string(1, c);
    return shown;
}

// The line vesksum must write for a file of these bytes, from the library's one-shot.
std::string listed(const std::string& name, const std::string& bytes, int bits = 512) {
    const std::string shown = escaped(name);
    std::string line = shown != name ? "\\" : "";
    line += library_digest(bits, bytes) + "  " + shown + "\n";
    return line;
}

class VesksumTree : public Vesksum {
protected:
    // A file of the bytes at the path below the scratch folder, its folders made first.
    void put(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        write(name, bytes);
    }
    void link(const std::string& target, const std::string& name) const {
        ASSERT_EQ(::symlink(target.c_str(), path(name).c_str()), 0) << name;
    }
};

// Awkward names, hidden files, empty folders and a deep chain: every regular file once,
// each folder's names in byte order whatever the locale ('-' < '.' < 'Z' < 'a' < 0xff),
// a folder's files in its place ("a/..." before "a.txt"), the same lines with any number
// of jobs and with or without a slash after the folder; and the list checks OK.
TEST_F(VesksumTree, AWalkGivesEveryFileInTheByteOrderOfNames) {
    std::string chain = "a";
    for (int i = 0; i < 40; ++i) chain += "/d";
    const std::vector<std::string> in_order = {
        "-dash",  ".hidden",      "Zed",       chain + "/deep",       "a/d/z",
        "a.txt",  "back\\slash",  "new\nline", "\xff\xfe not UTF-8"};
    for (std::size_t i = 0; i < in_order.size(); ++i)
        put("tree/" + in_order[in_order.size() - 1 - i], "file " + std::to_string(i));
    std::filesystem::create_directories(path("tree/empty/inner"));
    std::filesystem::create_directories(path(chain + "/empty"));
    std::string expected, checked;
    for (std::size_t i = 0; i < in_order.size(); ++i) {
        const std::string name = "tree/" + in_order[i];
        expected += listed(name, "file " + std::to_string(in_order.size() - 1 - i));
        const std::string shown = escaped(name);
        if (shown != name) checked += '\\';
        checked += shown + ": OK\n";
    }
    for (const char* root : {"tree", "tree/", "tree//"})
        for (const char* jobs : {"1", "8"}) {
            SCOPED_TRACE(std::string(root) + " -j " + jobs);
            const auto r = run({"-r", "-j", jobs, root});
            EXPECT_EQ(r.out, expected);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.exit_code, 0);
        }
    write("SUMS", expected);
    const auto r = run({"-c", "SUMS"});
    EXPECT_EQ(r.out, checked);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// Links in a walk give no line; with -L they are followed, a link back to a folder on its
// own path is an error naming the link, and so is a link to nothing. A link named on the
// command line is followed either way.
TEST_F(VesksumTree, SymbolicLinksAreFollowedWithDereferenceOnly) {
    put("outside/f", "outside");
    put("tree/a", "a");
    std::filesystem::create_directories(path("tree/sub"));
    link("..", "tree/sub/loop");
    link("../outside", "tree/to_dir");
    link("../outside/f", "tree/to_file");
    link("nowhere", "tree/zz_gone");
    link("tree", "tree_link");
    const std::string a = listed("tree/a", "a");
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"-r", "tree"}, a, "", 0},
        {{"-r", "-L", "tree"},
         a + listed("tree/to_dir/f", "outside") + listed("tree/to_file", "outside"),
         "vesksum: tree/sub/loop: file system loop detected: the same folder as 'tree'\n"
         "vesksum: tree/zz_gone: No such file or directory\n",
         1},
        {{"--recursive", "tree_link"}, listed("tree_link/a", "a"), "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const auto r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exit_code, c.status);
    }
}

// A FIFO, a socket and a device in a tree give no line and are not opened: a FIFO that
// were opened would never be written, and the program would be ended by the alarm.
TEST_F(VesksumTree, FifosSocketsAndDevicesInAWalkGiveNoLine) {
    put("tree/a", "a");
    ASSERT_EQ(::mkfifo(path("tree/fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = path("tree/socket");
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
    const bool device = ::mknod(path("tree/null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    link("fifo", "tree/to_fifo");
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "-L" : "links not followed");
        run_options o;
        o.time_limit_seconds = 120;
        const auto r = run(follow ? std::vector<std::string>{"-rL", "tree"}
                                  : std::vector<std::string>{"-r", "tree"}, o);
        EXPECT_EQ(r.out, listed("tree/a", "a"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.signal, 0);
    }
    if (!device) GTEST_SKIP() << "no device in the tree: mknod is not permitted here (not root)";
}

// A folder that cannot be read, and a file: each named, the rest hashed, exit status 1.
// Root reads everything, so as root the program runs as user 65534 through setpriv.
TEST_F(VesksumTree, AnUnreadableFolderIsNamedAndTheRestHashed) {
    put("tree/a", "a");
    put("tree/locked/secret", "s");
    put("tree/m_closed", "m");
    put("tree/z", "z");
    run_options o;
    if (::geteuid() == 0) {
        o.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        ::chmod(dir_.c_str(), 0755);
        const auto probe = run({"--version"}, o);
        if (probe.exit_code != 0)
            GTEST_SKIP() << "cannot run the program as user 65534 (setpriv missing, or a folder "
                            "on its way closed to that user): "
                         << probe.err;
    }
    ASSERT_EQ(::chmod(path("tree/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(path("tree/m_closed").c_str(), 0), 0);
    const auto r = run({"-r", "tree"}, o);
    ::chmod(path("tree/locked").c_str(), 0700);
    EXPECT_EQ(r.out, listed("tree/a", "a") + listed("tree/z", "z"));
    EXPECT_EQ(r.err, "vesksum: tree/locked: Permission denied\n"
                     "vesksum: tree/m_closed: Permission denied\n");
    EXPECT_EQ(r.exit_code, 1);
}

// Names from a file or a pipe, ended by NUL bytes; each case its list, lines, messages
// and status. The long list is longer than one read of it.
TEST_F(VesksumTree, NamesFromAListEndedByNul) {
    put("a", "abc");
    put("b", "b");
    put("tree/c", "c");
    const std::string long_name(200, 'n');
    put(long_name, "long");
    std::string long_list, long_lines;
    for (int i = 0; i < 400; ++i) {
        long_list += long_name + '\0';
        long_lines += listed(long_name, "long");
    }
    const std::string z = std::string(1, '\0');
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string list;  // in the file L, or through standard input for --files0-from=-
        std::string out, err;
        int status;
    } cases[] = {
        {"a file", {"--files0-from=L"}, "a" + z + "b" + z, listed("a", "abc") + listed("b", "b"),
         "", 0},
        {"a pipe, the last name without its NUL", {"--files0-from=-", "--tag", "-l", "1024"},
         "b" + z + "a",
         "VESK-1024 (b) = " + library_digest(1024, "b") + "\nVESK-1024 (a) = " +
             library_digest(1024, "abc") + "\n",
         "", 0},
        {"with -r and -z", {"--files0-from", "L", "-r", "-z"}, "tree" + z + "a" + z,
         library_digest(512, "c") + "  tree/c" + z + library_digest(512, "abc") + "  a" + z, "",
         0},
        {"an empty name", {"--files0-from=L"}, "a" + z + z + "b" + z,
         listed("a", "abc") + listed("b", "b"), "vesksum: L:2: invalid zero-length file name\n",
         1},
        {"a missing file, and standard input named in it", {"--files0-from=-"},
         "gone" + z + "-" + z + "a",
         listed("a", "abc"),
         "vesksum: gone: No such file or directory\n"
         "vesksum: when reading file names from stdin, no file name of '-' allowed\n",
         1},
        {"an empty list", {"--files0-from=L"}, "", "", "", 0},
        {"a long list, 8 jobs", {"--files0-from=-", "-j", "8"}, long_list, long_lines, "", 0},
        {"no list", {"--files0-from=none"}, "", "",
         "vesksum: cannot open 'none' for reading: No such file or directory\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run_options o;
        if (c.args[0] == "--files0-from=-")
            o.input = c.list;
        else
            write("L", c.list);
        const auto r = run(c.args, o);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exit_code, c.status);
    }
}

// A walk holds the listings of the folders on its path and a bounded backlog of jobs,
// never the whole tree: 200,000 files stay within the bound of one job. They are empty
// and made in memory (/dev/shm, where there is one), so that the test takes seconds.
TEST_F(VesksumTree, AWalkOfManyFilesStaysInBoundedMemory) {
    if (vesksum_test::emulated()) GTEST_SKIP() << "the emulator's own memory would be measured";
#if defined(VESK_SANITIZED)
    GTEST_SKIP() << "the sanitizers' shadow memory would be measured";
#endif
    const bool shm = ::access("/dev/shm", W_OK | X_OK) == 0;
    const vesksum_test::scratch_folder where(shm ? "/dev/shm" : "/tmp");
    constexpr int folders = 200, per_folder = 1000;
    char name[128];
    for (int f = 0; f < folders; ++f) {
        std::snprintf(name, sizeof name, "%s/tree/d%03d", where.path().c_str(), f);
        std::filesystem::create_directories(name);
        for (int i = 0; i < per_folder; ++i) {
            std::snprintf(name, sizeof name, "%s/tree/d%03d/f%04d", where.path().c_str(), f, i);
            ASSERT_EQ(::mknod(name, S_IFREG | 0644, 0), 0) << name;  // one call, not two
        }
    }
    run_options o;
    o.cwd = where.path();
    const auto r = run_vesksum({"-j", "1", "-r", "tree"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string first = listed("tree/d000/f0000", ""), last = listed("tree/d199/f0999", "");
    ASSERT_EQ(r.out.size(), first.size() * folders * per_folder);
    EXPECT_EQ(r.out.substr(0, first.size()), first);
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
    EXPECT_LT(r.max_rss_kib, 64 * 1024);
}

// ---------------------------------------------------------------------------------------
// Output, memory, temporary files

TEST_F(Vesksum, AWriteErrorOnStandardOutputIsReported) {
    write("a", "abc");
    run_options o;
    o.output_file = "/dev/full";
    const auto r = run({"a"}, o);
    EXPECT_EQ(r.err, "vesksum: write error: No space left on device\n");
    EXPECT_EQ(r.exit_code, 1);
}

// The reader goes away after the first line: the program ends without a word, by the
// signal where SIGPIPE is left as it is, with status 1 where it is ignored. The second
// input is a FIFO that is fed only after the pipe has closed, so the program is sure to
// write into a closed pipe.
TEST_F(Vesksum, AClosedPipeEndsItQuietly) {
    write("a", "abc");
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as it is");
        ::unlink(path("fifo").c_str());
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
        run_options o;
        o.ignore_sigpipe = ignored;
        o.on_output = [](const std::string& out) { return out.find('\n') == std::string::npos; };
        o.after_output_closed = [&] { std::ofstream(path("fifo")) << "more"; };
        const auto r = run({"-j", "1", "a", "fifo", "a"}, o);
        EXPECT_EQ(r.err, "");
        if (ignored)
            EXPECT_EQ(r.exit_code, 1);
        else
            EXPECT_EQ(r.signal, SIGPIPE);
    }
}

// Inputs of unknown length past the memory bound land in TMPDIR; trouble there is named.
TEST_F(Vesksum, TemporaryFileTroubleNamesTheFolder) {
    const std::string bytes(10 * 1024 * 1024, 'v');
    run_options o;
    o.input = bytes;
    o.env = {"TMPDIR=" + path("none")};
    auto r = run({}, o);
    EXPECT_EQ(r.err, "vesksum: -: cannot create a temporary file in '" + path("none") +
                         "': No such file or directory\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 1);
    // A file-size limit makes the folder as good as full.
    o.env = {"TMPDIR=" + dir_};
    o.file_size_limit = 1024 * 1024;
    r = run({}, o);
    EXPECT_EQ(r.err, "vesksum: -: cannot write a temporary file in '" + dir_ + "': File too large\n");
    EXPECT_EQ(r.exit_code, 1);
}

// Peak resident memory stays under 64 MiB with one job, whatever the size of the input,
// and grows by a bounded amount per job. The kernel's figure for a child includes what
// it held before it started the program, so the test holds no large buffer itself: the
// input of unknown length comes through a FIFO, fed from a small buffer.
TEST_F(Vesksum, MemoryStaysBounded) {
    if (vesksum_test::emulated()) GTEST_SKIP() << "the emulator's own memory would be measured";
#if defined(VESK_SANITIZED)
    GTEST_SKIP() << "the sanitizers' shadow memory would be measured";
#endif
    constexpr long mib = 1024;  // ru_maxrss is in KiB
    for (const char* name : {"big1", "big2", "big3", "big4"}) {
        const int fd = ::open(path(name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_EQ(::ftruncate(fd, 160L << 20), 0);  // sparse: cheap to make, read in full
        ::close(fd);
    }
    auto r = run({"-j", "1", "big1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(r.max_rss_kib, 64 * mib);

    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::thread feeder([&] {
        std::ofstream fifo(path("fifo"), std::ios::binary);
        const std::string piece(1 << 20, 'p');
        for (int i = 0; i < 96; ++i) fifo << piece;
    });
    run_options o;
    o.input_file = path("fifo");
    o.env = {"TMPDIR=" + dir_};
    r = run({"-j", "1"}, o);
    feeder.join();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(r.max_rss_kib, 64 * mib);

    r = run({"-j", "4", "big1", "big2", "big3", "big4"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(r.max_rss_kib, (64 + 4 * 16) * mib);
}

// ---------------------------------------------------------------------------------------
// Progress

// On a terminal the status line shows while input is read and is gone at the end;
// standard output carries only the digest line. Without a terminal there is none.
TEST_F(Vesksum, ProgressGoesToATerminalOnly) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    const pid_t pid = vesksum_test::start_vesksum({"--progress"}, in[0], out[1], slave, [] {});
    ::close(in[0]);
    ::close(out[1]);
    ::close(slave);
    const std::string chunk(1 << 20, 'z');
    ASSERT_EQ(::write(in[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    // Input keeps coming until the line shows: no race with the meter's clock.
    std::string terminal;
    for (int waited = 0; terminal.find("1.0 MiB") == std::string::npos && waited < 600; ++waited) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t got = ::read(master, buf, sizeof buf);
            if (got > 0) terminal.append(buf, static_cast<std::size_t>(got));
        }
    }
    ::close(in[1]);
    std::string digest_line;
    char buf[4096];
    for (ssize_t got; (got = ::read(out[0], buf, sizeof buf)) > 0;)
        digest_line.append(buf, static_cast<std::size_t>(got));
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (ssize_t got; (got = ::read(master, buf, sizeof buf)) > 0;)
        terminal.append(buf, static_cast<std::size_t>(got));
    ::close(master);
    ::close(out[0]);
    EXPECT_NE(terminal.find("1.0 MiB"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("/s"), std::string::npos) << terminal;
    const std::string erase = "\r\033[K";
    ASSERT_GE(terminal.size(), erase.size());
    EXPECT_EQ(terminal.substr(terminal.size() - erase.size()), erase);
    EXPECT_EQ(digest_line, library_digest(512, chunk) + "  -\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    run_options o;
    o.input = chunk;
    const auto r = run({"--progress"}, o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, library_digest(512, chunk) + "  -\n");
}

// Names read from a list make the total unknown: the line counts files and bytes done and
// gives the speed, with no total and no time left. The list stays open until the line
// has shown the first file.
TEST_F(Vesksum, ProgressWithoutATotalCountsFiles) {
    const std::string bytes(1 << 20, 'f');
    write("a", bytes);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    const std::string dir = dir_;
    const pid_t pid = vesksum_test::start_vesksum({"--progress", "-r", "--files0-from=-"}, in[0],
                                                  out[1], slave, [&dir] {
                                                      if (::chdir(dir.c_str()) != 0) ::_exit(126);
                                                  });
    ::close(in[0]);
    ::close(out[1]);
    ::close(slave);
    ASSERT_EQ(::write(in[1], "a", 2), 2);  // with its NUL
    std::string terminal;
    char buf[4096];
    for (int waited = 0; terminal.find("1 file, 1.0 MiB, ") == std::string::npos && waited < 600;
         ++waited) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t got = ::read(master, buf, sizeof buf);
            if (got > 0) terminal.append(buf, static_cast<std::size_t>(got));
        }
    }
    ::close(in[1]);
    std::string lines;
    for (ssize_t got; (got = ::read(out[0], buf, sizeof buf)) > 0;)
        lines.append(buf, static_cast<std::size_t>(got));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    ::close(out[0]);
    EXPECT_NE(terminal.find("1 file, 1.0 MiB, "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("/s"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find(" of "), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("left"), std::string::npos) << terminal;
    EXPECT_EQ(lines, library_digest(512, bytes) + "  a\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
