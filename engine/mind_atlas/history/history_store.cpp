// The note-history store: objects, the index, folding, moves and the start-up baseline.
#include "history_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unicode/uchar.h>

#include "atlas_log.hpp"
#include "engine_env.hpp"
#include "files.hpp"
#include "hash.hpp"
#include "text.hpp"

namespace lf::atlas {

namespace {

// Measured in seconds: a deletion and an arrival of the same latest text at another path count as
// a move when they are less than 120 seconds apart. For example, a note deleted at t=500 that
// shows up elsewhere at t=560 is 60 seconds apart, so its history follows it.
constexpr int64_t kMoveWindow = 120;  // a text that left one path and arrived at another
// At each flush, forget_old drops entries from fresh_ and recent_del_ that are more than 300
// seconds old. After that, such a pair can no longer be matched as a move.
constexpr int64_t kForget = 300;      // rename memories older than this are dropped
// A folding put replaces the last version instead of adding one while less than 600 seconds have
// passed since w, the first write of that run.
constexpr int64_t kFoldWindow = 600;
// An object's file is never larger than this: its text is at most MAX_BYTES.
constexpr std::size_t kMaxObjectFile = 8u << 20;

// Seconds since the epoch from the system clock. It is the default for History::now and the base
// of collect's age cutoff.
int64_t wall_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void append_json_string(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20) {
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('"');
}

// zlib at level 6, as every other zlib reader can open it.
std::optional<std::string> deflate6(std::string_view in) {
    // compressBound gives the largest size compress2 can need. compress2 writes the real length
    // back into cap, and the resize below trims the string to it.
    uLongf cap = compressBound(static_cast<uLong>(in.size()));
    std::string out(cap, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &cap, reinterpret_cast<const Bytef*>(in.data()),
                  static_cast<uLong>(in.size()), 6) != Z_OK)
        return std::nullopt;
    out.resize(cap);
    return out;
}

// Inflates at most `limit` bytes; anything longer or broken is no text, and so is a stream that
// asks for a preset dictionary.
std::optional<std::string> inflate_limited(std::string_view in, std::size_t limit) {
    // Each round inflates into a 64 KiB buffer and appends what came out. The loop ends at the end
    // of the stream, on any error, once the output passes the limit, or when the input runs out
    // before the stream is finished.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::string out;
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT) {
            rc = Z_DATA_ERROR;
            break;
        }
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buf, sizeof buf - z.avail_out);
        if (out.size() > limit) {
            rc = Z_DATA_ERROR;
            break;
        }
        // Z_OK with no input left and output room to spare means zlib can make no more progress,
        // so the stream is treated as truncated.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            rc = Z_DATA_ERROR;  // cut short
            break;
        }
    }
    inflateEnd(&z);
    // Only a stream that reached its own end counts as text; every other way out of the loop gives
    // no text.
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

// Local time as year, month and day, then hour, minute and second, fifteen characters in all. It
// only names damaged index files kept aside.
std::string stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// write may accept fewer bytes than it was given, so the call repeats until all bytes are written.
// It retries on EINTR and gives up on an error or a zero-byte write.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// An index entry is the five-element array [t, h, s, by, w] that serialise writes. An entry with
// the wrong types, a bad hash, a negative size or an author that isn't UTF-8 is rejected, and load
// then counts the index as damaged.
std::optional<Version> version_from(const json& v) {
    if (!v.is_array() || v.size() != 5) return std::nullopt;
    if (!v[0].is_number_integer() || !v[1].is_string() || !v[2].is_number_integer() || !v[3].is_string() ||
        !v[4].is_number_integer())
        return std::nullopt;
    Version out{v[0].get<int64_t>(), v[1].get<std::string>(), v[2].get<int64_t>(), v[3].get<std::string>(),
                v[4].get<int64_t>()};
    if (!valid_hash(out.h) || out.s < 0 || !is_valid_utf8(out.by)) return std::nullopt;
    return out;
}

// The index is JSON, so a note's key is its path with bytes that aren't UTF-8 replaced: a note
// whose name holds such bytes still has a history, under the name the page shows it by.
std::string key_of(const std::string& rel) { return is_valid_utf8(rel) ? rel : to_valid_utf8(rel); }

}  // namespace

