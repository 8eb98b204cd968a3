/*
 * Helpers for note files: turning titles into file names that fit the file-system byte limit,
 * reading ISO 8601 times, writing and reading front matter, and editing named blocks while keeping
 * a note's encoding. decode_note and encode_note work as a pair: decode records the leading
 * byte-order mark and CRLF line ends and hands out LF text, and encode puts both back. set_block
 * reads a note that way, changes one block with set_block_text and writes it through replace_note
 * in its original form. Notes that are not valid UTF-8 are not decoded, so set_block leaves them
 * as they are.
 */
#include "notes.hpp"

#include <unicode/uchar.h>

#include <cstring>

#include "files.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace {

// Unicode whitespace, plus the four controls 0x1C to 0x1F, which are also treated as spaces.
bool is_space_cp(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) || (c >= 0x1C && c <= 0x1F); }

// Digits at s[i..i+n), or -1.
int digits(std::string_view s, std::size_t i, std::size_t n) {
    if (i + n > s.size()) return -1;
    int v = 0;
    for (std::size_t k = 0; k < n; ++k) {
        char c = s[i + k];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

std::string safe_name(std::string_view name, std::size_t limit) {
    static constexpr std::string_view kDropped = "\\/:*?\"<>|#^[]";
    std::u32string cps = utf8_to_u32(name);
    std::u32string kept;
    kept.reserve(cps.size());
    bool in_space = false;
    for (char32_t c : cps) {
        if (c < 0x80 && kDropped.find(static_cast<char>(c)) != std::string_view::npos) continue;
        const bool space = is_space_cp(c);
        if (!space && (c < 0x20 || c == 0x7F)) continue;  // NUL and other controls
        if (space) {
            if (!in_space) kept.push_back(U' ');
            in_space = true;
            continue;
        }
        kept.push_back(c);
        in_space = false;
    }
    std::string s = trim(u32_to_utf8(kept));
    while (!s.empty() && s.back() == '.') s.pop_back();
    std::size_t dots = s.find_first_not_of(". ");
    s = dots == std::string::npos ? std::string() : s.substr(dots);
    std::u32string cut = utf8_to_u32(s);
    // The limit counts code points, not bytes, so a cut never splits a character; the result is
    // trimmed again in case it ends on a space.
    if (cut.size() > limit) cut.resize(limit);
    s = trim(u32_to_utf8(cut));
    return s.empty() ? "untitled" : s;
}

std::string fit_name(std::string_view name, std::string_view suffix) {
    // Byte budget shared by name and suffix: max_name_bytes less max_temp_suffix_bytes; names that
    // already fit are returned unchanged.
    const std::size_t room = max_name_bytes - max_temp_suffix_bytes;
    if (name.size() + suffix.size() <= room) return std::string(name);
    std::size_t keep = suffix.size() < room ? room - suffix.size() : 0;
    if (keep > name.size()) keep = name.size();
    // Back up to the start of a character.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    std::string out(name.substr(0, keep));
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    return out.empty() ? "untitled" : out;
}

std::string note_file(std::string_view name) { return fit_name(name, ".md") + ".md"; }

std::string note_name(std::string_view title) { return fit_name(safe_name(title, 120), ".md"); }

std::string fit_file_name(std::string_view file_name, std::string_view extra) {
    const std::filesystem::path p = path_from_utf8(std::string(file_name));
    std::string stem = path_text(p.stem()), ext = path_text(p.extension());
    // An extension over 32 bytes is treated as part of the stem, so it may be cut rather than kept
    // whole.
    if (ext.size() > 32) {
        stem += ext;
        ext.clear();
    }
    // extra is counted against the budget but is not added to the result; only the extension is
    // appended after the cut stem.
    std::string suffix = std::string(extra) + ext;
    return fit_name(stem, suffix) + ext;
}

std::optional<std::time_t> parse_iso(std::string_view iso) {
    std::string_view s = trim_ascii(iso);
    // Needs "YYYY-MM-DD" at the start; digits gives -1 for a short string, which fails the checks
    // before s[4] and s[7] are read.
    int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || s[4] != '-' || s[7] != '-') return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    std::size_t i = 10;
    // A time may follow after "T", "t" or a space; seconds and a fraction are optional, and
    // fraction digits are skipped.
    if (i < s.size() && (s[i] == 'T' || s[i] == 't' || s[i] == ' ')) {
        int hour = digits(s, i + 1, 2), minute = digits(s, i + 4, 2);
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || s[i + 3] != ':') return std::nullopt;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        i += 6;
        if (i < s.size() && s[i] == ':') {
            int sec = digits(s, i + 1, 2);
            if (sec < 0 || sec > 60) return std::nullopt;
            tm.tm_sec = sec;
            i += 3;
            if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
                ++i;
                while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
            }
        }
    }
    // With no zone the time is read as local, with mktime choosing daylight time through tm_isdst
    // = -1.
    if (i == s.size()) {
        tm.tm_isdst = -1;
        std::time_t t = std::mktime(&tm);
        if (t == static_cast<std::time_t>(-1)) return std::nullopt;
        return t;
    }
    long offset = 0;
    if (s[i] == 'Z' || s[i] == 'z') {
        if (i + 1 != s.size()) return std::nullopt;
    } else if (s[i] == '+' || s[i] == '-') {
        int oh = digits(s, i + 1, 2);
        std::size_t j = i + 3;
        if (j < s.size() && s[j] == ':') ++j;
        // The offset may be "+05", "+0530" or "+05:30"; "+05" gives minutes 0.
        int om = j == s.size() ? 0 : digits(s, j, 2);
        if (oh < 0 || om < 0 || (j != s.size() && j + 2 != s.size())) return std::nullopt;
        offset = (oh * 3600L + om * 60L) * (s[i] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // timegm reads the fields as UTC and the offset is then taken off, so "T10:00+02:00" gives
    // 08:00 UTC.
    return ::timegm(&tm) - offset;
}

std::string format_local(std::time_t t, const char* format) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string local_date(std::string_view iso) {
    auto t = parse_iso(iso);
    return t ? format_local(*t, "%Y-%m-%d") : std::string();
}

std::string fm(const std::vector<std::pair<std::string, json>>& fields) {
    std::string out = "---";
    for (auto& [key, value] : fields) {
        out += "\n" + key + ": ";
        // Booleans and numbers are written bare, strings and other values as JSON, and null, empty
        // or empty-string values leave the key with nothing after it.
        if (value.is_boolean()) out += value.get<bool>() ? "true" : "false";
        else if (value.is_number()) out += value.dump();
        else if (value.is_null() || value.empty() ||
                 (value.is_string() && value.get_ref<const std::string&>().empty())) {
        } else if (value.is_string()) out += value.dump(-1, ' ', false, json::error_handler_t::replace);
        else out += value.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    return out + "\n---";
}

std::pair<std::string, std::string> split_front(std::string_view text) {
    if (text.substr(0, 4) == "---\n") {
        // Front matter must start at the very first byte with "---\n" and close with a line "---"
        // followed by a newline; otherwise the head is empty and all text is body.
        std::size_t close = text.find("\n---\n", 3);
        if (close != std::string_view::npos)
            return {std::string(text.substr(0, close + 5)), std::string(text.substr(close + 5))};
    }
    return {"", std::string(text)};
}

std::optional<std::string> note_type(std::string_view head) {
    // Takes the type from any line starting "type:", quoted or not, keeping word characters and
    // "-".
    static const Regex re(R"(^type:[ ]*"?([\w-]+))", Regex::multiline);
    auto m = re.search(head);
    if (!m) return std::nullopt;
    return std::string(m->str(1));
}

std::string fm_value(std::string_view head, std::string_view key) {
    std::size_t pos = 0;
    while (pos <= head.size()) {
        std::size_t nl = head.find('\n', pos);
        std::string_view line = head.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // Keys match only at the start of a line and exactly: key "type" does not match a "types:"
        // line.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
            std::string value = trim(line.substr(key.size() + 1));
            if (!value.empty() && value[0] == '"') {
                // A quoted value is parsed as a JSON string, undoing escapes; if that fails, the
                // surrounding quotes are stripped instead.
                auto parsed = parse_json(value);
                if (parsed && parsed->is_string()) return parsed->get<std::string>();
                std::size_t a = value.find_first_not_of('"'), b = value.find_last_not_of('"');
                return a == std::string::npos ? std::string() : value.substr(a, b - a + 1);
            }
            return value;
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return "";
}

std::optional<NoteText> decode_note(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    NoteText n;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        n.bom = true;
        bytes.remove_prefix(3);
    }
    n.crlf = bytes.find("\r\n") != std::string_view::npos;
    n.text = n.crlf ? replace_all(std::string(bytes), "\r\n", "\n") : std::string(bytes);
    return n;
}

std::string encode_note(const NoteText& original, std::string_view text) {
    std::string out = original.bom ? "\xEF\xBB\xBF" : "";
    out += original.crlf ? replace_all(std::string(text), "\n", "\r\n") : std::string(text);
    return out;
}

bool replace_note(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    Status st = durable_replace(path, bytes);
    if (!st && error) *error = st.error();
    return st.ok();
}

std::optional<std::string> set_block_text(std::string_view text, std::string_view name, std::string_view content,
                                          BlockPlace where) {
    const std::string start = "<!-- " + std::string(name) + ":start -->";
    const std::string end = "<!-- " + std::string(name) + ":end -->";
    std::string t(text);
    std::size_t s = t.find(start);
    std::size_t e = s == std::string::npos ? s : t.find(end, s + start.size());
    if (s != std::string::npos && e != std::string::npos) {
        e += end.size();
        if (!content.empty()) {
            t.replace(s, e - s, start + "\n" + std::string(content) + "\n" + end);
        } else {
            while (s > 0 && t[s - 1] == '\n') --s;
            while (e < t.size() && t[e] == '\n') ++e;
            t.replace(s, e - s, "\n\n");
        }
    } else {
        if (content.empty()) return std::nullopt;
        std::string block = start + "\n" + std::string(content) + "\n" + end + "\n";
        if (where == BlockPlace::after_h1) {
            static const Regex h1("^# ", Regex::multiline);
            auto m = h1.search(t);
            // after_h1 needs a "# " heading; without one the note is left unchanged.
            if (!m) return std::nullopt;
            std::size_t eol = t.find('\n', m->begin());
            if (eol == std::string::npos) {
                t += "\n\n" + block;
            } else {
                t.insert(eol + 1, "\n" + block);
            }
        } else {
            // Otherwise the block goes before "## Related ideas", else before "## My notes", else
            // at the end, so those sections stay below it.
            std::size_t at = t.find("\n## Related ideas");
            if (at == std::string::npos) at = t.find("\n## My notes");
            if (at != std::string::npos) {
                t.insert(at, "\n" + block);
            } else {
                t = trim_right(t) + "\n\n" + block;
            }
        }
    }
    // nullopt also when the result equals the input, so callers write only on a real change.
    if (t == text) return std::nullopt;
    return t;
}

bool set_block(const std::filesystem::path& path, std::string_view name, std::string_view content, BlockPlace where) {
    auto bytes = read_file(path);
    if (!bytes) return false;
    auto note = decode_note(*bytes);
    if (!note) return false;  // not UTF-8: never rewritten
    auto changed = set_block_text(note->text, name, content, where);
    if (!changed) return false;
    return replace_note(path, encode_note(*note, *changed));
}

std::string insert_section(std::string_view text, std::string_view block) {
    std::size_t at = text.find("\n## Key ideas");
    if (at != std::string_view::npos)
        return std::string(text.substr(0, at + 1)) + std::string(block) + std::string(text.substr(at + 1));
    return trim_right(text) + "\n\n" + std::string(block);
}

}  // namespace lf::canvas
