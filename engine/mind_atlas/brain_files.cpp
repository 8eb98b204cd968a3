// The model's files: the vault walk, note texts, the profile and the saved settings.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "brain.hpp"
#include "change_source.hpp"
#include "engine_env.hpp"
#include "files.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace lf::atlas {

// Locates the vault and reads its files: the paths of the settings, profile and config files under
// the engine data directory, a cached profile load, reads that touch only regular files, and a
// recursive walk over note files. find_vault picks a folder from the argument, then from a string
// "vault" key in the config or profile file, then from the working directory. If that folder has
// no marker subfolder but exactly one child does, it moves into that child. The full walk and the
// folder walk share the skip rules in skipped_folder_name, diary_top_folder and note_file_name
// with walked_folder and open_vault_folder, so a targeted walk and a full walk agree on which
// notes exist. Each visit gets a vault-relative path with '/' separators and a modification time
// in nanoseconds.
fs::path config_path() {
    // An environment override is used only when it is set and non-empty; an empty value falls back
    // to the file in the data directory.
    if (auto v = env_var("MIND_ATLAS_CONFIG"); v && !v->empty()) return fs::path(*v);
    return engine::data_dir() / "canvas_config.json";
}
fs::path profile_path() { return engine::data_dir() / "my_classes.json"; }
fs::path settings_path() { return engine::data_dir() / "mind_atlas_settings.json"; }

// Any failure to read or parse the settings gives an empty object, so callers never get an
// exception from here.
json load_settings() {
    try {
        return read_json_object(settings_path());
    } catch (...) {
        return json::object();
    }
}

json load_profile() {
    // These statics are shared by every caller and guarded by mu. They hold the path and
    // modification time of the last good read, plus the parsed object; a file with the same path
    // and time is never read again.
    static std::mutex mu;
    static std::optional<std::pair<fs::path, int64_t>> last_time;
    static json last = json::object();
    try {
        fs::path p = profile_path();
        struct stat st {};
        // A missing profile returns an empty object but leaves the cache as it was.
        if (::stat(p.c_str(), &st) != 0) return json::object();
        // Seconds and nanoseconds folded into one number, e.g. 5 s and 250 ns give 5000000250.
        int64_t t = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        std::lock_guard<std::mutex> g(mu);
        if (last_time && last_time->first == p && last_time->second == t) return last;
        std::string bytes;
        // On a read or parse failure last_time is not updated, so the next call reads the file
        // again.
        if (!read_regular_file(p, bytes)) return json::object();
        auto parsed = parse_json(bytes);
        if (!parsed) return json::object();
        // A JSON value that is not an object, such as an array, is cached as an empty object, so
        // it is not parsed again until the file's time changes.
        last = parsed->is_object() ? *parsed : json::object();
        last_time = std::make_pair(p, t);
        return last;
    } catch (...) {
        return json::object();
    }
}

namespace {

// True when no byte has its high bit set; an empty string counts as ASCII.
bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

// Returns a read-only descriptor that the caller must close, or -1. On success st holds the fstat
// of that descriptor, not the first stat of the path.
int open_regular_file(const fs::path& path, struct stat& st) {
    // Checked before opening, so a FIFO or a device is never opened at all; checked again after
    // (non-blocking, so a FIFO swapped in meanwhile can't hold the open), so the file read is
    // the regular file that was checked.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool read_regular_file(const fs::path& path, std::string& out) {
    out.clear();
    struct stat st {};
    int fd = open_regular_file(path, st);
    if (fd < 0) return false;
    // One byte beyond the stat size is reserved, but the loop reads until end of file, so a file
    // that grew after the stat is still read whole.
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // An interrupted read is retried; any other error discards what was read so far, and
            // the call returns false.
            if (errno == EINTR) continue;
            ::close(fd);
            out.clear();
            return false;
        }
        if (n == 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string read_text(const fs::path& path) {
    std::string buf;
    if (!read_regular_file(path, buf)) return "";
    // The ASCII test is the cheap path. Bytes that are not valid UTF-8 are dropped rather than
    // failing the read, and an unreadable file gives "" just like an empty one.
    if (is_ascii(buf) || is_valid_utf8(buf)) return buf;
    return drop_invalid_utf8(buf);
}

std::string lower_key(std::string_view s) {
    if (is_ascii(s)) return ascii_lower(s);
    return to_lower(s);
}

// Counts UTF-8 sequences by their lead byte: below 0x80 is one byte, below 0xE0 two, below 0xF0
// three, otherwise four. For example, "héllo" with n = 2 steps 1 byte for 'h' and 2 bytes for 'é',
// giving "hé". The min keeps a sequence cut short at the end inside the string.
std::string cut_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++count;
    }
    return std::string(s.substr(0, std::min(i, s.size())));
}

