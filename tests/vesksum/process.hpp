// Runs vesksum as a process, the way people run it: arguments, standard input from bytes
// (through a pipe), a file or nothing, standard output and standard error captured, the
// exit status and the peak resident memory taken from the kernel.
//
// VESKSUM_EMULATOR, where set, names a command put before the program (for example
// "qemu-x86_64 -cpu Haswell"), so that the same tests run on an emulated processor.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_folder.hpp"

namespace vesksum_test {

struct run_result {
    std::string out, err;
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    long max_rss_kib = 0;
};

struct run_options {
    std::string input;               // written to standard input through a pipe
    std::string input_file;          // or standard input opened from this file
    off_t input_offset = 0;          // and moved on this far, as if partly read
    std::string output_file;         // standard output opened on this file instead of a pipe
    std::vector<std::string> env;    // NAME=VALUE, added
    std::string cwd;
    rlim_t file_size_limit = RLIM_INFINITY;  // with SIGXFSZ ignored, so writes fail
    bool ignore_sigpipe = false;
    std::vector<std::string> prefix;  // a command put before the program (and its emulator)
    unsigned time_limit_seconds = 0;  // ended by SIGALRM after this long (0: no limit)
    // Called with the program's standard output as it comes; returning false closes it.
    std::function<bool(const std::string& so_far)> on_output;
    std::function<void()> after_output_closed;  // then this runs
};

inline std::vector<std::string> emulator_words() {
    std::vector<std::string> words;
    if (const char* e = std::getenv("VESKSUM_EMULATOR")) {
        std::istringstream in(e);
        for (std::string w; in >> w;) words.push_back(w);
    }
    return words;
}

inline bool emulated() { return !emulator_words().empty(); }


// The processor model the emulator is given with -cpu, or "" when not emulated.
inline std::string emulated_cpu() {
    const auto words = emulator_words();
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "-cpu") return words[i + 1];
    return {};
}

// Starts the program (behind the emulator, where one is set) with the three descriptors
// as its standard input, output and error; setup runs in the child just before. Every
// other descriptor of the test is close-on-exec.
template <class Setup>
pid_t start_vesksum(const std::vector<std::string>& args, int in, int out, int err, Setup setup,
                    const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    for (const auto& w : emulator_words()) argv.push_back(w);
    argv.push_back(VESKSUM_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    setup();
    std::vector<char*> words;
    for (auto& a : argv) words.push_back(a.data());
    words.push_back(nullptr);
    ::execvp(words[0], words.data());
    ::_exit(127);
}

inline run_result run_vesksum(const std::vector<std::string>& args, const run_options& o = {}) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
        ::pipe2(err_pipe, O_CLOEXEC) != 0)
        std::abort();
    // Files are opened in the child: a FIFO opened here would let a writer thread of the
    // test open its end before the fork, and the program would inherit that writer.
    const pid_t pid = start_vesksum(args, in_pipe[0], out_pipe[1], err_pipe[1], [&] {
        if (!o.input_file.empty()) {
            const int in = ::open(o.input_file.c_str(), O_RDONLY);
            ::lseek(in, o.input_offset, SEEK_SET);
            ::dup2(in, 0);
        }
        if (!o.output_file.empty()) ::dup2(::open(o.output_file.c_str(), O_WRONLY), 1);
        if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(126);
        for (const auto& e : o.env) ::putenv(const_cast<char*>(e.c_str()));
        ::signal(SIGPIPE, o.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        if (o.time_limit_seconds > 0) ::alarm(o.time_limit_seconds);  // kept across exec
        if (o.file_size_limit != RLIM_INFINITY) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{o.file_size_limit, o.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    }, o.prefix);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    run_result r;
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    if (o.input.empty() || !o.input_file.empty()) {
        ::close(in_fd);
        in_fd = -1;
    } else {
        ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    ::signal(SIGPIPE, SIG_IGN);  // a program that ends early must not end the test
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = ::write(in_fd, o.input.data() + written, o.input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if (put < 0 && errno != EAGAIN) written = o.input.size();
            if (written == o.input.size()) {
                ::close(in_fd);
                in_fd = -1;
            }
        }
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_fd : err_fd;
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got <= 0) {
                ::close(fd);
                fd = -1;
                continue;
            }
            std::string& into = i == 0 ? r.out : r.err;
            into.append(buf, static_cast<std::size_t>(got));
            if (i == 0 && o.on_output && !o.on_output(r.out)) {
                ::close(fd);
                fd = -1;
                if (o.after_output_closed) o.after_output_closed();
            }
        }
    }
    if (in_fd >= 0) ::close(in_fd);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.max_rss_kib = usage.ru_maxrss;
    // The emulator's own notes about the processor model it cannot offer in full.
    if (!emulator_words().empty()) {
        std::string kept;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("qemu-x86_64: warning:", 0) != 0) kept += line + "\n";
        if (!r.err.empty() && r.err.back() != '\n' && !kept.empty()) kept.pop_back();
        r.err = kept;
    }
    return r;
}

}  // namespace vesksum_test