// Turns each CR LF pair into a lone LF, so the same text saved with either line ending gets the
// same hash and object. A lone CR stays: "a\r\nb" becomes "a\nb", while "a\rb" is left unchanged.
std::string norm_text(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

// Accepts exactly 20 lowercase hex digits, the shape of the truncated SHA-1 names that put_now
// makes. Uppercase is rejected. Since an object's file name comes from its hash, nothing else can
// name a path.
bool valid_hash(std::string_view h) {
    if (h.size() != 20) return false;
    for (char c : h)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Builds the store's folder name for a vault: the vault's last path part with each run of
// characters other than letters, digits, '_' and '-' turned into one '_', then '-' and the first 8
// hex digits of the SHA-1 of the lowercased full path. Two vaults with the same name in different
// places therefore get different folders.
std::string history_tag(const fs::path& vault) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(vault, ec);
    if (ec) resolved = fs::absolute(vault, ec);
    std::string name = to_valid_utf8(resolved.filename().string());
    std::u32string safe;
    bool in_run = false;
    for (char32_t c : utf8_to_u32(name)) {
        bool keep = c == U'_' || c == U'-' || u_isalnum(static_cast<UChar32>(c));
        if (keep) {
            safe.push_back(c);
            in_run = false;
        } else if (!in_run) {
            safe.push_back(U'_');
            in_run = true;
        }
    }
    // The cut is 40 code points, not 40 bytes, so a multibyte character is never split.
    if (safe.size() > 40) safe.resize(40);
    std::string full = to_lower(to_valid_utf8(resolved.string()));
    return u32_to_utf8(safe) + "-" + sha1_hex(full).substr(0, 8);
}

fs::path history_folder(const fs::path& vault) {
    return engine::data_dir() / "Mind Atlas history" / history_tag(vault);
}

// The index is loaded before the flusher thread starts, so that thread never sees a half-built
// map. now defaults to wall_seconds.
History::History(fs::path folder) : now(wall_seconds), folder_(std::move(folder)) {
    load();
    flusher_ = std::thread([this] { flusher(); });
}

// ending_ is set under wake_mu_ so the flusher cannot miss the wake-up. The flusher runs any jobs
// still queued before it returns, and the final flush here writes the index they changed.
History::~History() {
    {
        std::lock_guard<std::mutex> g(wake_mu_);
        ending_ = true;
    }
    wake_.notify_all();
    if (flusher_.joinable()) flusher_.join();
    flush();
}

// Objects are spread over folders named by the first two hex digits: the hash "ab" followed by 18
// more digits is stored as objects/ab/<hash>.z.
fs::path History::object_path(std::string_view h) const {
    return folder_ / "objects" / std::string(h.substr(0, 2)) / (std::string(h) + ".z");
}

// A missing index means a new, empty store. Anything else that isn't a regular file holding a
// version-1 object is damaged. The valid notes and deletions in it are still loaded either way.
void History::load() {
    fs::path index = folder_ / "index.json";
    struct stat st {};
    // Only ENOENT counts as a new store. For any other lstat failure st stays zeroed, S_ISREG
    // fails below, and the index is treated as damaged.
    if (::lstat(index.c_str(), &st) != 0 && errno == ENOENT) return;  // a new store
    std::string bytes;
    bool damaged = false;
    std::optional<json> doc;
    if (auto r = read_file(index); r && S_ISREG(st.st_mode)) {
        bytes = std::move(*r);
        std::string_view body = bytes;
        while (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
        doc = parse_json(body);
    }
    if (!doc || !doc->is_object()) {
        damaged = true;
    } else {
        const json& d = *doc;
        if (!d.contains("v") || d["v"] != 1) damaged = true;
        if (auto n = d.find("notes"); n != d.end() && n->is_object()) {
            for (auto& [rel, list] : n->items()) {
                if (!list.is_array() || !is_valid_utf8(rel)) {
                    damaged = true;
                    continue;
                }
                std::vector<Version> vs;
                for (const json& v : list) {
                    if (auto ver = version_from(v)) vs.push_back(std::move(*ver));
                    else damaged = true;
                }
                // A note left with no valid version is not added to notes_.
                if (!vs.empty()) notes_.emplace(rel, std::move(vs));
            }
        } else if (n != d.end() || !d.contains("notes")) {
            damaged = true;
        }
        if (auto del = d.find("deleted"); del != d.end() && del->is_object()) {
            for (auto& [rel, t] : del->items()) {
                if (t.is_number_integer()) deleted_.emplace(rel, t.get<int64_t>());
                else damaged = true;
            }
        } else if (del != d.end()) {
            damaged = true;
        }
    }
    // Once the index is damaged, collection is turned off for this run, because a lost entry may
    // still refer to objects that collect would otherwise remove.
    if (!damaged) return;
    // Kept aside for the student (or us) to look at; the good parts are written anew.
    may_collect_ = false;
    // Marking the index dirty makes the next flush write the parts that were read as a new index.
    dirty_ = true;
    fs::path aside = folder_ / ("index.json.damaged-" + stamp());
    // If a file with that name already exists, for example from a second run within the same
    // second, -2, -3 and so on are added until the name is free.
    for (int k = 2; exists_no_follow(aside); ++k)
        aside = folder_ / ("index.json.damaged-" + stamp() + "-" + std::to_string(k));
    if (::rename(index.c_str(), aside.c_str()) != 0)
        log_line("(history: couldn't move the damaged index aside: " + os_error_text(errno) + ")");
    else log_line("(history: the index couldn't be read whole; it was kept as " + path_text(aside) + ")");
}

// The object is written to a temporary file and then renamed into place, so a reader sees either
// no object file or a whole one. A failure is logged, the temporary file is removed, and the call
// returns false.
bool History::write_object(const std::string& h, std::string_view bytes) const {
    fs::path target = object_path(h);
    auto packed = deflate6(bytes);
    if (!packed) {
        log_line("(history: couldn't save a copy: compression failed)");
        return false;
    }
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        log_line("(history: couldn't save a copy: " + os_error_text(ec) + ")");
        return false;
    }
    // A name of its own per writer: two threads may store the same text at once.
    static std::atomic<unsigned> counter{0};
    fs::path tmp = target;
    tmp += "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && write_all(fd, *packed);
    // errno is saved straight after the write, before close can overwrite it.
    int err = errno;
    // A failed close counts only when the write succeeded, so the first error is the one reported.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        log_line("(history: couldn't save a copy: " + os_error_text(err) + ")");
    }
    return ok;
}

