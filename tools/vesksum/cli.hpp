// The command line of vesksum, read as the digest tools of coreutils read theirs.
#pragma once

#include <string>
#include <vector>

namespace vesksum {

struct options {
    int digest_bits = 512;
    bool length_given = false;
    bool check = false;
    bool tag = false;
    bool binary = false;
    bool text = false;
    bool zero = false;
    bool quiet = false;
    bool status = false;
    bool warn = false;
    bool strict = false;
    bool ignore_missing = false;
    bool progress = false;
    bool recursive = false;    // a folder among the inputs is walked
    bool dereference = false;  // the walk follows symbolic links
    bool files0_from_given = false;
    std::string files0_from;   // the inputs' names come from here, NUL-separated ("-": stdin)
    unsigned jobs = 0;  // 0: as many as the processors the process may run on
    std::vector<std::string> files;
};

struct command_line {
    enum class action { run, help, version, usage_error } what = action::run;
    options opts;
    std::string error;  // for usage_error: what is wrong
    std::string detail; // and a line after it, without the program's name ("" for none)
};

command_line parse_command_line(int argc, char** argv);

// The processors this process may run on.
unsigned available_processors();

extern const char* const help_text;

}  // namespace vesksum
