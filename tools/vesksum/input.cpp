/*
 * Hashes one input, named or already open, through a hash_engine into a hash_result, reusing one
 * page-aligned chunk buffer and one memory buffer across calls, so a hasher serves one input at a
 * time. hash_named opens the name (standard input for "-") and passes the descriptor to
 * hash_descriptor, which picks a path by file type. Regular files and block devices have a length
 * known up front and go to hash_known_length, which reports a change when the bytes read differ
 * from it. Pipes, terminals and pseudo-files go to hash_unknown_length, which reads to the end
 * first, up to a bound in memory and the rest into an unlinked temporary file, because the
 * engine's init takes the total bit length before any bytes; hash_spooled then hashes what was
 * kept. Each read is passed to on_read by its byte count.
 */
#include "input.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace vesksum {
namespace {

// Reads land in a buffer aligned to this many bytes and sized in whole multiples of it.
constexpr std::size_t buffer_alignment = 4096;

std::string error_text(int err) { return std::strerror(err); }

hash_result failure(int err) {
    hash_result r;
    r.error = error_text(err);
    return r;
}

// Returned when the bytes read disagree with the length taken from fstat or lseek.
hash_result changed() {
    hash_result r;
    r.error = "file changed while being read";
    return r;
}

// read(2), again after a signal.
ssize_t read_some(int fd, uint8_t* to, std::size_t n) {
    // Returns the count read, 0 at end of input, or -1 with errno set to anything but EINTR.
    for (;;) {
        const ssize_t got = ::read(fd, to, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// The whole of [data, data + n) to fd; false with errno set on failure.
bool write_all(int fd, const uint8_t* data, std::size_t n) {
    // A short write only advances the pointer, so the loop ends only when every byte is out or on
    // a real error.
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// The kernel's pseudo-files report a size (0, or a page) that is not their length.
bool on_pseudo_filesystem(int fd) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return false;
    return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

// An unlinked file in dir, readable and writable; -1 with errno set on failure.
int open_temporary(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    // Only errors meaning O_TMPFILE is unsupported fall back; others, such as EACCES, are returned
    // as they are.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A filesystem without O_TMPFILE: a named file, unlinked at once.
    std::string name = dir + "/vesksum.XXXXXX";
    // mkostemp rewrites the XXXXXX in place, hence the writable std::string and name.data().
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

// Closes its descriptor on every return path; a negative value is never closed.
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

std::string temp_dir_from_environment() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

void input_hasher::free_buffer::operator()(uint8_t* p) const { std::free(p); }

input_hasher::input_hasher(input_limits limits) : limits_(std::move(limits)) {
    // A whole number of pages, so that reads start on a page boundary.
    const std::size_t bytes =
        (limits_.chunk_bytes + buffer_alignment - 1) / buffer_alignment * buffer_alignment;
    // aligned_alloc needs a size that is a multiple of the alignment, which the rounding gives:
    // chunk_bytes 100000 becomes 25 pages, 102400 bytes.
    chunk_.reset(static_cast<uint8_t*>(std::aligned_alloc(buffer_alignment, bytes)));
    if (!chunk_) throw std::bad_alloc();
}

input_hasher::~input_hasher() = default;

hash_result input_hasher::hash_named(const hash_engine& engine, const std::string& name,
                                     const read_callback& on_read) {
    // Standard input is hashed from its current offset and is not closed here.
    if (name == "-") return hash_descriptor(engine, STDIN_FILENO, false, on_read);
    // O_NOCTTY keeps a terminal device opened here from becoming the controlling terminal.
    const descriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        hash_result r = failure(errno);
        // Lets a caller tell a name that does not exist from one that failed otherwise.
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
    // A regular file on proc or sysfs counts as unknown length, as do pipes, sockets and character
    // devices.
    const bool regular = S_ISREG(st.st_mode) && !on_pseudo_filesystem(fd);
    if (!regular && !S_ISBLK(st.st_mode)) return hash_unknown_length(engine, fd, on_read);
    // From the current offset: standard input may be a file that was partly read.
    const off_t at = at_start ? 0 : ::lseek(fd, 0, SEEK_CUR);
    // A block device's length comes from seeking to its end, which moves the offset, so the next
    // line seeks back to `at`.
    const off_t end = regular ? st.st_size : ::lseek(fd, 0, SEEK_END);
    if (at < 0 || end < 0 || (!regular && ::lseek(fd, at, SEEK_SET) < 0)) return failure(errno);
    // Standard input of 1000 bytes with 300 already read gives at 300, end 1000, length 700; an
    // offset past the end gives 0.
    const uint64_t length = end > at ? static_cast<uint64_t>(end - at) : 0;
    // Only inputs over four chunks get the advice, and its result is ignored.
    if (length > 4 * limits_.chunk_bytes) ::posix_fadvise(fd, at, 0, POSIX_FADV_SEQUENTIAL);
    return hash_known_length(engine, fd, length, on_read);
}

// Exactly `length` bytes, then the end of the file.
hash_result input_hasher::hash_known_length(const hash_engine& engine, int fd, uint64_t length,
                                            const read_callback& on_read) {
    hash_context ctx;
    engine.init(&ctx, length << 3);
    uint64_t total = 0;
    for (;;) {
        // Reads go on until end of file rather than stopping at `length`, so bytes past the known
        // length are caught as growth.
        const ssize_t got = read_some(fd, chunk_.get(), limits_.chunk_bytes);
        if (got < 0) return failure(errno);
        if (got == 0) break;
        const uint64_t n = static_cast<uint64_t>(got);
        // Compared as a difference so no sum can overflow: total never exceeds length here.
        if (n > length - total) return changed();  // it grew
        engine.absorb(&ctx, chunk_.get(), n);
        total += n;
        if (on_read) on_read(n);
    }
    if (total != length) return changed();  // it shrank
    hash_result r;
    engine.final(&ctx, r.digest.data());
    r.ok = true;
    return r;
}

// Read to the end first, then hashed: the bytes up to the memory bound from memory, the
// rest from a temporary file.
hash_result input_hasher::hash_unknown_length(const hash_engine& engine, int fd,
                                              const read_callback& on_read) {
    memory_.clear();
    memory_.reserve(limits_.memory_bytes);  // pages are taken only as they are filled
    for (;;) {
        const std::size_t room = limits_.memory_bytes - memory_.size();
        if (room == 0) break;
        const std::size_t old = memory_.size();
        // Grown to the room for this read, then trimmed to the bytes actually read, so
        // memory_.size() always counts real bytes; on error it returns to `old`.
        memory_.resize(old + std::min(room, limits_.chunk_bytes));
        const ssize_t got = read_some(fd, memory_.data() + old, memory_.size() - old);
        memory_.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0) return failure(errno);
        // The whole input fit in memory: no temporary file, and hash_spooled skips its read loop.
        if (got == 0) return hash_spooled(engine, -1, 0);
        if (on_read) on_read(static_cast<uint64_t>(got));
    }
    // Also reached when the input is exactly memory_bytes long; the temporary file then receives
    // nothing.
    const descriptor temp(open_temporary(limits_.temp_dir));
    if (temp.get() < 0) {
        hash_result r = failure(errno);
        r.error = "cannot create a temporary file in '" + limits_.temp_dir + "': " + r.error;
        return r;
    }
    uint64_t temp_bytes = 0;
    for (;;) {
        const ssize_t got = read_some(fd, chunk_.get(), limits_.chunk_bytes);
        if (got < 0) return failure(errno);
        if (got == 0) break;
        if (!write_all(temp.get(), chunk_.get(), static_cast<std::size_t>(got))) {
            hash_result r = failure(errno);
            r.error = "cannot write a temporary file in '" + limits_.temp_dir + "': " + r.error;
            return r;
        }
        temp_bytes += static_cast<uint64_t>(got);
        if (on_read) on_read(static_cast<uint64_t>(got));
    }
    // The temporary descriptor closes after hashing returns, which frees the unlinked file.
    return hash_spooled(engine, temp.get(), temp_bytes);
}

hash_result input_hasher::hash_spooled(const hash_engine& engine, int temp_fd,
                                       uint64_t temp_bytes) {
    hash_context ctx;
    // With 64 MiB in memory and 10 MiB spooled, init gets 74 MiB in bits.
    engine.init(&ctx, (memory_.size() + temp_bytes) << 3);
    engine.absorb(&ctx, memory_.data(), memory_.size());
    for (uint64_t offset = 0; offset < temp_bytes;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<uint64_t>(limits_.chunk_bytes, temp_bytes - offset));
        // pread at an explicit offset is needed because the writes left the file position at its
        // end.
        const ssize_t got = ::pread(temp_fd, chunk_.get(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failure(errno);
        // End of file before temp_bytes means fewer bytes came back than were written.
        if (got == 0) return failure(EIO);  // the temporary file lost bytes
        engine.absorb(&ctx, chunk_.get(), static_cast<uint64_t>(got));
        offset += static_cast<uint64_t>(got);
    }
    hash_result r;
    engine.final(&ctx, r.digest.data());
    r.ok = true;
    return r;
}

}  // namespace vesksum