// Blocks until no queued job for this note remains. The flusher notifies settled_ after each job.
void History::wait_queued(const std::string& rel) {
    std::unique_lock<std::mutex> lk(wake_mu_);
    settled_.wait(lk, [&] { return !queued_.count(rel); });
}

// Hands the copy to the flusher thread. queued_ counts the jobs per note, so settle and put can
// wait for one note alone. When the store is closing or the queue holds max_queued jobs, the copy
// is written here instead, after that note's queued jobs, so its versions stay in order.
void History::put_after(const std::string& rel_in, std::string text, const std::string& by) {
    const std::string rel = key_of(rel_in);
    {
        std::lock_guard<std::mutex> g(wake_mu_);
        if (!ending_ && jobs_.size() < max_queued) {
            ++queued_[rel];
            jobs_.push_back(Job{rel, std::move(text), by});
            wake_.notify_all();
            return;
        }
    }
    // Closing (no thread left to do it) or a full queue: written here, in the note's order.
    wait_queued(rel);
    put_now(rel, text, by, false);
    flush_soon();
}

void History::settle(const std::string& rel) { wait_queued(key_of(rel)); }

void History::settle() {
    std::unique_lock<std::mutex> lk(wake_mu_);
    settled_.wait(lk, [&] { return queued_.empty(); });
}

// The synchronous form: it waits for the note's queued copies first, so this version lands after
// them.
bool History::put(const std::string& rel_in, std::string_view text, const std::string& by, bool fold) {
    const std::string rel = key_of(rel_in);
    wait_queued(rel);
    return put_now(rel, text, by, fold);
}

