/*
 * Turns argv into a command_line with getopt_long, resetting getopt's global state (optind,
 * opterr) at each call and reading optarg and optopt as options come. Flags are set as met, -l and
 * -j are validated on the spot, and help or version returns at once. After the options, the
 * operands become the file list, with "-" as the default unless --files0-from was given. Options
 * that don't fit the chosen mode (checking or hashing) are then rejected, and a job count that was
 * not given is taken from available_processors.
 */
#include "cli.hpp"

#include <getopt.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "lines.hpp"

namespace vesksum {
namespace {

// The largest value --jobs accepts; parse_count rejects anything above it.
constexpr unsigned max_jobs = 1024;

// Numbered from 256 so that no long-only value can equal a one-byte short option character that
// getopt_long returns.
enum long_only : int {
    opt_tag = 256,
    opt_quiet,
    opt_status,
    opt_strict,
    opt_ignore_missing,
    opt_progress,
    opt_files0_from,
    opt_help,
    opt_version,
};

// The table that getopt_long reads, ended by the all-zero entry. Entries with a letter as their
// value return that letter, so -j and --jobs reach the same case.
const option long_options[] = {
    {"binary", no_argument, nullptr, 'b'},
    {"check", no_argument, nullptr, 'c'},
    {"jobs", required_argument, nullptr, 'j'},
    {"length", required_argument, nullptr, 'l'},
    {"tag", no_argument, nullptr, opt_tag},
    {"text", no_argument, nullptr, 't'},
    {"zero", no_argument, nullptr, 'z'},
    {"ignore-missing", no_argument, nullptr, opt_ignore_missing},
    {"quiet", no_argument, nullptr, opt_quiet},
    {"status", no_argument, nullptr, opt_status},
    {"strict", no_argument, nullptr, opt_strict},
    {"warn", no_argument, nullptr, 'w'},
    {"progress", no_argument, nullptr, opt_progress},
    {"recursive", no_argument, nullptr, 'r'},
    {"dereference", no_argument, nullptr, 'L'},
    {"files0-from", required_argument, nullptr, opt_files0_from},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number in [1, max]; 0 when text is not one.
unsigned parse_count(const char* text, unsigned max) {
    // The leading-digit test rejects what strtoul would otherwise take: leading blanks, a '+'
    // sign, or a '-' sign, which it negates, so "-1" would come back as a huge value.
    if (*text < '0' || *text > '9') return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // For example, "8x" fails on *end, "0" fails the lower bound, and "2000" with max 1024 fails
    // the upper bound; each returns 0.
    if (errno != 0 || *end != '\0' || value < 1 || value > max) return 0;
    return static_cast<unsigned>(value);
}

// 'name', as coreutils quotes a name in a usage message; a name with a newline, a carriage
// return or a backslash shows them escaped.
std::string quoted(std::string_view name) { return "'" + write_name(name).text + "'"; }

// The result has default options and an empty detail; the caller may add detail, as the
// --files0-from case does.
command_line usage_error(std::string what) {
    command_line c;
    c.what = command_line::action::usage_error;
    c.error = std::move(what);
    return c;
}

// The option that lacks its argument, as the user wrote it: --length, or -l.
std::string option_name(int short_name, char** argv) {
    // After getopt_long reports a missing argument, argv[optind - 1] is the word that held the
    // option. A long word is cut at any '='. A short option is rebuilt from its letter, because
    // the word may group several letters, as in -bl.
    const std::string word = argv[optind - 1];
    if (word.rfind("--", 0) == 0) return word.substr(0, word.find('='));
    return std::string("-") + static_cast<char>(short_name);
}

}  // namespace

// Counts the CPUs in the affinity mask first, then falls back to the online count and finally to
// 1. It never returns 0, so the default at the end of parse_command_line always gives a valid job
// count.
unsigned available_processors() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

command_line parse_command_line(int argc, char** argv) {
    command_line c;
    options& o = c.opts;
    opterr = 0;  // the messages below name the program as it is called
    optind = 0;  // from the start, also when called again (the tests do)
    for (;;) {
        // The leading ':' makes getopt_long return ':' rather than '?' for a missing argument,
        // which lets the two error cases below give different messages. Only j and l take
        // arguments.
        const int opt = ::getopt_long(argc, argv, ":bcj:l:tzwrL", long_options, nullptr);
        if (opt == -1) break;
        switch (opt) {
            case 'b': o.binary = true; break;
            case 't': o.text = true; break;
            case 'c': o.check = true; break;
            case 'z': o.zero = true; break;
            case 'w': o.warn = true; break;
            case opt_tag: o.tag = true; break;
            case opt_quiet: o.quiet = true; break;
            case opt_status: o.status = true; break;
            case opt_strict: o.strict = true; break;
            case opt_ignore_missing: o.ignore_missing = true; break;
            case opt_progress: o.progress = true; break;
            case 'r': o.recursive = true; break;
            case 'L': o.dereference = true; break;
            case opt_files0_from:
                o.files0_from_given = true;
                o.files0_from = optarg;
                break;
            // Help and version return as soon as they are met, so any later option, error or
            // operand is ignored, and files is not defaulted.
            case opt_help: c.what = command_line::action::help; return c;
            case opt_version: c.what = command_line::action::version; return c;
            // Only the exact strings "512" and "1024" are taken. length_given lets check mode tell
            // an explicit -l 512 from the default of 512.
            case 'l':
                if (std::strcmp(optarg, "512") == 0)
                    o.digest_bits = 512;
                else if (std::strcmp(optarg, "1024") == 0)
                    o.digest_bits = 1024;
                else
                    return usage_error(std::string("invalid length: '") + optarg +
                                       "': the length is 512 or 1024 bits");
                o.length_given = true;
                break;
            case 'j':
                // parse_count signals any invalid text with 0, so a job count of 0 after -j always
                // means an error.
                o.jobs = parse_count(optarg, max_jobs);
                if (o.jobs == 0)
                    return usage_error(std::string("invalid number of jobs: '") + optarg +
                                       "': a whole number from 1 to " + std::to_string(max_jobs));
                break;
            // Here optopt holds the value of the option that lacks its argument: its letter, or
            // its table value for a long option.
            case ':':
                return usage_error("option '" + option_name(optopt, argv) +
                                   "' requires an argument");
            default:
                // For an unknown short letter, optopt names it; when optopt is 0, the whole word
                // from argv is quoted instead.
                if (optopt != 0)
                    return usage_error(std::string("invalid option -- '") +
                                       static_cast<char>(optopt) + "'");
                return usage_error("unrecognized option '" + std::string(argv[optind - 1]) + "'");
        }
    }
    // File operands and --files0-from are mutually exclusive; the first extra operand is shown
    // through quoted, which escapes it.
    if (o.files0_from_given && optind < argc) {
        command_line e = usage_error("extra operand " + quoted(argv[optind]));
        e.detail = "file operands cannot be combined with --files0-from";
        return e;
    }
    for (int i = optind; i < argc; ++i) o.files.emplace_back(argv[i]);
    // With neither operands nor a name list, the input is standard input, named "-".
    if (o.files.empty() && !o.files0_from_given) o.files.emplace_back("-");

    // When checking, the hashing-only options are tested in this order, and the first one found
    // gives the error.
    if (o.check) {
        if (o.tag) return usage_error("the --tag option is meaningless when verifying checksums");
        if (o.binary || o.text)
            return usage_error(
                "the --binary and --text options are meaningless when verifying checksums");
        if (o.zero) return usage_error("the --zero option is not supported when verifying checksums");
        if (o.recursive)
            return usage_error("the --recursive option is meaningless when verifying checksums");
        if (o.files0_from_given)
            return usage_error("the --files0-from option is meaningless when verifying checksums");
    } else {
        // Only the first check-only option in this order is reported; for example, --quiet --warn
        // reports --quiet.
        const char* check_only = o.ignore_missing ? "--ignore-missing"
                                 : o.quiet        ? "--quiet"
                                 : o.status       ? "--status"
                                 : o.strict       ? "--strict"
                                 : o.warn         ? "--warn"
                                                  : nullptr;
        if (check_only != nullptr)
            return usage_error(std::string("the ") + check_only +
                               " option is meaningful only when verifying checksums");
        // --tag is allowed with --binary but not with --text.
        if (o.tag && o.text) return usage_error("--tag does not support --text mode");
    }
    // A job count of 0 here only means -j was absent, since an explicit 0 was already rejected.
    if (o.jobs == 0) o.jobs = available_processors();
    return c;
}

// Describes every entry of long_options, grouped by the mode each option is meaningful in.
const char* const help_text =
    "Usage: vesksum [OPTION]... [FILE]...\n"
    "Print or check vesk (512-bit or 1024-bit) checksums.\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "  -b, --binary          read in binary mode (a '*' before each name)\n"
    "  -c, --check           read checksums from the FILEs and check them\n"
    "  -l, --length=BITS     digest length in bits: 512 (the default) or 1024\n"
    "      --tag             create a BSD-style checksum\n"
    "  -t, --text            read in text mode (default)\n"
    "  -z, --zero            end each output line with NUL, not newline,\n"
    "                          and disable file name escaping\n"
    "  -r, --recursive       hash every regular file below each FILE that is a folder,\n"
    "                          in the byte order of names, folder by folder\n"
    "  -L, --dereference     with -r, follow symbolic links met in folders\n"
    "      --files0-from=F   hash the files named in F, each name ended by a NUL\n"
    "                          byte; with F of -, read the names from standard input\n"
    "  -j, --jobs=N          hash up to N files at once (default: one per processor)\n"
    "      --progress        show bytes done, speed and time left on standard error,\n"
    "                          when it is a terminal (with -r or --files0-from: files\n"
    "                          and bytes done and the speed)\n"
    "\n"
    "The following five options are useful only when verifying checksums:\n"
    "      --ignore-missing  don't fail or report status for missing files\n"
    "      --quiet           don't print OK for each successfully verified file\n"
    "      --status          don't output anything, status code shows success\n"
    "      --strict          exit non-zero for improperly formatted checksum lines\n"
    "  -w, --warn            warn about improperly formatted checksum lines\n"
    "\n"
    "      --help            display this help and exit\n"
    "      --version         output version information and exit\n"
    "\n"
    "When checking, the input should be a former output of this program: lines of\n"
    "either format and of either length, mixed as they come. The default mode is to\n"
    "print a line with: checksum, a space, a character indicating input mode ('*' for\n"
    "binary, ' ' for text or where binary is insignificant), and name for each FILE.\n"
    "A name holding a newline, a carriage return or a backslash is written with\n"
    "those escaped as \\n, \\r and \\\\, and its line starts with a backslash.\n"
    "\n"
    "With -r, a folder's files are named by the FILE, a slash and their path below it.\n"
    "Symbolic links, FIFOs, sockets and devices met in a folder give no line and are\n"
    "not opened (symbolic links are followed with -L); FILEs named on the command line\n"
    "are read whatever they are. Names from find(1), whatever their bytes:\n"
    "  find . -name '*.iso' -print0 | vesksum --files0-from=-\n"
    "\n"
    "Exit status is 0 if every file was read (and, when checking, matched), 1 otherwise.\n";

}  // namespace vesksum
