#pragma once
// Note text helpers: names, dates, front matter and marker blocks.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.hpp"

namespace lf::canvas {

// A file-name-safe form of a title, at most `limit` characters; "untitled" when nothing is left.
// Leading dots go too (a dot name is hidden in the vault), and so do control characters.
std::string safe_name(std::string_view name, std::size_t limit = 90);

// The longest start of `name`, cut at a character boundary, that leaves room in one file name
// (max_name_bytes) for `suffix` and a temporary sibling's suffix; blanks and dots at the cut
// are dropped. Every name the sync makes passes through here: a 79-character Japanese title
// is 237 bytes.
std::string fit_name(std::string_view name, std::string_view suffix = "");
// The file name of a note named `name` (already safe): the fitted name and ".md".
std::string note_file(std::string_view name);
// safe_name with the note-name limit (120 characters), fitted to leave room for ".md".
std::string note_name(std::string_view title);
// A downloaded file's name: its stem fitted so that stem + `extra` + extension fits (an
// over-long extension is treated as part of the stem).
std::string fit_file_name(std::string_view file_name, std::string_view extra = "");

// An instant read from an ISO 8601 timestamp ("Z" or an offset, or none for local time;
// a date alone is local midnight).
std::optional<std::time_t> parse_iso(std::string_view iso);
// `%Y-%m-%d` of the instant in local time; "" for an empty or unreadable value.
std::string local_date(std::string_view iso);
std::string format_local(std::time_t t, const char* format);

// Front matter for an ordered list of fields: booleans as true/false, numbers as written,
// empty values as nothing, anything else as a JSON string. No newline after the last "---".
std::string fm(const std::vector<std::pair<std::string, json>>& fields);

// (front matter including its closing "---\n", body). No front matter: ("", text).
std::pair<std::string, std::string> split_front(std::string_view text);

// The front matter's `type` word, if any.
std::optional<std::string> note_type(std::string_view head);

// One front-matter value ("" when missing); a quoted value is decoded as a JSON string.
std::string fm_value(std::string_view head, std::string_view key);

enum class BlockPlace { before_related, after_h1 };

// Keeps one "<!-- name:start -->" ... "<!-- name:end -->" block in a note. Empty content
// removes the block. True when the file changed. A note that is not UTF-8 is left alone.
// The rewrite keeps the note's line endings and byte-order mark and never leaves it cut short.
bool set_block(const std::filesystem::path& path, std::string_view name, std::string_view content,
               BlockPlace where = BlockPlace::before_related);

// The pure text step of set_block: nullopt when the text stays as it is (or, for after_h1,
// when there is no heading).
std::optional<std::string> set_block_text(std::string_view text, std::string_view name, std::string_view content,
                                          BlockPlace where);

// The block (which ends with its own newlines) goes right before "## Key ideas", else at the end.
std::string insert_section(std::string_view text, std::string_view block);

// Note file contents split into what a rewrite must give back unchanged.
struct NoteText {
    bool bom = false;   // a leading U+FEFF
    bool crlf = false;  // any CR LF
    std::string text;   // without BOM, with LF line endings
};
// nullopt when the bytes are not valid UTF-8.
std::optional<NoteText> decode_note(std::string_view bytes);
std::string encode_note(const NoteText& original, std::string_view text);

// Replaces the note by a flushed temporary sibling; the note is never left cut short.
bool replace_note(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace lf::canvas
