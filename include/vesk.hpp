// vesk.hpp: the C++ interface to the vesk library a program links. Header only; C++17 or
// later.
//
//   vesk::hash(bytes)              the digest of a whole message, from the linked
//                                  library's fastest one-shot: vesk_hash_i2 in vesk_w64 and
//                                  vesk_w128, hash in the AVX2 libraries, vesk_hash in the
//                                  portable ones
//   vesk::hash_bits(data, bits)    the digest of a message given in bits, through Morvane
//   vesk::hasher h(total_bytes)    a message that comes in pieces, its length known up
//                                  front: h.update(piece) ..., then h.finalize()
//   vesk::to_hex, vesk::from_hex   a digest as hexadecimal text and back
//
// vesk::digest is a std::array of the width's VESK_DIGEST_BYTES bytes; vesk::digest_bits
// and vesk::block_bytes are the width's digest size in bits and block size in bytes.
//
// The width and the kind of library come with the library's CMake target or pkg-config
// file (VESK_LIBRARY_WIDTH, VESK_LIBRARY_KIND). A program built without them defines
// VESK_WIDTH as 64 or 128 and, for an AVX2 library or to reach vesk_hash_i2 in a
// multi-path one, VESK_LIBRARY_KIND as one of the VESK_KIND_ constants of vesk_types.h;
// without a kind the header calls vesk_hash and the vesk_hash_ streaming functions, which
// the portable and the multi-path libraries export.
//
// Messages. Every function that takes a message takes a pointer and a length in bytes, a
// std::string_view, or any contiguous range of byte-sized elements: std::string,
// std::vector<std::uint8_t>, std::array<char, N>, std::span<const std::byte>, a C array.
// An array of char (or char8_t) is taken as text, as std::string_view takes it: up to its
// first NUL, so that hash("abc") is the digest of three bytes, and never past its end.
// Null data with a non-zero length throws std::invalid_argument.
//
// Streaming. The hash mixes the message's length into its initial state, so the C
// streaming interface takes that length before the first byte, and a context that absorbs
// more or fewer bytes than it was told gives the digest of no message at all. A hasher is
// told the length when it is made and counts: an update that would pass the length throws
// std::length_error, a finalize before the last byte or a second finalize throws
// std::logic_error, and in each case the hasher stays as it was. It holds its context
// itself, aligned as the width's record must be (16 bytes for W128, also inside a
// std::vector or from new); a copy carries on independently of the original.
#ifndef VESK_HPP
#define VESK_HPP

#if __cplusplus < 201703L
#error "vesk.hpp needs C++17 or later"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "vesk_morvane.h"
#include "vesk_types.h"

#if !defined(VESK_WIDTH)
#error "link a vesk library target or pkg-config file, or define VESK_WIDTH as 64 or 128 before including vesk.hpp"
#endif

#if !defined(VESK_LIBRARY_KIND)
#define VESK_HPP_KIND VESK_KIND_PORTABLE
#elif VESK_LIBRARY_KIND == VESK_KIND_PORTABLE || VESK_LIBRARY_KIND == VESK_KIND_AVX2 || \
    VESK_LIBRARY_KIND == VESK_KIND_MULTI_PATH
#define VESK_HPP_KIND VESK_LIBRARY_KIND
#else
#error "VESK_LIBRARY_KIND must be VESK_KIND_PORTABLE, VESK_KIND_AVX2 or VESK_KIND_MULTI_PATH"
#endif

#if VESK_HPP_KIND == VESK_KIND_AVX2
#include "vesk_avx2.h"
#else
#include "vesk_stream.h"
#endif
#if VESK_HPP_KIND == VESK_KIND_MULTI_PATH
#include "vesk_i2.h"
#endif

