#include "input.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "io.hpp"

namespace vesk_engine {
namespace {

constexpr std::size_t buffer_alignment = 4096;

hash_result failure(int err) {
    hash_result r;
    r.error_number = err;
    r.error = std::strerror(err);
    return r;
}

hash_result changed() {
    hash_result r;
    r.changed = true;
    r.error = "file changed while being read";
    return r;
}

// The kernel's pseudo-files report a size (0, or a page) that is not their length.
bool is_pseudo_filesystem(const struct statfs& fs) {
    return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}
bool on_pseudo_filesystem(int fd) {
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && is_pseudo_filesystem(fs);
}

// An unlinked file in dir, readable and writable; -1 with errno set on failure.
int open_temporary(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A filesystem without O_TMPFILE: a named file, unlinked at once.
    std::string name = dir + "/vesk.XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

class descriptor {
public:
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::optional<uint64_t> length_in_advance(const std::string& name) {
    struct stat st;
    struct statfs fs;
    const bool in = name == "-";
    if ((in ? ::fstat(STDIN_FILENO, &st) : ::stat(name.c_str(), &st)) != 0 ||
        !S_ISREG(st.st_mode) ||
        (in ? ::fstatfs(STDIN_FILENO, &fs) : ::statfs(name.c_str(), &fs)) != 0 ||
        is_pseudo_filesystem(fs))
        return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

std::string temp_dir_from_environment() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

void input_hasher::free_buffer::operator()(uint8_t* p) const { std::free(p); }

// One read(2) at a time on a thread of its own: start() hands it a read, wait() takes
// its result. The caller hashes one buffer while the next is read into the other.
class input_hasher::read_ahead {
public:
    read_ahead() : thread_([this] { run(); }) {}
    ~read_ahead() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    void start(int fd, uint8_t* into, std::size_t n) {
        {
            const std::lock_guard lock(mutex_);
            fd_ = fd;
            into_ = into;
            n_ = n;
            requested_ = true;
        }
        changed_.notify_all();
    }

    // The result of the read started last: bytes read, or -1 with err set.
    ssize_t wait(int& err) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return answered_; });
        answered_ = false;
        err = err_;
        return got_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return requested_ || stop_; });
            if (stop_) return;
            requested_ = false;
            const int fd = fd_;
            uint8_t* const into = into_;
            const std::size_t n = n_;
            lock.unlock();
            const ssize_t got = read_some(fd, into, n);
            const int err = got < 0 ? errno : 0;
            lock.lock();
            got_ = got;
            err_ = err;
            answered_ = true;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool requested_ = false, answered_ = false, stop_ = false;
    int fd_ = -1;
    uint8_t* into_ = nullptr;
    std::size_t n_ = 0;
    ssize_t got_ = 0;
    int err_ = 0;
    std::thread thread_;  // last: it starts once the rest is in place
};

input_hasher::input_hasher(input_limits limits)
    : limits_(std::move(limits)), chunk_(page_aligned_chunk()) {}

input_hasher::~input_hasher() = default;

// A whole number of pages, so that reads start on a page boundary.
input_hasher::buffer input_hasher::page_aligned_chunk() const {
    const std::size_t bytes =
        (limits_.chunk_bytes + buffer_alignment - 1) / buffer_alignment * buffer_alignment;
    buffer b(static_cast<uint8_t*>(std::aligned_alloc(buffer_alignment, bytes)));
    if (!b) throw std::bad_alloc();
    return b;
}

hash_result input_hasher::hash_named(const hash_engine& engine, const std::string& name,
                                     const read_callback& on_read) {
    if (name == "-") return hash_descriptor(engine, STDIN_FILENO, false, on_read);
    const descriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        hash_result r = failure(errno);
        r.missing = errno == ENOENT;
        return r;
    }
    return hash_descriptor(engine, fd.get(), true, on_read);
}

