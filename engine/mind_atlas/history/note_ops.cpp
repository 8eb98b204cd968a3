// Note operations of the viewer's note windows: read, read for editing, save, restore.
#include "note_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "files.hpp"
#include "history_store.hpp"
#include "text.hpp"

namespace lf::atlas {

namespace {

constexpr std::size_t kReadChars = 1000000;
constexpr std::size_t kSaveChars = 2000000;

bool inside(const fs::path& vault, const fs::path& file) {
    auto rel = file.lexically_relative(vault);
    return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute() && rel != ".";
}

fs::path resolved_vault(const Brain& brain) {
    std::error_code ec;
    fs::path v = fs::weakly_canonical(brain.vault, ec);
    return ec ? brain.vault : v;
}

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

int64_t mtime_ns(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
}

// The file's bytes and the modification time they were read at; false when it isn't a
// regular file or can't be read.
bool read_with_time(const fs::path& path, std::string& bytes, int64_t& mt) {
    struct stat st {};
    int fd = open_regular_file(path, st);
    if (fd < 0) return false;
    mt = mtime_ns(st);  // taken before reading: a change during the read shows as a conflict
    bytes.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// The first bytes of a UTF-8 text, cut at a character boundary.
std::string cut_bytes(const std::string& s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t k = max;
    while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    return s.substr(0, k);
}

std::string last_segment(std::string_view p) {
    std::size_t slash = p.find_last_of('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Whether a live note already goes by this path: one differing only in case, or one whose file
// name holds bytes that aren't UTF-8 and reads as this, is another file with the same name.
bool names_a_note(const Brain& brain, const std::string& p) {
    std::lock_guard<std::recursive_mutex> g(brain.lock);
    auto it = brain.index.find(lower_key(p));
    return it != brain.index.end() && brain.is_live(it->second);
}

}  // namespace

std::optional<NoteFile> note_file(const Brain& brain, std::string_view p) {
    std::string rel;
    {
        std::lock_guard<std::recursive_mutex> g(brain.lock);
        auto it = brain.index.find(lower_key(trim(p)));
        if (it == brain.index.end() || !brain.is_live(it->second)) return std::nullopt;
        rel = brain.relof[it->second];
    }
    std::error_code ec;
    fs::path file = fs::weakly_canonical(brain.vault / path_from_utf8(rel), ec);
    if (ec || !inside(resolved_vault(brain), file)) return std::nullopt;
    std::string name = file.filename().string();
    if (name.size() < 3 || ascii_lower(name.substr(name.size() - 3)) != ".md") return std::nullopt;
    return NoteFile{rel, file};
}

std::optional<std::string> note_text(const Brain& brain, std::string_view p) {
    auto f = note_file(brain, p);
    if (!f) return std::nullopt;
    std::string bytes;
    if (!read_regular_file(f->file, bytes)) return std::nullopt;
    return cut_chars(is_valid_utf8(bytes) ? bytes : read_text(f->file), kReadChars);
}

bool protected_note(std::string_view p) {
    std::string name = last_segment(p);
    if (name.size() >= 3 && ascii_lower(name.substr(name.size() - 3)) == ".md") name.resize(name.size() - 3);
    name = lower_key(name);
    return name == "canvas tasks" || ends_with(name, "calendar");
}

std::optional<json> note_raw(const Brain& brain, std::string_view p) {
    auto f = note_file(brain, p);
    if (!f) return std::nullopt;
    std::string bytes;
    int64_t mt = 0;
    if (!read_with_time(f->file, bytes, mt)) return std::nullopt;
    return json{{"text", norm_text(to_valid_utf8(bytes))},
                {"mt", std::to_string(mt)},
                {"ro", protected_note(f->rel) ? "synced" : ""}};
}

SaveAnswer save_note(Brain& brain, History* history, std::string_view p, std::string_view text, const std::string& base,
                     const std::string& by) {
    auto f = note_file(brain, p);
    if (!f) throw NoteRefused(404, "no such note");
    if (protected_note(f->rel)) throw NoteRefused(403, "synced");
    std::string norm = norm_text(text);
    if (count_chars(norm) > kSaveChars) throw NoteRefused(400, "too long");

    // Held while the file is replaced, so a poll sees the old or the new file, never both.
    std::lock_guard<std::recursive_mutex> g(brain.lock);
    std::string bytes;
    int64_t mt = 0;
    if (!read_with_time(f->file, bytes, mt)) throw NoteRefused(404, "no such note");
    std::string current = norm_text(to_valid_utf8(bytes));
    if (!base.empty() && base != std::to_string(mt) && current != norm)
        return SaveAnswer{409, json{{"conflict", true}, {"text", current}, {"mt", std::to_string(mt)}}};

    // Kept unless it is too large for the store (or couldn't be written): the answer says so.
    bool kept = false;
    if (history) {
        history->put(f->rel, current, "", false);
        kept = history->holds(f->rel, current);
    }
    // The file's own conventions: CR LF line ends and a byte-order mark stay as they were.
    std::string out;
    bool bom = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    bool crlf = bytes.find("\r\n") != std::string::npos;
    out.reserve(norm.size() + (crlf ? norm.size() / 16 : 0) + 3);
    if (bom) out += "\xEF\xBB\xBF";
    for (char c : norm) {
        if (c == '\n' && crlf) out.push_back('\r');
        out.push_back(c);
    }
    // A flushed sibling renamed over the note: a crash or a full disk never leaves it cut short.
    if (Status st = durable_replace(f->file, out, true); !st) throw NoteRefused(400, st.error());
    struct stat st {};
    int64_t new_mt = ::stat(f->file.c_str(), &st) == 0 ? mtime_ns(st) : 0;
    // The note is safe now: its new copy is compressed and indexed on the store's thread, so the
    // answer doesn't wait for it. Any later record of this note waits for that copy first.
    if (history) history->put_after(f->rel, std::move(norm), by);
    return SaveAnswer{200, json{{"mt", std::to_string(new_mt)}, {"kept", kept}}};
}

SaveAnswer restore(Brain& brain, History* history, std::string_view p, std::string_view h, const std::string& mode,
                   const std::string& base) {
    if (!history) throw NoteRefused(404, "no history");
    if (!valid_hash(h)) throw NoteRefused(404, "no such version");
    auto text = history->text(h);
    if (!text) throw NoteRefused(404, "no such version");
    if (mode == "replace") return save_note(brain, history, p, *text, base, "restored");

    std::string path = trim(replace_all(std::string(p), "\\", "/"));
    bool bad = path.empty() || path.find(':') != std::string::npos || path.find('\0') != std::string::npos ||
               !is_valid_utf8(path);
    if (!bad)
        for (const std::string& seg : split(path, '/'))
            if (seg == ".." || trim(seg).empty() || seg[0] == '.') bad = true;
    if (bad) throw NoteRefused(400, "bad path");

    fs::path vault = resolved_vault(brain);
    std::error_code ec;
    fs::path target = fs::weakly_canonical(brain.vault / path_from_utf8(path + ".md"), ec);
    if (ec || !inside(vault, target)) throw NoteRefused(400, "outside the vault");
    if (Status st = create_folders(target.parent_path()); !st) throw NoteRefused(400, st.error());

    std::string dir_rel = path.find('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
    std::string given = last_segment(path);
    // Created exclusively: a note that appears meanwhile is never overwritten.
    for (int n = 0; n < 10000; ++n) {
        std::string name = given;
        if (n > 0) {
            std::string suffix = " (restored " + today() + ")" + (n > 1 ? " " + std::to_string(n) : "");
            name = cut_bytes(given, max_name_bytes - 3 - suffix.size()) + suffix;
        }
        fs::path file = target.parent_path() / path_from_utf8(name + ".md");
        if (exists_no_follow(file) || names_a_note(brain, dir_rel + name)) continue;
        Status st = create_exclusive(file, *text);
        if (st) return SaveAnswer{200, json{{"p", dir_rel + name}}};
        if (exists_no_follow(file)) continue;
        throw NoteRefused(400, "Couldn't write " + path_text(file) + ": " + st.error());
    }
    throw NoteRefused(400, "Couldn't find a free name for the restored note.");
}

}  // namespace lf::atlas
