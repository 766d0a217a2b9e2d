// A region of memory between sentinel bytes, for tests of functions that write at an
// address of the test's choosing: what lands outside the region shows, whether the
// function faults or not.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vesk_test {

// n bytes at a given offset from a 64-byte boundary, with sentinel bytes before and after.
class fenced_region {
public:
    static constexpr uint8_t sentinel = 0xC5;

    fenced_region(std::size_t n, std::size_t offset) : n_(n), offset_(offset) {
        if (offset + n > most) throw std::length_error("fenced_region: too long");
        std::memset(mem_, sentinel, sizeof mem_);
    }
    uint8_t* get() { return mem_ + before + offset_; }
    std::vector<uint8_t> contents() const {
        return {mem_ + before + offset_, mem_ + before + offset_ + n_};
    }

    // Every byte outside the region still holds the sentinel.
    testing::AssertionResult fences_intact() const {
        for (std::size_t i = 0; i < sizeof mem_; ++i) {
            const bool inside = i >= before + offset_ && i < before + offset_ + n_;
            if (!inside && mem_[i] != sentinel)
                return testing::AssertionFailure()
                       << "byte " << static_cast<long>(i) - static_cast<long>(before + offset_)
                       << " from the region's start was written";
        }
        return testing::AssertionSuccess();
    }

private:
    static constexpr std::size_t before = 64, most = 528 + 64, after = 64;
    alignas(64) uint8_t mem_[before + most + after];
    std::size_t n_, offset_;
};

}  // namespace vesk_test