hash_result input_hasher::hash_descriptor(const hash_engine& engine, int fd, bool at_start,
                                          const read_callback& on_read) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return failure(errno);
    if (S_ISDIR(st.st_mode)) return failure(EISDIR);
    const bool regular = S_ISREG(st.st_mode) && !on_pseudo_filesystem(fd);
    if (!regular && !S_ISBLK(st.st_mode))
        return hash_stream(
            engine, [fd](uint8_t* into, std::size_t n) { return read_some(fd, into, n); },
            on_read);
    // From the current offset: standard input may be a file that was partly read.
    const off_t at = at_start ? 0 : ::lseek(fd, 0, SEEK_CUR);
    const off_t end = regular ? st.st_size : ::lseek(fd, 0, SEEK_END);
    if (at < 0 || end < 0 || (!regular && ::lseek(fd, at, SEEK_SET) < 0)) return failure(errno);
    const uint64_t length = end > at ? static_cast<uint64_t>(end - at) : 0;
    if (length > 4 * limits_.chunk_bytes) ::posix_fadvise(fd, at, 0, POSIX_FADV_SEQUENTIAL);
    return hash_known_length(engine, fd, length, on_read, {});
}

// The bytes of head, then exactly `length` bytes from fd (none where fd is -1), then the
// end of the file. A long file is read ahead: the read of the next chunk is started before
// the current one is hashed, and each result is taken before anything else is decided, so
// no read is in flight when this returns.
hash_result input_hasher::hash_known_length(const hash_engine& engine, int fd, uint64_t length,
                                            const read_callback& on_read,
                                            const std::vector<uint8_t>& head) {
    const bool ahead = fd >= 0 && length >= limits_.read_ahead_bytes;
    if (ahead && !ahead_) {
        spare_ = page_aligned_chunk();
        ahead_ = std::make_unique<read_ahead>();
    }
    uint8_t* buffers[2] = {chunk_.get(), spare_.get()};
    int current = 0;
    if (ahead) ahead_->start(fd, buffers[0], limits_.chunk_bytes);
    hash_context ctx;
    engine.init(&ctx, (head.size() + length) << 3);
    engine.absorb(&ctx, head.data(), head.size());
    uint64_t total = 0;
    while (fd >= 0) {
        int err = 0;
        const ssize_t got = ahead ? ahead_->wait(err) : read_some(fd, buffers[0], limits_.chunk_bytes);
        if (got < 0) return failure(ahead ? err : errno);
        if (got == 0) break;
        const uint64_t n = static_cast<uint64_t>(got);
        if (n > length - total) return changed();  // it grew
        if (ahead) ahead_->start(fd, buffers[1 - current], limits_.chunk_bytes);
        engine.absorb(&ctx, buffers[current], n);
        total += n;
        if (on_read) on_read(n);
        if (ahead) current = 1 - current;
    }
    if (total != length) return changed();  // it shrank
    hash_result r;
    engine.final(&ctx, r.digest.data());
    r.ok = true;
    r.bytes = head.size() + total;
    return r;
}

// Read to the end first, then hashed: the bytes up to the memory bound from memory, the
// rest from a temporary file.
hash_result input_hasher::hash_stream(const hash_engine& engine, const read_function& source,
                                      const read_callback& on_read) {
    memory_.clear();
    memory_.reserve(limits_.memory_bytes);  // pages are taken only as they are filled
    for (;;) {
        const std::size_t room = limits_.memory_bytes - memory_.size();
        if (room == 0) break;
        const std::size_t old = memory_.size();
        memory_.resize(old + std::min(room, limits_.chunk_bytes));
        const ssize_t got = source(memory_.data() + old, memory_.size() - old);
        memory_.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0) return failure(errno);
        if (got == 0) return hash_known_length(engine, -1, 0, {}, memory_);
        if (on_read) on_read(static_cast<uint64_t>(got));
    }
    const descriptor temp(open_temporary(limits_.temp_dir));
    if (temp.get() < 0) {
        hash_result r = failure(errno);
        r.error = "cannot create a temporary file in '" + limits_.temp_dir + "': " + r.error;
        return r;
    }
    uint64_t temp_bytes = 0;
    for (;;) {
        const ssize_t got = source(chunk_.get(), limits_.chunk_bytes);
        if (got < 0) return failure(errno);
        if (got == 0) break;
        if (const int err = write_all(temp.get(), chunk_.get(), static_cast<std::size_t>(got))) {
            hash_result r = failure(err);
            r.error = "cannot write a temporary file in '" + limits_.temp_dir + "': " + r.error;
            return r;
        }
        temp_bytes += static_cast<uint64_t>(got);
        if (on_read) on_read(static_cast<uint64_t>(got));
    }
    // The temporary file is read back like a file of that size; its bytes were counted
    // as they came.
    if (::lseek(temp.get(), 0, SEEK_SET) != 0) return failure(errno);
    return hash_known_length(engine, temp.get(), temp_bytes, {}, memory_);
}

}  // namespace vesk_engine
