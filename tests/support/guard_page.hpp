// Memory between two inaccessible pages: a region handed out by tail() ends at the last
// accessible byte, one handed out by head() starts at the first, so a read or write one
// byte past either end of the region faults at once instead of passing unnoticed.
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
        size_ = page + usable_ + page;
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        map_ = static_cast<uint8_t*>(p);
        base_ = map_ + page;
        if (mprotect(map_, page, PROT_NONE) != 0 || mprotect(base_ + usable_, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
    }
    guarded_buffer(const guarded_buffer&) = delete;
    guarded_buffer& operator=(const guarded_buffer&) = delete;
    ~guarded_buffer() { munmap(map_, size_); }

    // A region of len bytes whose last byte is the last accessible one; with len 0, the
    // first byte of the inaccessible page after it.
    uint8_t* tail(std::size_t len) {
        check(len);
        return base_ + usable_ - len;
    }

    // A region of len bytes whose first byte follows the inaccessible page before it.
    uint8_t* head(std::size_t len) {
        check(len);
        return base_;
    }

    // The same, filled with a copy of src.
    uint8_t* tail_copy(const uint8_t* src, std::size_t len) { return fill(tail(len), src, len); }
    uint8_t* head_copy(const uint8_t* src, std::size_t len) { return fill(head(len), src, len); }

private:
    void check(std::size_t len) const {
        if (len > usable_) throw std::length_error("guarded_buffer too small");
    }
    static uint8_t* fill(uint8_t* p, const uint8_t* src, std::size_t len) {
        if (len > 0) std::memcpy(p, src, len);
        return p;
    }

    uint8_t* map_ = nullptr;   // the whole mapping, guard pages included
    uint8_t* base_ = nullptr;  // the first accessible byte
    std::size_t usable_ = 0;
    std::size_t size_ = 0;
};

}  // namespace vesk_test
