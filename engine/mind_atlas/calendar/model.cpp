// The calendar model over the viewer's notes: a cache of what each note gives, keyed by path,
// modification time, size and file id, so an unchanged note is never read twice; the file
// system's change notifications say which notes to look at again, so an idle request looks at
// none and answers from the kept result; the reminders note read and rewritten under the
// model's lock; daily notes and quick capture.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <unordered_map>

#include "atlas_log.hpp"
#include "brain.hpp"
#include "calendar_text.hpp"
#include "change_source.hpp"
#include "files.hpp"
#include "paths.hpp"
#include "regex.hpp"
#include "server.hpp"
#include "text.hpp"

namespace lf::atlas::calendar {

namespace {

constexpr std::size_t kTasksPerNote = 400;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

int64_t mtime_ns(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

// What tells one version of a file from another without reading it.
struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t size = -1, mtime = 0, ctime = 0;
    bool operator==(const FileKey&) const = default;
};

FileKey key_of(const struct stat& st) {
    return FileKey{st.st_dev, st.st_ino, st.st_size, mtime_ns(st),
                   int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// A file changed twice within its file system's clock step looks unchanged the second time:
// what was read while its time was that recent is read again next time.
bool settled(const FileKey& k) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    int64_t now_ns = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    return now_ns - k.mtime > int64_t(2) * 1000000000 && now_ns - k.ctime > int64_t(2) * 1000000000;
}

// A top-level folder whose name, less leading digits and blanks, is `word` in any case; the
// first in name order, or "".
std::string top_folder(const fs::path& vault, std::string_view word) {
    std::string best;
    DIR* d = ::opendir(vault.c_str());
    if (!d) return best;
    while (struct dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        std::size_t k = 0;
        while (k < name.size() && ((name[k] >= '0' && name[k] <= '9') || name[k] == ' ')) ++k;
        if (lower_key(name.substr(k)) != word) continue;
        bool dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            dir = ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (dir && (best.empty() || std::string(name) < best)) best = std::string(name);
    }
    ::closedir(d);
    return best;
}

std::string join_rel(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

std::string size_text(std::size_t bytes) {
    if (bytes >= (std::size_t(1) << 20) && bytes % (std::size_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// A note file's bytes: missing is empty; anything but a regular file, or a file over the
// limit, is refused with the reason.
struct NoteFile {
    bool exists = false;
    struct stat st {};
    std::string bytes;
};

Result<NoteFile> read_note_file(const fs::path& path, std::size_t limit) {
    NoteFile f;
    if (::stat(path.c_str(), &f.st) != 0) {
        if (errno == ENOENT) return f;
        return fail("Couldn't read " + path_text(path) + ": " + os_error_text(errno));
    }
    f.exists = true;
    if (!S_ISREG(f.st.st_mode)) return fail("Couldn't read " + path_text(path) + ": it isn't a regular file.");
    if (static_cast<uint64_t>(f.st.st_size) > limit)
        return fail("Couldn't read " + path_text(path) + ": it is bigger than " + size_text(limit) + ".");
    int fd = open_regular_file(path, f.st);
    if (fd < 0) return fail("Couldn't read " + path_text(path) + ": " + os_error_text(errno ? errno : EINVAL));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return fail("Couldn't read " + path_text(path) + ": " + os_error_text(err));
        }
        if (n == 0) break;
        f.bytes.append(buf, static_cast<std::size_t>(n));
        if (f.bytes.size() > limit) {
            ::close(fd);
            return fail("Couldn't read " + path_text(path) + ": it is bigger than " + size_text(limit) + ".");
        }
    }
    ::close(fd);
    return f;
}

// The lines of a note, with what its writing needs kept: a byte-order mark and CR LF ends.
struct Lines {
    std::vector<std::string> lines;
    bool bom = false;
    bool crlf = false;
};

Lines split_lines(std::string_view text) {
    Lines l;
    if (starts_with(text, "\xEF\xBB\xBF")) {
        l.bom = true;
        text.remove_prefix(3);
    }
    std::size_t nl = text.find('\n');
    l.crlf = nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r';
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        l.lines.emplace_back(line);
        at = end + 1;
    }
    return l;
}

std::string join_lines(const Lines& l) {
    const char* eol = l.crlf ? "\r\n" : "\n";
    std::string out = l.bom ? "\xEF\xBB\xBF" : "";
    for (const auto& line : l.lines) {
        out += line;
        out += eol;
    }
    if (l.lines.empty()) out += eol;
    return out;
}

mode_t new_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A temporary file beside `target` holding the bytes, flushed; its path, or the failure.
Result<fs::path> write_temp_beside(const fs::path& target, std::string_view bytes, mode_t mode) {
    std::string tmpl = (target.parent_path() / ".lf-cal-XXXXXX").string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return fail("Couldn't write " + path_text(target) + ": " + os_error_text(errno));
    bool ok = ::fchmod(fd, mode) == 0;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (ok && left) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else p += w, left -= static_cast<std::size_t>(w);
    }
    ok = ok && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return fail("Couldn't write " + path_text(target) + ": " + os_error_text(err));
    }
    return fs::path(tmpl);
}

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Puts a whole new file in place without ever replacing one: written beside it first, then
// linked to its name. False when the name is taken.
bool place_new(const fs::path& path, std::string_view bytes) {
    auto tmp = write_temp_beside(path, bytes, new_file_mode());
    if (!tmp) throw Refusal(400, tmp.error());
    if (::link(tmp->c_str(), path.c_str()) == 0) {
        ::unlink(tmp->c_str());
        sync_folder(path.parent_path());
        return true;
    }
    int err = errno;
    ::unlink(tmp->c_str());
    if (err == EEXIST) return false;
    if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EXDEV) {
        // A file system without hard links: an exclusive create is the next best.
        Status st = create_exclusive(path, bytes, new_file_mode());
        if (st) return true;
        if (exists_no_follow(path)) return false;
        throw Refusal(400, "Couldn't write " + path_text(path) + ": " + st.error());
    }
    throw Refusal(400, "Couldn't write " + path_text(path) + ": " + os_error_text(err));
}

bool bad_name_char(char32_t c) {
    return c < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
           c == '|' || c == '#' || c == '^' || c == '[' || c == ']';
}

// The longest start of `s` of at most `max` bytes that ends on a character boundary.
std::string cut_bytes(const std::string& s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

std::string text_member(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return "";
    if (!it->is_string()) throw Refusal(400, std::string("\"") + key + "\" must be text.");
    std::string s = it->get<std::string>();
    return is_valid_utf8(s) ? s : to_valid_utf8(s);
}

}  // namespace

// Per node index (a node's path never changes; a moved note is a new node): what it is, where
// its folder is, and the facts last read with the file's identity at that time.
struct Model::Note {
    int i = -1;
    std::string rel, name;
    bool diary = false;  // group "Diary"
    int layer = 0;
    int folder = -1;       // index into Cache::folders
    std::size_t base = 0;  // where the file name starts in rel
    bool read = false;
    // The file is a symbolic link: a change to what it points at is told by no folder of the
    // vault, so it is looked at on every request.
    bool linked = false;
    int64_t mtime_ns = 0, size = -1;
    ino_t ino = 0;
    NoteFacts facts;
};

struct Model::Cache {
    std::mutex mu;
    std::vector<Note> notes;
    std::vector<int> live;                           // live node indexes, in order
    std::unordered_map<std::string, int> by_rel;     // live notes by vault-relative path
    std::vector<int> unseen;                         // live notes never looked at
    std::size_t seen_nodes = 0, seen_dead = SIZE_MAX;  // the node list last taken
    std::vector<std::string> folders;
    std::unordered_map<std::string, int> folder_ids;
    std::set<std::string> said;  // notes already named in the log as too big

