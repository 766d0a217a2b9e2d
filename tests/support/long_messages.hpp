// Messages of more than 65,536 blocks, for the tests that hand a whole message to one call
// of an absorber or a one-shot. A block count or loop end kept in 16 bits would wrap to
// the count modulo 65,536 and drop every block past it. Each count modulo 65,536 is small
// but not 0: a count cut to 0 could send a do-while loop running past the message instead
// of giving a wrong digest. One row ends a few bytes past a block edge, the other on it.
//
// A few megabytes each, hashed many times over by every library and kernel family: rows
// here cost seconds under emulation and sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk_test {

struct long_message {
    int width;           // 64 or 128
    std::size_t len;     // whole bytes
    unsigned last_bits;  // 1..7: the bits of one byte more, for the bit-length case, whose
                         // message is then len + 1 bytes long with data_bits 8 * len + last_bits
    uint64_t seed;       // of the message's bytes (random_bytes)
};

inline constexpr long_message LONG_MESSAGES[] = {
    {64, 65537 * 64 + 3, 5, 51},      // 4 MiB and a little more, an odd count of blocks
    {64, 65538 * 64, 3, 52},          // an even count, no partial block
    {128, 65537 * 128 + 3, 5, 43},    // 8 MiB and a little more
    {128, 65539 * 128, 7, 53},        // no partial block
};

}  // namespace vesk_test
