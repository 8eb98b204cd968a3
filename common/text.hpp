#pragma once
// UTF-8 and Unicode helpers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lf {

bool is_valid_utf8(std::string_view s);
// Replaces every invalid sequence with U+FFFD.
std::string to_valid_utf8(std::string_view s);

// Drops every byte that doesn't start a valid UTF-8 sequence (no U+FFFD put in its place).
std::string drop_invalid_utf8(std::string_view s);

// Trims Unicode white space (White_Space property) from both ends.
std::string trim(std::string_view s);
std::string trim_left(std::string_view s);
std::string trim_right(std::string_view s);
// Trims ASCII white space only.
std::string_view trim_ascii(std::string_view s);

// Full Unicode lower-casing (special casings included, "İ" becomes "i̇").
std::string to_lower(std::string_view s);
// ASCII-only lower-casing.
std::string ascii_lower(std::string_view s);

// Percent-encodes UTF-8 bytes: keeps A-Z a-z 0-9 - . _ ~, writes every other byte as %XX.
std::string percent_encode(std::string_view s);

// Decodes UTF-8 into code points (invalid bytes become U+FFFD) and back.
std::u32string utf8_to_u32(std::string_view s);
std::string u32_to_utf8(std::u32string_view s);
void append_utf8(std::string& out, char32_t cp);

std::vector<std::string> split(std::string_view s, char sep);
// The longest start of s that is at most max_bytes long and does not end inside a character.
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
std::string replace_all(std::string s, std::string_view from, std::string_view to);

}  // namespace lf
