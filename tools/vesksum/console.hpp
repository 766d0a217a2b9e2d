// Standard output and standard error of the command.
//
// Digest and check lines are gathered and written to standard output in whole lines;
// messages go to standard error at once, one write each, as "vesksum: <message>".
// A failed write to standard output ends the program: a closed pipe at once and without
// a word (the reader has gone), any other error with "vesksum: write error: <reason>"
// and exit status 1.
//
// The progress meter's status line lives on standard error, which is then a terminal.
// Everything written while it shows erases it first (standard output too, where that is
// the same terminal); the meter draws it again at its next tick.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace vesksum {

class console {
public:
    console();

    void out(std::string_view text);  // gathered until flush()
    void flush();
    void error(std::string_view message);  // "vesksum: " before it, a newline after
    void note(std::string_view line);      // a line of its own on standard error

    bool stderr_is_terminal() const { return stderr_terminal_; }
    void draw_status(std::string_view line);
    void erase_status();

private:
    void erase_status_locked();
    [[noreturn]] void write_failed(int err);

    std::mutex mutex_;
    std::string pending_;
    bool stdout_terminal_;
    bool stderr_terminal_;
    bool status_shown_ = false;
};

}  // namespace vesksum
