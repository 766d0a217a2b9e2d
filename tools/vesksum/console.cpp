#include "console.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io.hpp"

namespace vesksum {
namespace {

// All of text to fd; the errno of the failure, or 0.
int write_all(int fd, std::string_view text) { return vesk_engine::write_all(fd, text.data(), text.size()); }

constexpr std::string_view erase_line = "\r\033[K";

}  // namespace

console::console()
    : stdout_terminal_(::isatty(STDOUT_FILENO) == 1),
      stderr_terminal_(::isatty(STDERR_FILENO) == 1) {}

void console::out(std::string_view text) { pending_ += text; }

void console::flush() {
    if (pending_.empty()) return;
    const std::lock_guard lock(mutex_);
    if (stdout_terminal_) erase_status_locked();
    if (const int err = write_all(STDOUT_FILENO, pending_); err != 0) write_failed(err);
    pending_.clear();
}

void console::error(std::string_view message) {
    std::string line = "vesksum: ";
    line += message;
    note(line);
}

// Lines gathered for standard output go first, so that both streams keep their order
// where they meet (2>&1, a terminal).
void console::note(std::string_view text) {
    flush();
    std::string line(text);
    line += '\n';
    const std::lock_guard lock(mutex_);
    erase_status_locked();
    write_all(STDERR_FILENO, line);
}

void console::draw_status(std::string_view text) {
    if (!stderr_terminal_) return;
    std::string line(erase_line);
    line += text;
    const std::lock_guard lock(mutex_);
    write_all(STDERR_FILENO, line);
    status_shown_ = true;
}

void console::erase_status() {
    const std::lock_guard lock(mutex_);
    erase_status_locked();
}

void console::erase_status_locked() {
    if (!status_shown_) return;
    write_all(STDERR_FILENO, erase_line);
    status_shown_ = false;
}

// Called with the mutex held; never returns, so the lock is never given back.
void console::write_failed(int err) {
    if (err != EPIPE) {
        erase_status_locked();
        std::string line = "vesksum: write error: ";
        line += std::strerror(err);
        line += '\n';
        write_all(STDERR_FILENO, line);
    }
    ::_exit(1);
}

}  // namespace vesksum