    // The file system's word on what changed since the last request; null when it isn't used
    // (polling asked for, none on this system, or some folder not covered): then every note's
    // file is looked at on every request.
    std::unique_ptr<ChangeSource> source;
    bool source_tried = false;
    bool swept = false;  // every live note looked at since the source started

    // Bumped whenever anything the answers are made of changed; the answers are kept by it.
    uint64_t gen = 1;
    uint64_t items_gen = 0;
    std::string items_rem;
    std::vector<Item> items;
    uint64_t json_gen = 0;
    std::string json_rem, json_today, json_text;
    uint64_t tasks_gen = 0;
    std::size_t tasks_limit = 0;
    json tasks;

    // The reminders note as last parsed (links not resolved), by its file's identity.
    std::mutex rem_mu;
    bool rem_valid = false;
    std::string rem_rel;
    FileKey rem_key;
    std::vector<Reminder> rem;

    // The inbox as last found, by the vault folder's identity.
    std::mutex inbox_mu;
    bool inbox_valid = false;
    FileKey root_key;
    std::string inbox;
};

Model::Model(Brain& brain) : brain_(brain), cache_(std::make_unique<Cache>()) {
    if (auto v = env_var("MIND_ATLAS_WATCH"); v && *v == "poll") watch_changes = false;
}
Model::~Model() = default;

void Model::take_nodes() {
    Cache& cache = *cache_;
    std::lock_guard<std::recursive_mutex> b(brain_.lock);
    // Notes only come (appended) and go (marked dead): the same counts are the same list.
    if (brain_.nodes.size() == cache.seen_nodes && brain_.dead.size() == cache.seen_dead) return;
    ++cache.gen;
    cache.seen_nodes = brain_.nodes.size();
    cache.seen_dead = brain_.dead.size();
    if (cache.notes.size() < brain_.nodes.size()) cache.notes.resize(brain_.nodes.size());
    cache.live.clear();
    cache.live.reserve(brain_.live_count());
    cache.by_rel.clear();
    cache.by_rel.reserve(brain_.live_count());
    for (std::size_t k = 0; k < brain_.nodes.size(); ++k) {
        int i = static_cast<int>(k);
        if (brain_.dead.count(i)) {
            if (cache.notes[k].i >= 0) cache.notes[k] = Note{};
            continue;
        }
        cache.live.push_back(i);
        Note& n = cache.notes[k];
        if (n.i < 0) {
            // A node's path and name are copied once, the first time it is seen.
            const Node& node = brain_.nodes[k];
            n.i = i;
            n.rel = brain_.relof[k];
            n.name = node.n;
            n.diary = node.g >= 0 && node.g < static_cast<int>(brain_.groups.size()) &&
                      brain_.groups[node.g].name == "Diary";
            n.layer = node.l;
            std::size_t slash = n.rel.rfind('/');
            n.base = slash == std::string::npos ? 0 : slash + 1;
            std::string folder = n.rel.substr(0, n.base);
            auto [it, fresh] = cache.folder_ids.emplace(folder, static_cast<int>(cache.folders.size()));
            if (fresh) cache.folders.push_back(folder);
            n.folder = it->second;
            cache.unseen.push_back(i);
        }
        cache.by_rel.emplace(n.rel, i);
    }
}

// Which notes may have changed since the last request: every live note, unless the file
// system told us exactly (then only those named, the new ones and the linked ones).
std::optional<std::vector<int>> Model::told_changes() {
    Cache& cache = *cache_;
    if (!watch_changes) return std::nullopt;
    if (!cache.source_tried) {
        cache.source_tried = true;
        ChangeSourceOptions so;
        so.hide_diary = brain_.hide_diary;
        cache.source = make_change_source(brain_.vault, so);
        std::string why;
        if (cache.source && (!cache.source->start(why) || !cache.source->complete())) cache.source.reset();
        // Watching starts before the first full look, so nothing falls between the two.
        cache.swept = false;
    }
    if (!cache.source) return std::nullopt;
    Changes changes;
    while (cache.source->wait(std::chrono::milliseconds(0), changes)) {}
    if (changes.overflow || !cache.source->complete()) {
        if (!cache.source->complete()) cache.source.reset();  // from now on, look at every note
        cache.swept = false;
        return std::nullopt;
    }
    if (!cache.swept) return std::nullopt;
    std::vector<int> look;
    for (int i : cache.live)
        if (cache.notes[static_cast<std::size_t>(i)].linked) look.push_back(i);
    for (const std::string& p : changes.paths) {
        if (!p.empty() && p.back() == '/') {
            for (int i : cache.live)
                if (starts_with(cache.notes[static_cast<std::size_t>(i)].rel, p)) look.push_back(i);
        } else if (auto it = cache.by_rel.find(p); it != cache.by_rel.end()) {
            look.push_back(it->second);
        }
    }
    return look;
}

void Model::refresh() {
    Cache& cache = *cache_;
    take_nodes();
    auto told = told_changes();
    std::vector<int> look;
    if (told) {
        look = std::move(*told);
        look.insert(look.end(), cache.unseen.begin(), cache.unseen.end());
        std::sort(look.begin(), look.end());
        look.erase(std::unique(look.begin(), look.end()), look.end());
    } else {
        look = cache.live;
        if (cache.source) cache.swept = true;
    }
    cache.unseen.clear();
    if (look.empty()) return;

    const std::size_t limit = max_note_bytes;
    // One open folder per folder and a stat relative to it: no path walk per note.
    std::unordered_map<int, int> fds;
    const std::string root = brain_.vault.string();
    for (int i : look) {
        Note& n = cache.notes[static_cast<std::size_t>(i)];
        if (n.i < 0) continue;  // gone meanwhile
        auto [fit, fresh] = fds.emplace(n.folder, -1);
        if (fresh) {
            std::string dir = root + "/" + cache.folders[static_cast<std::size_t>(n.folder)];
            fit->second = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        const int fd = fit->second;
        const char* base = n.rel.c_str() + n.base;
        struct stat st {};
        bool there = fd >= 0 && ::fstatat(fd, base, &st, AT_SYMLINK_NOFOLLOW) == 0;
        n.linked = there && S_ISLNK(st.st_mode);
        if (n.linked) there = ::fstatat(fd, base, &st, 0) == 0;
        there = there && S_ISREG(st.st_mode);
        if (!there) {
            if (n.read) ++cache.gen;
            n.read = false;
            n.facts = NoteFacts{};
        } else if (!n.read || n.size != st.st_size || n.mtime_ns != mtime_ns(st) || n.ino != st.st_ino) {
            ++cache.gen;
            n.read = true;
            n.mtime_ns = mtime_ns(st);
            n.size = st.st_size;
            n.ino = st.st_ino;
            if (static_cast<uint64_t>(st.st_size) > limit) {
                n.facts = NoteFacts{};
                if (cache.said.insert(n.rel).second)
                    log_line("(calendar: " + log_safe(n.rel) + " is bigger than " + size_text(limit) +
                             ", so its dates and tasks are left out)");
            } else {
                n.facts = read_note(read_text(brain_.vault / path_from_utf8(n.rel)), n.name, n.diary, kTasksPerNote);
                for (NoteItem& ni : n.facts.items) ni.key = merge_key(ni.item);
            }
        }
    }
    for (auto& [folder, fd] : fds)
        if (fd >= 0) ::close(fd);
}

template <class Use>
void Model::with_facts(Use&& use) {
    Cache& cache = *cache_;
    for (int i : cache.live) {
        const Note& n = cache.notes[static_cast<std::size_t>(i)];
        use(n, n.facts);
    }
}

std::string Model::inbox_folder() const {
    Cache& c = *cache_;
    std::lock_guard<std::mutex> g(c.inbox_mu);
    struct stat st {};
    FileKey key = ::stat(brain_.vault.c_str(), &st) == 0 ? key_of(st) : FileKey{};
    if (c.inbox_valid && key == c.root_key) return c.inbox;
    c.inbox = top_folder(brain_.vault, "inbox");
    c.root_key = key;
    c.inbox_valid = settled(key);
    return c.inbox;
}
std::string Model::reminders_rel() const { return join_rel(inbox_folder(), "Reminders.md"); }

const std::vector<Item>& Model::merged(const std::string& rem) {
    Cache& cache = *cache_;
    if (cache.items_gen == cache.gen && cache.items_rem == rem) return cache.items;
    std::vector<Item> items;
    std::vector<std::string> keys;
    std::vector<std::pair<std::size_t, std::string>> links;
    with_facts([&](const Note& s, const NoteFacts& f) {
        for (const NoteItem& ni : f.items) {
            items.push_back(ni.item);
            keys.push_back(ni.key);
            Item& it = items.back();
            it.i = s.i;
            if (it.task) {
                it.rem = s.rel == rem;
                if (!ni.link.empty()) links.emplace_back(items.size() - 1, ni.link);
            }
        }
    });
    if (!links.empty()) {
        // Links resolve against the live notes: any note coming or going bumps the generation.
        std::lock_guard<std::recursive_mutex> b(brain_.lock);
        for (auto& [k, target] : links)
            if (auto n = brain_.resolve(target); n && brain_.is_live(*n)) items[k].i = *n;
    }
    cache.items = merge_items(items, keys);
    cache.items_gen = cache.gen;
    cache.items_rem = rem;
    return cache.items;
}

std::vector<Item> Model::calendar() {
    const std::string rem = reminders_rel();
    std::lock_guard<std::mutex> g(cache_->mu);
    refresh();
    return merged(rem);
}

json Model::calendar_json() {
    json out = json::array();
    for (const Item& it : calendar()) out.push_back(item_json(it));
    return out;
}

std::string Model::calendar_answer() {
    const std::string today = day_text(local_time(clock()).day);
    const std::string rem = reminders_rel();
    Cache& cache = *cache_;
    std::lock_guard<std::mutex> g(cache.mu);
    refresh();
    if (cache.json_gen == cache.gen && cache.json_rem == rem && cache.json_today == today) return cache.json_text;
    json items = json::array();
    for (const Item& it : merged(rem)) items.push_back(item_json(it));
    cache.json_text =
        json{{"items", std::move(items)}, {"today", today}}.dump(-1, ' ', false, json::error_handler_t::replace);
    cache.json_gen = cache.gen;
    cache.json_rem = rem;
    cache.json_today = today;
    return cache.json_text;
}

json Model::tasks(std::size_t limit) {
    Cache& cache = *cache_;
    std::lock_guard<std::mutex> g(cache.mu);
    refresh();
    if (cache.tasks_gen == cache.gen && cache.tasks_limit == limit) return cache.tasks;
    json out = json::array();
    with_facts([&](const Note& s, const NoteFacts& f) {
        if (out.size() >= limit || f.open_tasks.empty()) return;
        if (s.layer == 6 || s.name == "Reminders" || s.name == "Canvas Tasks") return;  // 6: "Diary"
        if (s.name.size() >= 8 && ascii_lower(std::string_view(s.name).substr(s.name.size() - 8)) == "calendar") return;
        for (const std::string& t : f.open_tasks) {
            if (out.size() >= limit) break;
            out.push_back(json{{"i", s.i}, {"t", t}});
        }
    });
    cache.tasks = out;
    cache.tasks_gen = cache.gen;
    cache.tasks_limit = limit;
    return out;
}

std::vector<Reminder> Model::reminders() {
    Cache& c = *cache_;
    const std::string rel = reminders_rel();
    const fs::path path = brain_.vault / path_from_utf8(rel);
    std::vector<Reminder> out;
    {
        std::lock_guard<std::mutex> g(c.rem_mu);
        struct stat st {};
        FileKey key = ::stat(path.c_str(), &st) == 0 ? key_of(st) : FileKey{};
        if (!c.rem_valid || c.rem_rel != rel || c.rem_key != key) {
            c.rem.clear();
            auto file = read_note_file(path, max_note_bytes);
            if (file) {
                for (const std::string& line : split_lines(file->bytes).lines)
                    if (auto r = parse_reminder(line)) c.rem.push_back(std::move(*r));
                key = file->exists ? key_of(file->st) : FileKey{};
            }
            c.rem_rel = rel;
            c.rem_key = key;
            c.rem_valid = settled(key);
        }
        out = c.rem;
    }
    // Notes come and go without the reminders note changing: links are looked up every time,
    // outside the cache's lock (the model's lock is never taken while holding it).
    bool linked = std::any_of(out.begin(), out.end(), [](const Reminder& r) { return !r.link.empty(); });
    if (linked) {
        std::lock_guard<std::recursive_mutex> g(brain_.lock);
        for (Reminder& r : out) {
            if (r.link.empty()) continue;
            auto n = brain_.resolve(r.link);
            if (n && brain_.is_live(*n)) r.i = n;
        }
    }
    return out;
}

json Model::reminders_json() {
    json out = json::array();
    for (const Reminder& r : reminders()) out.push_back(reminder_json(r));
    return out;
}

void Model::reminder_op(const json& body) {
    std::lock_guard<std::recursive_mutex> g(brain_.lock);
    OpContext ctx;
    ctx.now = clock();
    ctx.note_name = [&](std::string_view p) -> std::optional<std::string> {
        auto it = brain_.index.find(lower_key(p));
        if (it == brain_.index.end() || !brain_.is_live(it->second)) return std::nullopt;
        return brain_.nodes[it->second].n;
    };
    const std::string rel = reminders_rel();
    const fs::path path = brain_.vault / path_from_utf8(rel);
    // The student may save the note between our read and our write: the write only goes in
    // when the file is still the one read, else the operation is applied again to the new text.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto file = read_note_file(path, max_note_bytes);
        if (!file) throw Refusal(400, file.error());
        Lines l = split_lines(file->bytes);
        if (!file->exists) l.crlf = false;
        apply_op(l.lines, body, ctx);
        if (Status st = create_folders(path.parent_path()); !st) throw Refusal(400, st.error());
        mode_t mode = file->exists ? (file->st.st_mode & 07777) : new_file_mode();
        auto tmp = write_temp_beside(path, join_lines(l), mode);
        if (!tmp) throw Refusal(400, tmp.error());
        struct stat now {};
        bool there = ::lstat(path.c_str(), &now) == 0;
        bool unchanged = file->exists ? there && same_file(now, file->st) : !there;
        if (!unchanged) {
            ::unlink(tmp->c_str());
            continue;
        }
        if (::rename(tmp->c_str(), path.c_str()) != 0) {
            int err = errno;
            ::unlink(tmp->c_str());
            throw Refusal(400, "Couldn't write " + path_text(path) + ": " + os_error_text(err));
        }
        sync_folder(path.parent_path());
        return;
    }
    throw Refusal(400, "Couldn't write " + path_text(path) + ": it kept changing while it was being saved.");
}

std::optional<std::string> Model::act(const std::string& op, const std::string& id) {
    if (op != "done" && op != "snooze") return std::nullopt;
    std::lock_guard<std::recursive_mutex> g(brain_.lock);
    for (const Reminder& r : reminders()) {
        if (r.done || rem_id(r.raw) != id) continue;
        reminder_op(op == "done" ? json{{"op", "done"}, {"raw", r.raw}}
                                 : json{{"op", "snooze"}, {"raw", r.raw}, {"minutes", 60}});
        return r.text;
    }
    return std::nullopt;
}

std::optional<std::string> Model::create_daily(const std::string& date) {
    if (!parse_day(date)) return std::nullopt;
    std::string folder = top_folder(brain_.vault, "daily");
    if (folder.empty()) folder = "01 Daily";
    const std::string rel = folder + "/" + date;
    const fs::path path = brain_.vault / path_from_utf8(rel + ".md");
    if (exists_no_follow(path)) return rel;
    std::string text;
    bool from_template = false;
    for (const char* t : {"07 Templates/Daily.md", "Templates/Daily.md"}) {
        auto file = read_note_file(brain_.vault / t, max_note_bytes);
        if (file && file->exists) {
            text = is_valid_utf8(file->bytes) ? file->bytes : to_valid_utf8(file->bytes);
            from_template = true;
            break;
        }
    }
    if (from_template) {
        static const Regex placeholder(R"(\{\{\s*(?:date|title)\s*(?::[^}]*)?\}\})");
        text = placeholder.replace(text, [&](const RegexMatch&) { return date; });
    } else {
        text = "# " + date + "\n\n## Notes\n\n## Key ideas\n- [[ ]]\n";
    }
    if (Status st = create_folders(path.parent_path()); !st) throw Refusal(400, st.error());
    place_new(path, text);  // taken meanwhile: that note is the answer
    return rel;
}

std::string Model::capture(const json& body) {
    std::string title = text_member(body, "title");
    std::string text = text_member(body, "text");
    std::string note = text_member(body, "note");
    std::u32string u = utf8_to_u32(title);
    for (auto& c : u)
        if (bad_name_char(c)) c = U' ';
    title = trim(u32_to_utf8(u));
    std::size_t b = title.find_first_not_of('.'), e = title.find_last_not_of('.');
    title = b == std::string::npos ? "" : title.substr(b, e - b + 1);
    static const Regex blanks(R"(\s+)");
    title = trim(blanks.replace(cut_chars(title, 120), " "));
    const LocalTime now = local_time(clock());
    if (title.empty()) {
        char hm[8];
        std::snprintf(hm, sizeof hm, "%02d.%02d", now.hour, now.minute);
        title = "Quick note " + day_text(now.day) + " " + hm;
    }
    // Room in the file system's 255 bytes for " <n>" and ".md".
    title = cut_bytes(title, max_name_bytes - 12);

    std::string content_text = cut_chars(trim(text), 20000);
    std::string related;
    if (!note.empty()) {
        std::lock_guard<std::recursive_mutex> g(brain_.lock);
        auto it = brain_.index.find(lower_key(note));
        if (it != brain_.index.end() && brain_.is_live(it->second))
            related = "\n\nRelated: [[" + brain_.nodes[it->second].n + "]]";
    }
    const std::string folder = inbox_folder();
    const fs::path dir = folder.empty() ? brain_.vault : brain_.vault / path_from_utf8(folder);
    for (int n = 1; n < 10000; ++n) {
        std::string stem = n == 1 ? title : title + " " + std::to_string(n);
        std::string content =
            "---\ncreated: " + day_text(now.day) + "\n---\n# " + stem + "\n\n" + content_text + related + "\n";
        if (place_new(dir / path_from_utf8(stem + ".md"), content)) return join_rel(folder, stem);
    }
    throw Refusal(400, "Couldn't find a free name for the note in " + path_text(dir) + ".");
}

std::string Model::ics() {
    std::vector<Reminder> rems = reminders();
    std::vector<Item> items = calendar();
    return ics_text(rems, items, clock());
}

}  // namespace lf::atlas::calendar
