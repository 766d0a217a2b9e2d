// Reading one named input and hashing it.
//
// The hash needs the message's length before its first block (the length word enters the
// state first), so every input is measured before it is hashed:
//   - a regular file (or block device) by its size, after which exactly that many bytes
//     must come: fewer or more, and the file changed while being read, which is an error
//     and never a digest;
//   - standard input, pipes, FIFOs, character devices and the kernel's pseudo-files
//     (whose size says nothing) by reading them to the end first: into memory up to a
//     bound, beyond it into an unlinked temporary file, which is then hashed.
// Files are read with read(2) into one buffer, never mapped, so a file that shrinks
// underneath cannot raise SIGBUS, and memory does not grow with the size of a file.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine.hpp"

namespace vesk_engine {

struct input_limits {
    std::size_t chunk_bytes = 256 * 1024;         // one read(2), then one absorb
    std::size_t memory_bytes = 8 * 1024 * 1024;   // an input of unknown length held in memory
    std::string temp_dir = "/tmp";                // beyond that, in a temporary file here
    // From this length on, a file's next chunk is read on a second thread while the one
    // before is hashed, which hides the copy from the page cache.
    uint64_t read_ahead_bytes = 1024 * 1024;
};

// The folder for temporary files: TMPDIR when set and not empty, else /tmp.
std::string temp_dir_from_environment();

struct hash_result {
    bool ok = false;
    bool missing = false;  // the input does not exist (ENOENT when opening it)
    bool changed = false;  // a file gave fewer or more bytes than its size
    int error_number = 0;  // the errno of a failed system call; 0 when it changed
    std::string error;     // what went wrong, for a report such as "vesksum: NAME: <error>"
    uint64_t bytes = 0;    // the input's length, once hashed
    std::array<uint8_t, max_digest_bytes> digest{};
};

// The number of bytes hash_named would read from name, where that is known before reading
// (a regular file); nullopt otherwise.
std::optional<uint64_t> length_in_advance(const std::string& name);

// Called after each piece read from the input, with its size in bytes.
using read_callback = std::function<void(uint64_t bytes)>;

// A source of bytes other than a descriptor: reads up to n bytes into `into` and returns
// how many, 0 at the end, or -1 with errno set.
using read_function = std::function<ssize_t(uint8_t* into, std::size_t n)>;

// Hashes inputs one after another; one per thread, its buffers reused from input to input.
class input_hasher {
public:
    explicit input_hasher(input_limits limits);
    ~input_hasher();
    input_hasher(const input_hasher&) = delete;
    input_hasher& operator=(const input_hasher&) = delete;

    // "-" is standard input, which stays open afterwards.
    hash_result hash_named(const hash_engine& engine, const std::string& name,
                           const read_callback& on_read = {});
    // An open descriptor, read from its current offset; not closed.
    hash_result hash_descriptor(const hash_engine& engine, int fd, bool at_start,
                                const read_callback& on_read = {});
    // An input of unknown length read through `source`, to its end first, then hashed, as a
    // pipe is.
    hash_result hash_stream(const hash_engine& engine, const read_function& source,
                            const read_callback& on_read = {});

private:
    hash_result hash_known_length(const hash_engine& engine, int fd, uint64_t length,
                                  const read_callback& on_read, const std::vector<uint8_t>& head);

    struct free_buffer {
        void operator()(uint8_t* p) const;
    };
    using buffer = std::unique_ptr<uint8_t, free_buffer>;
    buffer page_aligned_chunk() const;
    class read_ahead;

    input_limits limits_;
    buffer chunk_;
    buffer spare_;                       // the second buffer of reading ahead
    std::unique_ptr<read_ahead> ahead_;  // its thread, started at the first long file
    std::vector<uint8_t> memory_;
};

}  // namespace vesk_engine