// Returns true only when a version was added or folded. A text larger than MAX_BYTES, a failed
// object write, or a text equal to the latest version returns false.
bool History::put_now(const std::string& rel, std::string_view text, const std::string& by, bool fold) {
    std::string norm = norm_text(text);
    if (norm.size() > MAX_BYTES) return false;
    std::string h = sha1_hex(norm).substr(0, 20);
    {
        // The common case: the text is already the note's latest version.
        std::lock_guard<std::recursive_mutex> g(mu_);
        auto it = notes_.find(rel);
        // Text equal to the latest version adds nothing, but a deleted note that comes back with
        // the same text is no longer listed as deleted.
        if (it != notes_.end() && !it->second.empty() && it->second.back().h == h) {
            if (deleted_.erase(rel)) dirty_ = true;
            return false;
        }
    }
    // Compressing and writing happen outside the lock; objects are named by their text.
    struct stat st {};
    fs::path obj = object_path(h);
    bool wrote = false;
    // Objects are named by the hash of their text, so an existing file already holds this text and
    // is not written again.
    if (::stat(obj.c_str(), &st) != 0) {
        if (!write_object(h, norm)) return false;
        wrote = true;
    }
    std::lock_guard<std::recursive_mutex> g(mu_);
    // The clean-up may have removed an old unused object meanwhile; it can't while we hold
    // the lock, so look again.
    if (!wrote && ::stat(obj.c_str(), &st) != 0) {
        if (!write_object(h, norm)) return false;
        wrote = true;
    }
    // New objects are kept in unsynced_ so the next flush forces them to disk before the index
    // that names them.
    if (wrote) unsynced_.push_back(h);
    // While collect runs, a hash used here is recorded so collect keeps its object, even though it
    // was absent from collect's first list of used hashes.
    if (collecting_) used_since_.insert(h);
    int64_t t = now();
    auto it = notes_.find(rel);
    if (it == notes_.end()) {
        std::vector<Version> list;
        auto rd = recent_del_.find(h);
        // A new path whose text was the latest text of a note deleted less than 120 seconds ago at
        // another path, which still has a history, takes over that note's whole list of versions.
        if (rd != recent_del_.end() && t - rd->second.t < kMoveWindow && rd->second.path != rel &&
            notes_.count(rd->second.path)) {
            // Moved or renamed: the history goes with the note.
            list = std::move(notes_[rd->second.path]);
            notes_.erase(rd->second.path);
            deleted_.erase(rd->second.path);
            recent_del_.erase(rd);
        } else {
            // The arrival is remembered so that mark_deleted can still see a move whose deletion
            // arrives after it.
            fresh_[h] = Seen{rel, t};
        }
        it = notes_.emplace(rel, std::move(list)).first;
        dirty_ = true;
    }
    if (deleted_.erase(rel)) dirty_ = true;
    auto& list = it->second;
    // This applies when the list taken over from a move already ends with this text.
    if (!list.empty() && list.back().h == h) return false;
    // w starts equal to t, which makes this version the first of a possible fold run.
    Version v{t, h, static_cast<int64_t>(norm.size()), by, t};
    // A fold needs fold requested, at least two versions so the first is never replaced, the same
    // author, an empty author or the one other author allowed here, and less than 600 seconds
    // since w. With w=1000, a save at t=1400 replaces the last version and keeps w=1000, while a
    // save at t=1700 adds a new one.
    if (fold && list.size() >= 2 && t - list.back().w < kFoldWindow && list.back().by == by &&
        (by.empty() || by == "claude")) {
        v.w = list.back().w;
        list.back() = std::move(v);
    } else {
        list.push_back(std::move(v));
    }
    // Past KEEP versions, the oldest ones after the first are removed, so a note's first version
    // always stays.
    if (list.size() > KEEP)
        list.erase(list.begin() + 1, list.begin() + 1 + static_cast<std::ptrdiff_t>(list.size() - KEEP));
    dirty_ = true;
    return true;
}

// Stores the text's object without adding a version. It returns true when the object already
// exists or was written.
bool History::store_object(std::string_view text) {
    std::string norm = norm_text(text);
    if (norm.size() > MAX_BYTES) return false;
    std::string h = sha1_hex(norm).substr(0, 20);
    struct stat st {};
    if (::stat(object_path(h).c_str(), &st) == 0) return true;
    if (!write_object(h, norm)) return false;
    std::lock_guard<std::recursive_mutex> g(mu_);
    unsynced_.push_back(h);
    if (collecting_) used_since_.insert(h);
    return true;
}

// Waits for the note's queued copies first, so the deletion is recorded after them.
void History::mark_deleted(const std::string& rel_in) {
    const std::string rel = key_of(rel_in);
    wait_queued(rel);
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = notes_.find(rel);
    if (it == notes_.end() || it->second.empty()) return;
    int64_t t = now();
    const std::string h = it->second.back().h;
    auto fr = fresh_.find(h);
    // The same text reached another path less than 120 seconds before. If that path has only its
    // single new version, it takes this note's whole history instead of starting a new one.
    if (fr != fresh_.end() && fr->second.path != rel && t - fr->second.t < kMoveWindow) {
        auto other = notes_.find(fr->second.path);
        if (other != notes_.end() && other->second.size() == 1) {
            // The text arrived at another path just before: a move seen in the other order.
            other->second = std::move(it->second);
            deleted_.erase(fr->second.path);
            notes_.erase(it);
            fresh_.erase(fr);
            deleted_.erase(rel);
            dirty_ = true;
            return;
        }
    }
    // Otherwise the deletion time is recorded, and the latest hash is remembered so that put_now
    // can match a later arrival as a move.
    deleted_[rel] = t;
    recent_del_[h] = Seen{rel, t};
    dirty_ = true;
}

