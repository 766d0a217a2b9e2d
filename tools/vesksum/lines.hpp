// The lines vesksum writes and reads back.
//
//   untagged   HEX  NAME          (HEX *NAME with --binary)
//   tagged     VESK-512 (NAME) = HEX, VESK-1024 (NAME) = HEX
//   check      NAME: OK, NAME: FAILED, NAME: FAILED open or read
//
// A name that holds a newline, a carriage return or a backslash would break a line
// apart or read back as another name: such a line starts with a backslash and those
// characters are written \n, \r and \\. With --zero lines end with NUL and names are
// written as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine.hpp"

namespace vesksum {

struct line_style {
    bool tag = false;
    bool binary = false;  // '*' before the name in untagged lines
    bool zero = false;    // NUL-terminated, names as they are
};

// "VESK-512" or "VESK-1024".
std::string tag_of(int digest_bits);
std::string to_hex(const uint8_t* bytes, std::size_t n);

// The line for one digest, its terminator included.
std::string digest_line(int digest_bits, const uint8_t* digest, std::string_view name,
                        const line_style& style);

// The name as a check report writes it, and whether the line must start with '\'.
struct written_name {
    bool escaped;
    std::string text;
};
written_name write_name(std::string_view name);

// One line of a digest list.
struct listed_digest {
    int digest_bits = 0;
    std::array<uint8_t, vesk_engine::max_digest_bytes> digest{};
    std::string name;
};

enum class line_kind { entry, ignored, malformed };

struct parsed_line {
    line_kind kind = line_kind::malformed;
    listed_digest entry;
};

// Reads one line (without its '\n') in either format. An untagged line's width follows
// from its number of hex digits; with only_bits set, lines of the other width are
// malformed. Empty lines and lines starting with '#' are ignored.
parsed_line parse_list_line(std::string_view line, int only_bits);

}  // namespace vesksum
