// Every part of vesk.hpp in use, for the checks that compile it under each language
// standard with warnings as errors; compiled only, never run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#if __cplusplus >= 202002L
#include <span>
#endif

#include "vesk.hpp"

// Calls each hash overload, the hasher's copy, move and query members and the hex round trip, so
// compiling this body checks their signatures; it returns the parsed digest, or d where parsing
// fails.
vesk::digest use_every_part(const std::vector<std::uint8_t>& message) {
    const std::array<char, 3> chars = {'a', 'b', 'c'};
    const std::byte raw[2] = {std::byte{1}, std::byte{2}};
    vesk::digest d = vesk::hash(message.data(), message.size());
    d = vesk::hash(std::string_view("abc"));
    d = vesk::hash(std::string("abc"));
    d = vesk::hash("abc");
    d = vesk::hash(message);
    d = vesk::hash(chars);
    d = vesk::hash(raw);
#if __cplusplus >= 202002L
    d = vesk::hash(std::span<const std::byte>(raw));
    d = vesk::hash(u8"abc");
#endif
    // A bit count that is not a multiple of 8, for example 13 bits of a two-byte message.
    d = vesk::hash_bits(message.data(), 8 * message.size() - 3);
    // The updates below supply size + 6 of the size + 7 declared bytes, so remaining() stays 1 and
    // the finalize branch only has to compile.
    vesk::hasher h(message.size() + 7);
    h.update(message).update("abc").update(chars).update(message.data(), 0);
    vesk::hasher copy = h;
    vesk::hasher moved = std::move(copy);
    if (moved.remaining() == 0 && !moved.finalized() && moved.total() != 0) d = moved.finalize();
    const std::optional<vesk::digest> parsed = vesk::from_hex(vesk::to_hex(d));
    static_assert(vesk::digest_bits == 8 * vesk::digest_bytes);
    static_assert(vesk::block_bytes == (vesk::width == 64 ? 64 : 128));
    return parsed.value_or(d);
}
