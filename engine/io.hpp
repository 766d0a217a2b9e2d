// read(2) and write(2) as the engine and its front ends use them: again after a signal,
// and a write to the end.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vesk_engine {

// One read(2) of up to n bytes: what it returns, retried when a signal cut it short.
inline ssize_t read_some(int fd, void* to, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, to, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// All n bytes at data to fd; 0, or the errno of the failure.
inline int write_all(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return 0;
}

}  // namespace vesk_engine