// Returns a copy made under the lock, so the caller never holds a reference into notes_.
std::vector<Version> History::versions(const std::string& rel) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = notes_.find(key_of(rel));
    return it == notes_.end() ? std::vector<Version>{} : it->second;
}

bool History::holds(const std::string& rel, std::string_view text) const {
    std::string h = sha1_hex(norm_text(text)).substr(0, 20);
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = notes_.find(key_of(rel));
    return it != notes_.end() && !it->second.empty() && it->second.back().h == h;
}

// The canonical form is used so that inside_vault compares like with like. If resolving fails, the
// path is kept as given.
void History::set_vault(const fs::path& vault) {
    std::error_code ec;
    fs::path v = fs::weakly_canonical(vault, ec);
    vault_ = ec ? vault : v;
}

// With no vault set, every path is accepted. Otherwise weakly_canonical resolves ".." and symbolic
// links, and the result must lie below the vault: a path that leaves it, the vault itself ("."),
// or a path that can't be resolved is refused.
bool History::inside_vault(const std::string& rel) const {
    if (vault_.empty()) return true;
    std::error_code ec;
    fs::path file = fs::weakly_canonical(vault_ / path_from_utf8(rel), ec);
    if (ec) return false;
    fs::path in = file.lexically_relative(vault_);
    return !in.empty() && *in.begin() != ".." && !in.is_absolute() && in != ".";
}

// O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps open from waiting on a FIFO. The file
// must be a regular file of at most 8 MiB and be read in full, and the inflated text must be at
// most MAX_BYTES and valid UTF-8.
std::optional<std::string> History::text(std::string_view h) const {
    if (!valid_hash(h)) return std::nullopt;
    fs::path p = object_path(h);
    struct stat st {};
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kMaxObjectFile;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ok = got == bytes.size();
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    auto out = inflate_limited(bytes, MAX_BYTES);
    if (!out || !is_valid_utf8(*out)) return std::nullopt;
    return out;
}

// Each deleted note that still has versions is listed with its name without a trailing ".md" in
// any case, its deletion time, its version count and its latest hash. The list is sorted newest
// first and cut to 300 entries.
json History::deleted_list() const {
    struct Item {
        std::string p;
        int64_t t;
        std::size_t n;
        std::string h;
    };
    std::vector<Item> items;
    {
        std::lock_guard<std::recursive_mutex> g(mu_);
        for (const auto& [rel, t] : deleted_) {
            auto it = notes_.find(rel);
            if (it == notes_.end() || it->second.empty()) continue;
            std::string p = rel;
            if (p.size() >= 3 && ends_with(ascii_lower(p.substr(p.size() - 3)), ".md")) p.resize(p.size() - 3);
            items.push_back({std::move(p), t, it->second.size(), it->second.back().h});
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.t > b.t; });
    if (items.size() > 300) items.resize(300);
    json out = json::array();
    for (auto& i : items) out.push_back(json{{"p", i.p}, {"t", i.t}, {"n", i.n}, {"h", i.h}});
    return out;
}

std::size_t History::note_count() const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    return notes_.size();
}

// Runs from flush while mu_ is held.
void History::forget_old(int64_t t) {
    for (auto* m : {&fresh_, &recent_del_})
        for (auto it = m->begin(); it != m->end();) it = t - it->second.t > kForget ? m->erase(it) : std::next(it);
}

