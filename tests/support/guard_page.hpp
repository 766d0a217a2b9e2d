// Memory that ends right before an inaccessible page: a read or write one byte past the
// end of a region handed out by tail() faults at once instead of passing unnoticed.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vesk_test {

class guarded_buffer {
public:
    // Room for regions of up to capacity bytes.
    explicit guarded_buffer(std::size_t capacity) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        usable_ = (capacity + page - 1) / page * page;
        if (usable_ == 0) usable_ = page;
        size_ = usable_ + page;
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8_t*>(p);
        if (mprotect(base_ + usable_, page, PROT_NONE) != 0) throw std::runtime_error("mprotect");
    }
    guarded_buffer(const guarded_buffer&) = delete;
    guarded_buffer& operator=(const guarded_buffer&) = delete;
    ~guarded_buffer() { munmap(base_, size_); }

    // A region of len bytes whose last byte is the last accessible one.
    uint8_t* tail(std::size_t len) {
        if (len > usable_) throw std::length_error("guarded_buffer too small");
        return base_ + usable_ - len;
    }

    // The same, filled with a copy of src.
    uint8_t* tail_copy(const uint8_t* src, std::size_t len) {
        uint8_t* p = tail(len);
        if (len > 0) std::memcpy(p, src, len);
        return p;
    }

private:
    uint8_t* base_ = nullptr;
    std::size_t usable_ = 0;
    std::size_t size_ = 0;
};

}  // namespace vesk_test
