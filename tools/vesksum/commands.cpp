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
#include "walk.hpp"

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

// How a job reaches its input.
enum class reach {
    named,            // as a name on the command line or in a list: whatever it is
    walked,           // a regular file met in a walk, not through a symbolic link
    walked_following  // the same, symbolic links followed
};

// A file met in a walk: opened only while it is still a regular file (without following
// a link unless asked to), never blocking, so that an entry that became a FIFO or a link
// since its folder was listed is passed over. skipped is set for such an entry.
hash_result hash_walked(input_hasher& hasher, const hash_engine& engine, const std::string& path,
                        bool follow, const vesk_engine::read_callback& on_read, bool& skipped) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                                            (follow ? 0 : O_NOFOLLOW));
    hash_result r;
    if (fd < 0) {
        const int err = errno;
        skipped = err == ELOOP && !follow;
        r.error_number = err;
        r.error = std::strerror(err);
        r.missing = err == ENOENT;
        return r;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        r.error_number = errno;
        r.error = std::strerror(r.error_number);
    } else if (!S_ISREG(st.st_mode)) {
        skipped = true;
    } else {
        // Reads block again, as on any file (O_NONBLOCK means nothing to most filesystems,
        // but a network or FUSE filesystem may take it at its word). No other flag that
        // F_SETFL changes was set.
        ::fcntl(fd, F_SETFL, 0);
        r = hasher.hash_descriptor(engine, fd, true, on_read);
    }
    ::close(fd);
    return r;
}

// The workers, a hasher for each, and the progress meter: what both commands share.
class hashing_session {
public:
    hashing_session(const options& opts, const input_limits& limits, console& terminal,
                    bool open_ended = false)
        : meter_(terminal, opts.progress, open_ended),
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

    // Hashes the input `name` on a worker; report gets the result, in order (and nothing
    // for a walked entry that turned out not to be a regular file).
    template <class Report>
    void hash(const std::string& name, const hash_engine& engine, Report report,
              reach how = reach::named) {
        auto result = std::make_shared<outcome>();
        jobs_.add(
            [this, name, &engine, result, how](unsigned worker) {
                const auto on_read = [this](uint64_t n) { meter_.done(n); };
                input_hasher& hasher = *hashers_[worker];
                if (how == reach::named)
                    result->r = hasher.hash_named(engine, name, on_read);
                else
                    result->r = hash_walked(hasher, engine, name, how == reach::walked_following,
                                            on_read, result->skipped);
                if (!result->skipped) meter_.file_done();
            },
            [result, report = std::move(report)] {
                if (!result->skipped) report(result->r);
            });
    }

    // A report in the order of the inputs, with nothing to hash.
    void report(ordered_jobs::report_fn r) { jobs_.add({}, std::move(r)); }

    void finish() {
        jobs_.finish();
        meter_.stop();
    }

private:
    struct outcome {
        hash_result r;
        bool skipped = false;
    };
    // Destroyed in reverse: the workers stop before the hashers and the meter go.
    std::vector<std::unique_ptr<input_hasher>> hashers_;
    progress_meter meter_;
    ordered_jobs jobs_;
};

// Records read from a descriptor, each ended by one byte: the lines of a digest list, the
// NUL-ended names of --files0-from. The last may lack its end.
class record_reader {
public:
    record_reader(int fd, char end) : fd_(fd), end_(end) {}

    // The next record without its end; false at the end or on a read error (error()).
    bool next(std::string& line) {
        for (;;) {
            if (const std::size_t nl = buffered_.find(end_, start_); nl != std::string::npos) {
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
    char end_;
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

// Where --files0-from takes its names, and what it says about them.
class name_list {
public:
    explicit name_list(const std::string& from)
        : from_(from), stdin_(from == "-"),
          fd_(stdin_ ? STDIN_FILENO : ::open(from.c_str(), O_RDONLY | O_CLOEXEC)),
          open_error_(fd_ < 0 ? errno : 0), records_(fd_, '\0') {}
    ~name_list() {
        if (fd_ >= 0 && !stdin_) ::close(fd_);
    }
    name_list(const name_list&) = delete;
    name_list& operator=(const name_list&) = delete;

    // The reason the list cannot be read at all, or "".
    std::string open_error() const {
        if (open_error_ == 0) return {};
        return "cannot open '" + shown(from_) + "' for reading: " + std::strerror(open_error_);
    }
    // The next name; false at the end of the list. A name that cannot be taken leaves a
    // message in `refused` and is passed over by the caller; a read error ends the list
    // with one.
    bool next(std::string& name, std::string& refused) {
        refused.clear();
        if (!records_.next(name)) {
            if (records_.error() != 0)
                refused = shown(from_) + ": read error: " + std::strerror(records_.error());
            return false;
        }
        ++number_;
        if (name.empty())
            refused = shown(from_) + ":" + std::to_string(number_) + ": invalid zero-length file name";
        else if (stdin_ && name == "-")
            refused = "when reading file names from stdin, no file name of '-' allowed";
        return true;
    }

private:
    std::string from_;
    bool stdin_;
    int fd_;
    int open_error_;
    record_reader records_;
    std::size_t number_ = 0;
};

// A folder to walk with -r: what stat says, following a link as the command line does.
bool is_folder(const std::string& name) {
    struct stat st;
    return name != "-" && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int hash_inputs(const options& opts, const input_limits& limits, console& terminal) {
    const hash_engine& engine = engine_for(opts.digest_bits);
    const line_style style{opts.tag, opts.binary, opts.zero};
    int status = 0;
    // Walks and lists find their inputs as they go: no total is known up front.
    const bool open_ended = opts.recursive || opts.files0_from_given;
    hashing_session session(opts, limits, terminal, open_ended);
    if (!open_ended)
        for (const std::string& name : opts.files) session.expect(name);  // the whole total first
    const auto fail = [&](const std::string& message) {
        session.report([&, message] {
            terminal.error(message);
            status = 1;
        });
    };
    const auto hash = [&](const std::string& name, reach how) {
        session.hash(name, engine, [&, name](const hash_result& r) {
            if (r.ok) {
                terminal.out(digest_line(engine.digest_bits, r.digest.data(), name, style));
            } else {
                terminal.error(shown(name) + ": " + r.error);
                status = 1;
            }
        }, how);
    };

    // The files of a walk, hashed as they are found; its errors in their place.
    struct walk_to_jobs : walk_events {
        decltype(hash)& hash_file;
        decltype(fail)& report_error;
        reach how;
        walk_to_jobs(decltype(hash)& h, decltype(fail)& f, reach r)
            : hash_file(h), report_error(f), how(r) {}
        void file(const std::string& path) override { hash_file(path, how); }
        void error(const std::string& path, const std::string& message) override {
            report_error(shown(path) + ": " + message);
        }
    } walk_events_to_jobs(hash, fail, opts.dereference ? reach::walked_following : reach::walked);
    folder_walk walk(opts.dereference);
    const auto take = [&](const std::string& name) {
        if (opts.recursive && is_folder(name))
            walk.walk(name, walk_events_to_jobs);
        else
            hash(name, reach::named);
    };

    if (opts.files0_from_given) {
        name_list names(opts.files0_from);
        if (const std::string e = names.open_error(); !e.empty()) {
            terminal.error(e);
            return 1;
        }
        std::string name, refused;
        while (names.next(name, refused)) {
            if (refused.empty())
                take(name);
            else
                fail(refused);
        }
        if (!refused.empty()) fail(refused);  // the list could not be read to its end
    } else {
        for (const std::string& name : opts.files) take(name);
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
        record_reader lines(fd, '\n');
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