namespace vesk {

inline constexpr int width = VESK_WIDTH;
inline constexpr std::size_t digest_bytes = VESK_DIGEST_BYTES;
inline constexpr std::size_t digest_bits = VESK_DIGEST_BITS;
inline constexpr std::size_t block_bytes = VESK_BLOCK_BYTES;

using digest = std::array<std::uint8_t, digest_bytes>;

namespace detail {

// The linked library's functions, under the names its kind exports them by.
inline void c_hash(const void* data, std::size_t len, std::uint8_t* out) noexcept {
#if VESK_HPP_KIND == VESK_KIND_MULTI_PATH
    ::vesk_hash_i2(data, len, out);
#elif VESK_HPP_KIND == VESK_KIND_AVX2
    ::hash(data, len, out);
#else
    ::vesk_hash(data, len, out);
#endif
}

#if VESK_HPP_KIND == VESK_KIND_AVX2
inline void c_init(vesk_hash_ctx* ctx, std::uint64_t length_word) noexcept {
    ::hash_init(ctx, length_word);
}
inline void c_absorb(vesk_hash_ctx* ctx, const void* data, std::size_t len) noexcept {
    ::hash_absorb(ctx, data, len);
}
inline void c_final(vesk_hash_ctx* ctx, std::uint8_t* out) noexcept { ::hash_final(ctx, out); }
#else
inline void c_init(vesk_hash_ctx* ctx, std::uint64_t length_word) noexcept {
    ::vesk_hash_init(ctx, length_word);
}
inline void c_absorb(vesk_hash_ctx* ctx, const void* data, std::size_t len) noexcept {
    ::vesk_hash_absorb(ctx, data, len);
}
inline void c_final(vesk_hash_ctx* ctx, std::uint8_t* out) noexcept {
    ::vesk_hash_final(ctx, out);
}
#endif

template <class T>
inline constexpr bool is_byte = std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                                std::is_same_v<T, unsigned char> ||
#if defined(__cpp_char8_t)
                                std::is_same_v<T, char8_t> ||
#endif
                                std::is_same_v<T, std::byte>;

template <class T>
inline constexpr bool is_char = std::is_same_v<T, char>
#if defined(__cpp_char8_t)
                                || std::is_same_v<T, char8_t>
#endif
    ;

template <class R>
using element_of = std::remove_cv_t<
    std::remove_pointer_t<decltype(std::data(std::declval<const R&>()))>>;

// Whether R is a contiguous range of byte-sized elements.
template <class R, class = void>
struct is_byte_range : std::false_type {};
template <class R>
struct is_byte_range<R, std::void_t<element_of<R>, decltype(std::size(std::declval<const R&>()))>>
    : std::bool_constant<is_byte<element_of<R>>> {};

template <class R>
using if_byte_range = std::enable_if_t<is_byte_range<R>::value, int>;

struct byte_view {
    const void* data;
    std::size_t size;
};

// The bytes of a range; an array of char is text and ends at its first NUL.
template <class R>
byte_view bytes_of(const R& bytes) noexcept {
    if constexpr (std::is_array_v<R> && is_char<element_of<R>>) {
        std::size_t n = 0;
        while (n < std::extent_v<R> && bytes[n] != 0) ++n;
        return {bytes, n};
    } else {
        return {std::data(bytes), static_cast<std::size_t>(std::size(bytes))};
    }
}

inline void require_data(const char* where, const void* data, std::uint64_t len,
                         const char* unit) {
    if (data == nullptr && len != 0) {
        throw std::invalid_argument(std::string(where) + ": null data with a length of " +
                                    std::to_string(len) + " " + unit);
    }
}

constexpr int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace detail

// The digest of len bytes at data.
inline digest hash(const void* data, std::size_t len) {
    detail::require_data("vesk::hash", data, len, "bytes");
    digest out{};
    detail::c_hash(data, len, out.data());
    return out;
}

inline digest hash(std::string_view text) { return hash(text.data(), text.size()); }

template <class Bytes, detail::if_byte_range<Bytes> = 0>
digest hash(const Bytes& bytes) {
    const detail::byte_view view = detail::bytes_of(bytes);
    return hash(view.data, view.size);
}

// The digest of a message of bits bits: bits / 8 whole bytes at data and, when bits is not
// a multiple of 8, the top bits % 8 bits of the byte after them.
inline digest hash_bits(const void* data, std::uint64_t bits) {
    detail::require_data("vesk::hash_bits", data, bits, "bits");
    digest out{};
    const int status = ::Morvane(static_cast<int>(digest_bits), data, bits, out.data());
    if (status != VESK_OK) {
        // Only a library of the other width refuses these arguments.
        throw std::runtime_error("vesk::hash_bits: Morvane refused a " +
                                 std::to_string(digest_bits) + "-bit digest (status " +
                                 std::to_string(status) + "): the linked library is not a W" +
                                 std::to_string(width) + " one");
    }
    return out;
}

// Hashes a message of a length fixed when the hasher is made, given in any number of
// pieces.
class hasher {
public:
    explicit hasher(std::uint64_t total_bytes) noexcept : total_(total_bytes) {
        // The length word of the whole-byte one-shots: eight times the byte count.
        detail::c_init(&ctx_, 8 * total_bytes);
    }