// Writes the index by hand in the shape load reads back, with each version as [t, h, s, by, w].
// The caller must hold mu_, as flush does.
std::string History::serialise() const {
    std::string out;
    out.reserve(64 + notes_.size() * 96);
    out += "{\"v\":1,\"notes\":{";
    bool first = true;
    for (const auto& [rel, list] : notes_) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, rel);
        out += ":[";
        for (std::size_t k = 0; k < list.size(); ++k) {
            const Version& v = list[k];
            if (k) out.push_back(',');
            out.push_back('[');
            out += std::to_string(v.t);
            out.push_back(',');
            append_json_string(out, v.h);
            out.push_back(',');
            out += std::to_string(v.s);
            out.push_back(',');
            append_json_string(out, v.by);
            out.push_back(',');
            out += std::to_string(v.w);
            out.push_back(']');
        }
        out.push_back(']');
    }
    out += "},\"deleted\":{";
    first = true;
    for (const auto& [rel, t] : deleted_) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, rel);
        out.push_back(':');
        out += std::to_string(t);
    }
    out += "}}";
    return out;
}

// flush_mu_ runs flushes one at a time, so an older snapshot can't replace a newer index. The
// snapshot is taken under mu_, and the slow disk work happens after mu_ is released.
void History::flush() {
    std::lock_guard<std::mutex> order(flush_mu_);
    std::string bytes;
    std::vector<std::string> objects;
    {
        std::lock_guard<std::recursive_mutex> g(mu_);
        forget_old(now());
        // With nothing changed nothing is written, but old move memories are still dropped.
        if (!dirty_) return;
        bytes = serialise();
        objects.swap(unsynced_);
        dirty_ = false;
    }
    // The objects the index names reach the disk before the index does.
    if (objects.size() > 64) {
        int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    } else {
        for (const std::string& h : objects) {
            int fd = ::open(object_path(h).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            ::fsync(fd);
            ::close(fd);
        }
    }
    Status st = create_folders(folder_);
    // If writing fails, dirty_ is set again below, so the index is tried again on a later flush.
    if (st) st = durable_replace(folder_ / "index.json", bytes, false);
    if (!st) {
        std::string why = st.error();
        // Only the text after the last ": " of the error is logged.
        if (auto colon = why.rfind(": "); colon != std::string::npos) why = why.substr(colon + 2);
        log_line("(history: couldn't save the index: " + why + ")");
        std::lock_guard<std::recursive_mutex> g(mu_);
        dirty_ = true;  // written again after the next change
    }
}

// Asks the flusher to write the index soon and returns without waiting for it.
void History::flush_soon() {
    {
        std::lock_guard<std::mutex> g(wake_mu_);
        wake_flag_ = true;
    }
    wake_.notify_all();
}

// Wakes on the flag, on ending_ or on queued jobs. Each job runs with wake_mu_ released, and the
// note's count drops afterwards. The index is then flushed once if any job ran or a flush was
// asked for.
void History::flusher() {
    std::unique_lock<std::mutex> lk(wake_mu_);
    for (;;) {
        wake_.wait(lk, [&] { return wake_flag_ || ending_ || !jobs_.empty(); });
        bool wrote = false;
        while (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lk.unlock();
            // The exception is caught so the note's count below still drops; otherwise anyone
            // waiting on that note would wait forever.
            try {
                put_now(job.rel, job.text, job.by, false);
            } catch (const std::exception& e) {
                log_line(std::string("(history: couldn't save a copy: ") + e.what() + ")");
            }
            lk.lock();
            if (--queued_[job.rel] == 0) queued_.erase(job.rel);
            settled_.notify_all();
            wrote = true;
        }
        if (ending_) return;  // the destructor flushes
        // A wake-up with no job, no request and no ending does nothing.
        if (!wake_flag_ && !wrote) continue;
        wake_flag_ = false;
        lk.unlock();
        flush();
        lk.lock();
    }
}

// Removes object files named by no version, and leftover .tmp files, whose modification time is at
// least min_age seconds old. Nothing is removed after a damaged index. Hashes used after the first
// scan are caught through used_since_.
std::size_t History::collect(int64_t min_age) {
    if (!may_collect_) return 0;
    std::size_t removed = 0;
    std::set<std::string> used;
    {
        std::lock_guard<std::recursive_mutex> g(mu_);
        for (const auto& [rel, list] : notes_)
            for (const Version& v : list) used.insert(v.h);
        collecting_ = true;
        used_since_.clear();
    }
    // Clears collecting_ and used_since_ on every return path, including the early return when the
    // objects folder can't be opened.
    struct Done {
        History& h;
        ~Done() {
            std::lock_guard<std::recursive_mutex> g(h.mu_);
            h.collecting_ = false;
            h.used_since_.clear();
        }
    } done{*this};
    int64_t cutoff = wall_seconds() - min_age;
    fs::path objects = folder_ / "objects";
    DIR* top = ::opendir(objects.c_str());
    if (!top) return 0;
    std::vector<std::string> shards;
    while (struct dirent* e = ::readdir(top)) {
        std::string n = e->d_name;
        // Only two-character names are shard folders. ".." is excluded here, and "." has one
        // character.
        if (n.size() == 2 && n != "..") shards.push_back(n);
    }
    ::closedir(top);
    for (const std::string& shard : shards) {
        fs::path dir = objects / shard;
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        std::vector<std::string> names;
        while (struct dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
        ::closedir(d);
        for (const std::string& n : names) {
            // An object's name is 20 hex digits followed by ".z", 22 characters in all.
            bool object = n.size() == 22 && ends_with(n, ".z") && valid_hash(std::string_view(n).substr(0, 20));
            bool leftover = ends_with(n, ".tmp");
            if (!object && !leftover) continue;
            fs::path p = dir / n;
            struct stat st {};
            // Files newer than the cutoff are skipped, so a temporary file being written or an
            // object just written is left alone. So is anything that is not a regular file.
            if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtim.tv_sec > cutoff) continue;
            // Decided and removed under the lock, so a put that starts using it sees it gone.
            std::lock_guard<std::recursive_mutex> g(mu_);
            // Holding mu_ here matches put_now, which checks again under the same lock whether its
            // object still exists.
            if (object) {
                std::string h = n.substr(0, 20);
                if (used.count(h) || used_since_.count(h)) continue;
            }
            if (::unlink(p.c_str()) == 0) ++removed;
        }
    }
    return removed;
}

// At start, records the current text of every live note. A note with no history gets author
// "start"; a known note gets "outside", so text changed while the viewer was closed becomes a
// version, and unchanged text adds nothing. Notes with a history that are no longer live are then
// marked deleted, and the index is flushed and collected. stop is checked between notes.
void History::baseline(Brain& brain, const std::atomic<bool>& stop) {
    std::vector<std::string> live;
    {
        std::lock_guard<std::recursive_mutex> g(brain.lock);
        for (std::size_t i = 0; i < brain.relof.size(); ++i)
            if (brain.is_live(static_cast<int>(i))) live.push_back(brain.relof[i]);
    }
    // Notes are visited in sorted path order.
    std::sort(live.begin(), live.end());
    for (const std::string& rel : live) {
        if (stop) return;
        std::string bytes;
        // A note outside the vault or whose file can't be read as a regular file is skipped.
        if (!inside_vault(rel) || !read_regular_file(brain.vault / path_from_utf8(rel), bytes)) continue;
        bool known;
        {
            std::lock_guard<std::recursive_mutex> g(mu_);
            auto it = notes_.find(key_of(rel));
            known = it != notes_.end() && !it->second.empty();
        }
        // The bytes are made valid UTF-8 before storing, because text() returns nothing for an
        // object that isn't.
        put(rel, to_valid_utf8(bytes), known ? "outside" : "start", false);
    }
    if (stop) return;
    {
        // Liveness is taken again now: notes made since the list above are not deleted ones.
        std::lock_guard<std::recursive_mutex> bg(brain.lock);
        std::set<std::string> now_live;
        for (std::size_t i = 0; i < brain.relof.size(); ++i)
            if (brain.is_live(static_cast<int>(i))) now_live.insert(key_of(brain.relof[i]));
        std::vector<std::string> gone;
        {
            std::lock_guard<std::recursive_mutex> g(mu_);
            for (const auto& [rel, list] : notes_)
                if (!list.empty() && !now_live.count(rel) && !deleted_.count(rel)) gone.push_back(rel);
        }
        for (const std::string& rel : gone) mark_deleted(rel);
    }
    flush();
    if (stop) return;
    // Collection runs only when the loop was not stopped, and with the default age.
    collect();
    log_line("Note history: " + std::to_string(note_count()) + " notes in " + path_text(folder_));
}

// The save hook: folding is allowed, an absent author is stored as empty, and a path outside the
// vault is ignored.
void History::record(const std::string& rel, const std::string& text, const std::optional<std::string>& by) {
    if (inside_vault(rel)) put(rel, text, by.value_or(""), true);
}

// Forwards to mark_deleted, which waits for the note's queued copies and may record a move instead
// of a deletion.
void History::deleted(const std::string& rel) { mark_deleted(rel); }

}  // namespace lf::atlas
