/*
 * Formats and parses the lines of digest lists. digest_line builds an untagged or tagged line,
 * escaping a name that holds a newline, carriage return or backslash and marking the line with a
 * leading backslash, except in zero style; write_name escapes the same way for check reports.
 * parse_list_line undoes this: it drops a trailing carriage return, ignores blank and '#' lines,
 * skips indentation and the backslash mark, then takes the tagged parser for lines starting
 * "VESK-" and the untagged one otherwise. Both parsers use take_digest and take_name, so width
 * rules and unescaping match across formats.
 */
#include "lines.hpp"

namespace vesksum {
namespace {

// Output is lowercase; hex_value reads either case.
constexpr std::string_view hex_digits = "0123456789abcdef";

// Only these three characters cause escaping; other control characters are written as they are.
bool needs_escape(std::string_view name) {
    return name.find_first_of("\n\r\\") != std::string_view::npos;
}

std::string escape(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 8);
    for (const char c : name) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

// The name of an escaped line back; nullopt for a backslash before anything else.
std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A trailing backslash, or one before anything but n, r or a backslash (as in "\t"), makes
        // the name invalid.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default: return std::nullopt;
        }
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::size_t hex_run(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && hex_value(s[n]) >= 0) ++n;
    return n;
}

// Width follows from the digit count; any other count gives 0, which take_digest rejects.
int bits_of_hex_length(std::size_t digits) {
    if (digits == 2 * VESK_W64_DIGEST_BYTES) return VESK_W64_DIGEST_BITS;
    if (digits == 2 * VESK_W128_DIGEST_BYTES) return VESK_W128_DIGEST_BITS;
    return 0;
}

// The digest and its width into entry; false when hex is no digest of an allowed width.
bool take_digest(std::string_view hex, int bits, int only_bits, listed_digest& entry) {
    // The hex must be all digits and exactly bits/4 long, 128 digits for a 512-bit digest; for
    // tagged lines the width comes from the tag, so this catches a digest of the wrong length.
    if (bits == 0 || (only_bits != 0 && bits != only_bits) || hex_run(hex) != hex.size() ||
        hex.size() != static_cast<std::size_t>(bits / 4))
        return false;
    entry.digest_bits = bits;
    // High digit first: "a7" gives 10 * 16 + 7 = 167.
    for (std::size_t i = 0; i < hex.size() / 2; ++i)
        entry.digest[i] = static_cast<uint8_t>(hex_value(hex[2 * i]) * 16 + hex_value(hex[2 * i + 1]));
    return true;
}

// The name as it stands in the line, unescaped where the line is.
bool take_name(std::string_view text, bool escaped, listed_digest& entry) {
    if (text.empty()) return false;
    if (!escaped) {
        entry.name = std::string(text);
        return true;
    }
    auto name = unescape(text);
    if (!name) return false;
    entry.name = std::move(*name);
    return true;
}

// VESK-512 (NAME) = HEX: the name runs to the last ") = ", which no digest holds, so a
// name may hold that sequence itself.
bool parse_tagged(std::string_view s, bool escaped, int only_bits, listed_digest& entry) {
    for (const int bits : {VESK_W64_DIGEST_BITS, VESK_W128_DIGEST_BITS}) {
        const std::string open = tag_of(bits) + " (";
        if (s.substr(0, open.size()) != open) continue;
        const std::string_view rest = s.substr(open.size());
        // Only hex follows the separator, so its last occurrence is the one: "VESK-512 (a) = b) =
        // HEX" gives the name "a) = b".
        const std::size_t close = rest.rfind(") = ");
        // A matching tag without a separator is malformed; the other tag is not tried.
        if (close == std::string_view::npos) return false;
        return take_digest(rest.substr(close + 4), bits, only_bits, entry) &&
               take_name(rest.substr(0, close), escaped, entry);
    }
    return false;
}

// HEX, a space, then ' ' or '*', then the name.
bool parse_untagged(std::string_view s, bool escaped, int only_bits, listed_digest& entry) {
    const std::size_t digits = hex_run(s);
    if (!take_digest(s.substr(0, digits), bits_of_hex_length(digits), only_bits, entry))
        return false;
    std::string_view rest = s.substr(digits);
    // A tab is accepted as the separator as well as a space.
    if (rest.empty() || (rest[0] != ' ' && rest[0] != '\t')) return false;
    rest.remove_prefix(1);
    // "HEX  name", "HEX *name" and "HEX name" all yield "name"; a name that itself starts with a
    // space or '*' keeps it only after two separator characters.
    if (!rest.empty() && (rest[0] == ' ' || rest[0] == '*')) rest.remove_prefix(1);
    return take_name(rest, escaped, entry);
}

}  // namespace

std::string tag_of(int digest_bits) { return "VESK-" + std::to_string(digest_bits); }

std::string to_hex(const uint8_t* bytes, std::size_t n) {
    std::string out(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = hex_digits[bytes[i] >> 4];
        out[2 * i + 1] = hex_digits[bytes[i] & 15];
    }
    return out;
}

std::string digest_line(int digest_bits, const uint8_t* digest, std::string_view name,
                        const line_style& style) {
    // With NUL terminators a name cannot break a line, so it is never escaped.
    const bool escaped = !style.zero && needs_escape(name);
    const std::string shown = escaped ? escape(name) : std::string(name);
    const std::string hex = to_hex(digest, static_cast<std::size_t>(digest_bits / 8));
    // The escape mark comes first in tagged lines too.
    std::string line = escaped ? "\\" : "";
    if (style.tag)
        line += tag_of(digest_bits) + " (" + shown + ") = " + hex;
    else
        line += hex + (style.binary ? " *" : "  ") + shown;
    line += style.zero ? '\0' : '\n';
    return line;
}

// Takes no style, so check reports escape names even where digest lines would use zero style.
written_name write_name(std::string_view name) {
    if (!needs_escape(name)) return {false, std::string(name)};
    return {true, escape(name)};
}

parsed_line parse_list_line(std::string_view line, int only_bits) {
    parsed_line out;
    // Removed before the empty test, so a line holding only "\r" is ignored.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a list written on Windows
    // Tested before indentation is skipped, so an indented '#' line is parsed, and a line of only
    // blanks ends up malformed.
    if (line.empty() || line[0] == '#') {
        out.kind = line_kind::ignored;
        return out;
    }
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
    const bool escaped = !line.empty() && line[0] == '\\';
    if (escaped) line.remove_prefix(1);
    // An untagged line starts with hex digits, never 'V', so the prefix picks the format.
    const bool ok = line.substr(0, 5) == "VESK-"
                        ? parse_tagged(line, escaped, only_bits, out.entry)
                        : parse_untagged(line, escaped, only_bits, out.entry);
    out.kind = ok ? line_kind::entry : line_kind::malformed;
    return out;
}

}  // namespace vesksum