    // Appends len bytes. Throws std::length_error if they would pass the declared length,
    // std::logic_error after finalize, std::invalid_argument for null data with a non-zero
    // length; a throwing update absorbs nothing.
    hasher& update(const void* data, std::size_t len) {
        if (finalized_) {
            throw std::logic_error("vesk::hasher::update: the digest was already taken");
        }
        detail::require_data("vesk::hasher::update", data, len, "bytes");
        if (len > remaining()) {
            throw std::length_error("vesk::hasher::update: " + std::to_string(len) +
                                    " bytes would pass the declared length of " +
                                    std::to_string(total_) + " bytes, of which " +
                                    std::to_string(absorbed_) + " have come");
        }
        detail::c_absorb(&ctx_, data, len);
        absorbed_ += len;
        return *this;
    }

    hasher& update(std::string_view text) { return update(text.data(), text.size()); }

    template <class Bytes, detail::if_byte_range<Bytes> = 0>
    hasher& update(const Bytes& bytes) {
        const detail::byte_view view = detail::bytes_of(bytes);
        return update(view.data, view.size);
    }

    // The digest, once every declared byte has come; throws std::logic_error before that
    // (naming both counts) and on a second call.
    digest finalize() {
        if (finalized_) {
            throw std::logic_error("vesk::hasher::finalize: the digest was already taken");
        }
        if (absorbed_ != total_) {
            throw std::logic_error("vesk::hasher::finalize: " + std::to_string(absorbed_) +
                                   " of the " + std::to_string(total_) +
                                   " declared bytes have come");
        }
        digest out{};
        detail::c_final(&ctx_, out.data());
        finalized_ = true;
        return out;
    }

    // Bytes still expected.
    std::uint64_t remaining() const noexcept { return total_ - absorbed_; }
    // The declared length.
    std::uint64_t total() const noexcept { return total_; }
    bool finalized() const noexcept { return finalized_; }

private:
    vesk_hash_ctx ctx_{};
    std::uint64_t total_;
    std::uint64_t absorbed_ = 0;
    bool finalized_ = false;
};

static_assert(alignof(hasher) >= alignof(vesk_hash_ctx));

// Lower-case hexadecimal, two digits a byte.
inline std::string to_hex(const digest& d) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text(2 * d.size(), '0');
    for (std::size_t i = 0; i < d.size(); ++i) {
        text[2 * i] = digits[d[i] >> 4];
        text[2 * i + 1] = digits[d[i] & 15];
    }
    return text;
}

// The digest that text spells in hexadecimal, in either case; std::nullopt unless text is
// exactly 2 * digest_bytes hexadecimal digits.
inline std::optional<digest> from_hex(std::string_view text) {
    if (text.size() != 2 * digest_bytes) return std::nullopt;
    digest out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = detail::hex_value(text[2 * i]);
        const int low = detail::hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return out;
}

}  // namespace vesk

#undef VESK_HPP_KIND

#endif
