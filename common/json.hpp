#pragma once
// JSON reading and writing shared by the launcher and the engine.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lf {

// Member order is kept everywhere: files are rewritten with their members in place.
using json = nlohmann::ordered_json;

// Drops any number of leading U+FEFF characters (UTF-8 EF BB BF).
std::string_view skip_boms(std::string_view text);

// How deeply arrays and objects may nest in anything we read. Deeper input is refused as one
// that cannot be understood: copying, writing or freeing such a value recurses once per level.
inline constexpr int max_json_depth = 128;

// Parses one JSON value (white space around it allowed). With refuse_duplicates, an object
// that names the same member twice makes the parse fail. Leading byte-order marks are skipped.
// Nesting deeper than max_json_depth fails the parse.
std::optional<json> parse_json(std::string_view text, bool refuse_duplicates = false);

// Like parse_json but gives a reason on failure. The reason names the place (line and column)
// and the kind of fault, never the text read: the file may hold a secret.
std::optional<json> parse_json(std::string_view text, bool refuse_duplicates, std::string* reason);

// The parser's message without what it last read ("...; last read: '...'") and without its
// "[json.exception...] " prefix, so it can be logged safely.
std::string json_error_text(const nlohmann::json::exception& e);

// The object stored in the file, or an empty object when the file is missing, unreadable,
// not valid UTF-8, not JSON, or not an object. Never fails.
json read_json_object(const std::filesystem::path& path);

// The member's text when it exists and is a string, else "". Never fails.
std::string string_member(const json& object, std::string_view key);

// Two-space indentation, one member or element per line, given line end, no final line end.
// Non-ASCII text is written as UTF-8.
std::string dump_pretty(const json& value, std::string_view newline = "\n");

// Compact form with every non-ASCII character escaped as \uXXXX.
std::string dump_ascii(const json& value);

}  // namespace lf
