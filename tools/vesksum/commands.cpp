#include "commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io.hpp"
#include "lines.hpp"
#include "ordered_jobs.hpp"
#include "progress.hpp"

namespace vesksum {

using vesk_engine::engine_for;
using vesk_engine::hash_engine;
using vesk_engine::hash_result;
using vesk_engine::input_hasher;
using vesk_engine::length_in_advance;
using vesk_engine::read_some;

namespace {

// A name as messages and check reports show it.
std::string shown(const std::string& name) { return write_name(name).text; }

// The workers, a hasher for each, and the progress meter: what both commands share.
class hashing_session {
public:
    hashing_session(const options& opts, const input_limits& limits, console& terminal)
        : meter_(terminal, opts.progress),
          jobs_(opts.jobs, [&terminal] { terminal.flush(); }) {
        for (unsigned w = 0; w < jobs_.workers(); ++w)
            hashers_.push_back(std::make_unique<input_hasher>(limits));
    }

    // The meter's total takes the input's length, where it is known in advance.
    void expect(const std::string& name) {
        if (!meter_.active()) return;
        if (const auto length = length_in_advance(name))
            meter_.expect(*length);
        else
            meter_.expect_unknown();
    }

    // Hashes the input `name` on a worker; report gets the result, in order.
    template <class Report>
    void hash(const std::string& name, const hash_engine& engine, Report report) {
        auto result = std::make_shared<hash_result>();
        jobs_.add(
            [this, name, &engine, result](unsigned worker) {
                *result = hashers_[worker]->hash_named(engine, name,
                                                       [this](uint64_t n) { meter_.done(n); });
            },
            [result, report = std::move(report)] { report(*result); });
    }

    // A report in the order of the inputs, with nothing to hash.
    void report(ordered_jobs::report_fn r) { jobs_.add({}, std::move(r)); }

    void finish() {
        jobs_.finish();
        meter_.stop();
    }

private:
    // Destroyed in reverse: the workers stop before the hashers and the meter go.
    std::vector<std::unique_ptr<input_hasher>> hashers_;
    progress_meter meter_;
    ordered_jobs jobs_;
};

// Lines of a digest list, read from a descriptor; the last may lack its newline.
class line_reader {
public:
    explicit line_reader(int fd) : fd_(fd) {}