fs::path find_vault(const std::optional<std::string>& arg, const fs::path& cwd) {
    std::string chosen;
    if (arg) {
        chosen = *arg;
    } else {
        // The config is tried before the profile. The first file holding a string "vault" wins,
        // even an empty string, which then falls through to the working-directory check below.
        for (const fs::path& p : {config_path(), profile_path()}) {
            auto bytes = read_file(p);
            if (!bytes) continue;
            auto parsed = parse_json(*bytes);
            if (!parsed || !parsed->is_object() || !parsed->contains("vault")) continue;
            const json& v = (*parsed)["vault"];
            if (!v.is_string()) continue;
            chosen = v.get<std::string>();
            break;
        }
        if (chosen.empty()) chosen = is_dir(cwd / ".obsidian") ? cwd.string() : std::string(NO_VAULT);
    }
    // Only "~" alone or "~/..." is expanded, e.g. "~/notes" becomes the home folder plus "/notes";
    // "~name" is left as it is.
    if (!chosen.empty() && chosen[0] == '~' && (chosen.size() == 1 || chosen[1] == '/')) {
        if (auto h = home_folder()) chosen = h->string() + chosen.substr(1);
    }
    fs::path vault = path_from_utf8(chosen);
    // The chosen folder has no marker subfolder, so its direct children are scanned. The vault
    // moves only when exactly one child has the marker; with none or several, the chosen path is
    // kept. An iteration error ends the scan.
    if (!is_dir(vault / ".obsidian")) {
        std::error_code ec;
        std::optional<fs::path> only;
        int found = 0;
        for (auto it = fs::directory_iterator(vault, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code ec2;
            if (it->is_directory(ec2) && is_dir(it->path() / ".obsidian")) {
                ++found;
                only = it->path();
            }
        }
        if (found == 1) vault = *only;
    }
    return vault;
}

namespace {

const std::array<std::string_view, 5> SKIP_DIRS = {".git", ".trash", ".obsidian", "Templates", "07 Templates"};

}  // namespace

bool skipped_folder_name(std::string_view name) {
    // Any name starting with a dot is skipped. The fixed list is matched exactly, including case.
    if (!name.empty() && name[0] == '.') return true;
    return std::find(SKIP_DIRS.begin(), SKIP_DIRS.end(), name) != SKIP_DIRS.end();
}

// Leading digits and blanks are dropped and the rest is compared case-insensitively, so "07 Daily"
// and "daily" match, while "Daily Notes" and "" do not.
bool diary_top_folder(std::string_view name) {
    std::size_t k = 0;
    while (k < name.size() && ((name[k] >= '0' && name[k] <= '9') || name[k] == ' ')) ++k;
    return lower_key(name.substr(k)) == "daily";
}

// The ".md" suffix is matched case-insensitively; a bare ".md" of three characters counts too.
bool note_file_name(std::string_view name) {
    if (name.size() < 3) return false;
    std::string_view e = name.substr(name.size() - 3);
    return e[0] == '.' && (e[1] == 'm' || e[1] == 'M') && (e[2] == 'd' || e[2] == 'D');
}

// Checks each '/'-separated segment of a vault-relative folder. An empty rel means the vault root
// and passes, and a trailing slash ends the loop cleanly. An empty segment, as in "a//b", fails.
// The diary rule applies only to the first segment.
bool walked_folder(std::string_view rel, bool hide_diary) {
    bool top = true;
    while (!rel.empty()) {
        std::size_t slash = rel.find('/');
        std::string_view seg = rel.substr(0, slash);
        if (seg.empty() || seg == "." || seg == ".." || skipped_folder_name(seg)) return false;
        if (top && hide_diary && diary_top_folder(seg)) return false;
        top = false;
        if (slash == std::string_view::npos) break;
        rel.remove_prefix(slash + 1);
    }
    return true;
}

// Opens each segment in turn with O_NOFOLLOW, so a segment that is a symbolic link fails. Each
// parent is closed once its child has been tried. The result is -1 on any failure, or a descriptor
// that the caller must close.
int open_vault_folder(const fs::path& vault, std::string_view rel) {
    int fd = ::open(vault.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0 && !rel.empty()) {
        std::size_t slash = rel.find('/');
        std::string seg(rel.substr(0, slash));
        int sub = seg.empty() ? -1 : ::openat(fd, seg.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        ::close(fd);
        fd = sub;
        if (slash == std::string_view::npos) break;
        rel.remove_prefix(slash + 1);
    }
    return fd;
}

namespace {

bool skip_dir(std::string_view name) { return skipped_folder_name(name); }
bool is_diary_top(std::string_view name) { return diary_top_folder(name); }
bool md_name(std::string_view name) { return note_file_name(name); }

// One readdir per folder and one stat per note; folders are known from d_type where the file
// system gives it.
using Visit = std::function<void(const std::string&, int64_t)>;

// Takes ownership of dirfd: fdopendir makes it part of the stream that closedir closes, and on
// failure it is closed at once. prefix is empty or ends in '/' on entry and is restored before
// return. top is true only at the vault root, so the diary rule hides only top-level folders.
void walk(int dirfd, std::string& prefix, bool top, bool hide_diary, const Visit& visit) {
    DIR* d = ::fdopendir(dirfd);
    if (!d) {
        ::close(dirfd);
        return;
    }
    while (struct dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        struct stat st {};
        bool have_stat = false;
        // When d_type gives no answer or names a link, fstatat follows the link to learn the
        // target's type. A link to a regular note file is visited with the target's time.
        if (type == DT_UNKNOWN || type == DT_LNK) {
            if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) continue;
            have_stat = true;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            // A linked folder is listed but not entered, so a link cycle can't trap the walk.
            if (e->d_type == DT_LNK && type == DT_DIR) continue;
        }
        if (type == DT_DIR) {
            if (skip_dir(name)) continue;
            if (top && hide_diary && is_diary_top(name)) continue;
            // O_NOFOLLOW means a folder replaced by a link after readdir is not entered.
            int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (sub < 0) continue;
            std::size_t keep = prefix.size();
            prefix.append(name);
            prefix.push_back('/');
            walk(sub, prefix, false, hide_diary, visit);
            prefix.resize(keep);
        } else if (type == DT_REG && md_name(name)) {
            // Entries typed by d_type have had no stat yet; a note gone since readdir is skipped.
            if (!have_stat && ::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) continue;
            // The path is built in the shared buffer: no allocation for a note seen before.
            std::size_t keep = prefix.size();
            prefix.append(name);
            visit(prefix, int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec));
            prefix.resize(keep);
        }
    }
    ::closedir(d);
}

}  // namespace

void Brain::walk_files(const Visit& visit) const {
    // The vault path itself is opened without O_NOFOLLOW, so it may be a link. walk takes over and
    // closes the descriptor.
    int fd = ::open(vault.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    std::string prefix;
    prefix.reserve(256);
    walk(fd, prefix, true, hide_diary, visit);
}

void Brain::walk_folder(std::string_view rel_folder, const Visit& visit) const {
    // rel_folder becomes the path prefix as it is, so it must be empty or end in '/'. top is true
    // only for the root, because walked_folder has already refused a hidden diary top folder.
    if (!walked_folder(rel_folder, hide_diary)) return;
    int fd = open_vault_folder(vault, rel_folder);
    if (fd < 0) return;
    std::string prefix(rel_folder);
    walk(fd, prefix, prefix.empty(), hide_diary, visit);
}

std::vector<ListedFile> Brain::list_files() const {
    std::vector<ListedFile> out;
    // Results are sorted by path bytewise, so the walk's readdir order does not leak out.
    walk_files([&](const std::string& rel, int64_t t) { out.push_back({rel, t}); });
    std::sort(out.begin(), out.end(), [](const ListedFile& a, const ListedFile& b) { return a.rel < b.rel; });
    return out;
}

}  // namespace lf::atlas