    // The next line without its newline; false at the end or on a read error (error()).
    bool next(std::string& line) {
        for (;;) {
            if (const std::size_t nl = buffered_.find('\n', start_); nl != std::string::npos) {
                line.assign(buffered_, start_, nl - start_);
                start_ = nl + 1;
                return true;
            }
            buffered_.erase(0, start_);
            start_ = 0;
            if (at_end_) {
                if (buffered_.empty()) return false;
                line = std::move(buffered_);
                buffered_.clear();
                return true;
            }
            char chunk[64 * 1024];
            const ssize_t got = read_some(fd_, chunk, sizeof chunk);
            if (got < 0) {
                error_ = errno;
                return false;
            }
            if (got == 0) at_end_ = true;
            buffered_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    int error() const { return error_; }

private:
    int fd_;
    std::string buffered_;
    std::size_t start_ = 0;
    bool at_end_ = false;
    int error_ = 0;
};

// "1 line is", "2 lines are".
std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What one list's lines came to, counted by their reports.
struct list_tally {
    std::size_t entries = 0;     // properly formatted lines
    std::size_t malformed = 0;
    std::size_t verified = 0;    // read and compared
    std::size_t mismatched = 0;
    std::size_t unread = 0;      // could not be opened or read, or changed
};

}  // namespace

int hash_inputs(const options& opts, const input_limits& limits, console& terminal) {
    const hash_engine& engine = engine_for(opts.digest_bits);
    const line_style style{opts.tag, opts.binary, opts.zero};
    int status = 0;
    hashing_session session(opts, limits, terminal);
    for (const std::string& name : opts.files) session.expect(name);  // the whole total first
    for (const std::string& name : opts.files) {
        session.hash(name, engine, [&, name](const hash_result& r) {
            if (r.ok) {
                terminal.out(digest_line(engine.digest_bits, r.digest.data(), name, style));
            } else {
                terminal.error(shown(name) + ": " + r.error);
                status = 1;
            }
        });
    }
    session.finish();
    terminal.flush();
    return status;
}

int check_lists(const options& opts, const input_limits& limits, console& terminal) {
    int status = 0;
    const bool speak = !opts.status;
    hashing_session session(opts, limits, terminal);
    for (const std::string& list : opts.files) {
        const std::string list_shown = list == "-" ? "standard input" : shown(list);
        const int fd = list == "-" ? STDIN_FILENO : ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            session.report([&, list_shown, err] {
                if (speak) terminal.error(list_shown + ": " + std::strerror(err));
                status = 1;
            });
            continue;
        }
        auto tally = std::make_shared<list_tally>();
        line_reader lines(fd);
        std::string line;
        for (std::size_t number = 1; lines.next(line); ++number) {
            parsed_line parsed = parse_list_line(line, opts.length_given ? opts.digest_bits : 0);
            if (parsed.kind == line_kind::ignored) continue;
            if (parsed.kind == line_kind::malformed) {
                session.report([&, tally, list_shown, number] {
                    ++tally->malformed;
                    if (opts.warn && speak)
                        terminal.error(list_shown + ": " + std::to_string(number) +
                                       ": improperly formatted VESK checksum line");
                });
                continue;
            }
            ++tally->entries;
            auto entry = std::make_shared<listed_digest>(std::move(parsed.entry));
            session.expect(entry->name);  // the total grows as the lists are read
            session.hash(entry->name, engine_for(entry->digest_bits),
                         [&, tally, entry](const hash_result& r) {
                const written_name name = write_name(entry->name);
                const std::string head = (name.escaped ? "\\" : "") + name.text;
                if (!r.ok) {
                    if (r.missing && opts.ignore_missing) return;
                    ++tally->unread;
                    if (!speak) return;
                    terminal.error(name.text + ": " + r.error);
                    terminal.out(head + ": FAILED open or read\n");
                    return;
                }
                ++tally->verified;
                const auto bytes = static_cast<std::size_t>(entry->digest_bits / 8);
                if (std::memcmp(r.digest.data(), entry->digest.data(), bytes) != 0) {
                    ++tally->mismatched;
                    if (speak) terminal.out(head + ": FAILED\n");
                } else if (speak && !opts.quiet) {
                    terminal.out(head + ": OK\n");
                }
            });
        }
        const int read_error = lines.error();
        if (fd != STDIN_FILENO) ::close(fd);
        session.report([&, tally, list_shown, read_error] {
            const list_tally& t = *tally;
            if (read_error != 0) {
                if (speak) terminal.error(list_shown + ": " + std::strerror(read_error));
                status = 1;
                return;
            }
            if (t.entries == 0) {
                if (speak)
                    terminal.error(list_shown + ": no properly formatted checksum lines found");
                status = 1;
                return;
            }
            const bool none_verified = opts.ignore_missing && t.verified + t.unread == 0;
            if (speak) {
                if (t.malformed > 0)
                    terminal.error("WARNING: " + counted(t.malformed, "line is", "lines are") +
                                   " improperly formatted");
                if (t.unread > 0)
                    terminal.error("WARNING: " +
                                   counted(t.unread, "listed file", "listed files") +
                                   " could not be read");
                if (t.mismatched > 0)
                    terminal.error("WARNING: " +
                                   counted(t.mismatched, "computed checksum", "computed checksums") +
                                   " did NOT match");
                if (none_verified) terminal.error(list_shown + ": no file was verified");
            }
            if (t.mismatched > 0 || t.unread > 0 || (opts.strict && t.malformed > 0) ||
                none_verified)
                status = 1;
        });
    }
    session.finish();
    terminal.flush();
    return status;
}

}  // namespace vesksum
