// Incremental updates of the model: the activity log and new, edited and deleted notes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <unordered_set>

#include "brain.hpp"
#include "change_source.hpp"
#include "files.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace lf::atlas {

namespace {

// Keeps the model in step with the vault by polling. Each round reads the new tail of the activity
// log and compares note files against the stored mtimes, then applies creations, edits and
// deletions under the model's recursive lock and returns them as JSON events. poll walks every
// note, poll_paths rechecks only the folders and files it is given, and tail_log reads only the
// log; all three serialize on poll_mu_. Found carries what was read from disk, so that file reads
// happen before the model lock is taken. Notes linking to a missing name wait in unresolved and
// are relinked when a note of that name is created.
const Regex& log_re() {
    // The verb is matched case-insensitively at a word boundary; blanks, colons, bars and dashes
    // after it are skipped, and group 2 is the rest. For example, "  edit: notes/a.md" gives
    // "edit" and "notes/a.md".
    static const Regex re("^\\s*(READ|EDIT|CREATE|STEP|LINK)\\b[\\s:|\\-]*(.*)", Regex::icase);
    return re;
}
const Regex& arrow_re() {
    // Matches the first arrow, ASCII or Unicode, with the blanks around it; for a LINK line only
    // the part before it is kept.
    static const Regex re("\\s*(?:->|→)\\s*");
    return re;
}

// An unknown author becomes JSON null in events.
json by_json(const std::optional<std::string>& by) { return by ? json(*by) : json(nullptr); }

// Trims any of chars from both ends; a string made only of those chars gives "". For example,
// "\"a.md\"" with quote chars gives a.md.
std::string strip_chars(std::string s, std::string_view chars) {
    std::size_t a = s.find_first_not_of(chars);
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(chars);
    return s.substr(a, b - a + 1);
}

}  // namespace

// The name is matched case-insensitively, and the mark holds only while now() minus the stamp is
// below 45.
std::optional<std::string> Brain::author_mark(const std::string& name) const {
    auto it = claude_seen.find(lower_key(name));
    if (it != claude_seen.end() && now() - it->second < 45.0) return std::string("claude");
    return std::nullopt;
}

// What one poll read from disk before taking the model's lock.
struct Brain::Found {
    std::string log_text;                             // new part of the activity log
    std::map<std::string, int64_t> created, changed;  // path order, as the events go out
    // Paths that have a stored mtime but were not found this round.
    std::set<std::string> gone;
    std::unordered_map<std::string, std::string> texts;  // notes read this round
    std::unordered_map<std::string, Meta> metas;         // of the created notes
};

namespace {

// At most this much of the activity log is taken in one round; a log that grew more than this
// at once is read from its last whole line within it.
constexpr uint64_t kLogChunk = 4u << 20;

}  // namespace

// The new part of the activity log; never blocks and never opens anything but a regular file.
std::string Brain::read_log() {
    std::string out;
    struct stat st {};
    int fd = open_regular_file(vault / LOG_NAME, st);
    if (fd < 0) return out;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // log_pos is the file size seen at the last read. With log_pos 1000 and size 1500, bytes 1000
    // to 1499 are read; if the size is now 800, reading starts at 0.
    uint64_t from = size < log_pos ? 0 : log_pos;  // replaced or cut short: read it again
    bool cut = false;
    // For example, 10 MiB of new log read from 0 keeps only the last 4 MiB, and the text up to the
    // first newline is dropped below, so a partial first line is never parsed.
    if (size - from > kLogChunk) {
        from = size - kLogChunk;
        cut = true;
    }
    out.resize(size - from);
    std::size_t got = 0;
    // pread works at explicit offsets; an error or end of file stops the loop, and out is shrunk
    // to what was actually got.
    while (got < out.size()) {
        ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    if (cut) {
        std::size_t nl = out.find('\n');
        // If the chunk holds no newline at all, all of it is dropped.
        out.erase(0, nl == std::string::npos ? out.size() : nl + 1);
    }
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        // The next round starts at the size seen at the stat, even if fewer bytes were read.
        log_pos = size;
    }
    return out;
}

std::vector<json> Brain::tail_log() {
    // poll_mu_ is taken before the model lock, the same order as in poll and apply.
    std::lock_guard<std::mutex> pg(poll_mu_);
    std::string text = read_log();
    std::lock_guard<std::recursive_mutex> g(lock);
    return log_events(text);
}

// Callers hold the model lock, since this writes claude_seen and calls resolve.
std::vector<json> Brain::log_events(const std::string& bytes) {
    std::vector<json> events;
    if (bytes.empty()) return events;
    std::string text = to_valid_utf8(bytes);
    text = replace_all(std::move(text), "\xEF\xBF\xBD", "");

    // Absolute paths in log lines are cut down by this lowered prefix, with backslashes made '/'
    // and one trailing slash, e.g. "/Home/V//" becomes "/home/v/".
    std::string vault_prefix = lower_key(replace_all(vault.generic_string(), "\\", "/"));
    while (!vault_prefix.empty() && vault_prefix.back() == '/') vault_prefix.pop_back();
    vault_prefix += '/';

    for (std::string line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto m = log_re().search(line);
        if (!m) continue;
        std::string verb = ascii_lower(m->str(1));
        std::string rest = strip_chars(trim(m->str(2)), "\"'`");
        // A step keeps at most 160 characters of its text; an empty step gives no event.
        if (verb == "step") {
            if (!rest.empty())
                events.push_back(json{{"kind", "step"}, {"text", cut_chars(rest, 160)}, {"by", "claude"}});
            continue;
        }
        if (verb == "link") {
            // "a.md -> b.md" keeps "a.md" and is reported as an edit of the linking note.
            if (auto a = arrow_re().search(rest)) rest = rest.substr(0, a->begin());
            verb = "edit";
        }
        std::string path = replace_all(rest, "\\", "/");
        // The prefix is compared case-insensitively but cut by byte length, e.g.
        // "/home/v/Notes/x.md" becomes "Notes/x.md".
        if (starts_with(lower_key(path), vault_prefix)) path = path.substr(vault_prefix.size());
        if (starts_with(path, "./")) path = path.substr(2);
        std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        // The bare name is the last segment without a case-insensitive ".md", e.g. "Notes/X.MD"
        // gives "X".
        if (name.size() >= 3 && ascii_lower(name.substr(name.size() - 3)) == ".md") name.resize(name.size() - 3);
        // The stamp is set even when the path does not resolve, so the file event that follows for
        // that name is tagged.
        claude_seen[lower_key(name)] = now();
        if (auto i = resolve(path)) {
            events.push_back(json{{"kind", verb}, {"i", *i}, {"by", "claude"}});
        } else if (verb != "create") {
            events.push_back(json{{"kind", verb}, {"name", name}, {"by", "claude"}});
        }
    }
    return events;
}

// found must hold the text and the Meta for rel, as apply arranges; .at throws otherwise.
std::optional<json> Brain::on_create(const std::string& rel, int64_t mtime_ns, const Found& found) {
    const std::string& text = found.texts.at(rel);
    const Meta& m = found.metas.at(rel);
    auto [gi, new_group] = group(m.group);
    int i = add(rel, mtime_ns, m);
    EdgeList added = set_links(i, text, true).first;
    // Notes whose links waited for this name can now reach it.
    auto waiting = unresolved.find(lower_key(m.name));
    if (waiting != unresolved.end()) {
        std::set<int> linkers = std::move(waiting->second);
        unresolved.erase(waiting);
        for (int j : linkers) {
            // The new note itself and deleted linkers are skipped.
            if (j == i || !is_live(j)) continue;
            auto t = found.texts.find(relof[j]);
            // Read before the lock was taken; a note only linked up here is read now.
            std::string jt = t != found.texts.end() ? t->second : read_text(vault / path_from_utf8(relof[j]));
            // Each linker's new edges join added only once.
            for (const Edge& e : set_links(j, jt, true).first)
                if (std::find(added.begin(), added.end(), e) == added.end()) added.push_back(e);
        }
    }
    auto by = author_mark(m.name);
    if (history) history->record(rel, text, by);
    json ev = json::object();
    ev["kind"] = "create";
    ev["i"] = i;
    ev["node"] = node_json(nodes[i]);
    ev["by"] = by_json(by);
    ev["add"] = edges_json(added);
    // Group details are sent only when this creation made the group.
    if (new_group) {
        ev["group"] = json{{"name", groups[gi].name}, {"color", groups[gi].color}};
        ev["gi"] = gi;
    }
    return ev;
}

// The live node of exactly this path; paths that differ only in case are told apart.
std::optional<int> Brain::node_for_rel(const std::string& rel) const {
    // rel is expected to end in ".md", whose three bytes are cut. index is keyed
    // case-insensitively, so case variants of a path share a key, and the relof check picks the
    // exact one; otherwise the by_name list for the file's name is searched.
    std::string key = lower_key(rel.substr(0, rel.size() - 3));
    auto it = index.find(key);
    if (it != index.end() && is_live(it->second) && relof[it->second] == rel) return it->second;
    std::string file = rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1);
    auto bn = by_name.find(lower_key(file.substr(0, file.size() - 3)));
    if (bn != by_name.end())
        for (int i : bn->second)
            if (is_live(i) && relof[i] == rel) return i;
    return std::nullopt;
}

std::optional<json> Brain::on_edit(const std::string& rel, int64_t mtime_ns, const std::string& text) {
    // The mtime is stored even without a matching node, so the same change is not reported again
    // next round.
    mtimes[rel] = mtime_ns;
    auto found = node_for_rel(rel);
    if (!found) return std::nullopt;
    int i = *found;
    auto [added, removed] = set_links(i, text, true);
    // Nanoseconds become whole seconds, e.g. 12345678900 gives 12.
    nodes[i].m = mtime_ns / 1000000000;
    auto by = author_mark(nodes[i].n);
    if (history) history->record(rel, text, by);
    json ev = json::object();
    ev["kind"] = "edit";
    ev["i"] = i;
    ev["by"] = by_json(by);
    ev["add"] = edges_json(added);
    ev["rem"] = edges_json(removed);
    ev["m"] = nodes[i].m;
    return ev;
}

std::optional<json> Brain::on_delete(const std::string& rel) {
    // The stored mtime and the history are cleared even when no node matches.
    mtimes.erase(rel);
    if (history) history->deleted(rel);
    auto found = node_for_rel(rel);
    if (!found) return std::nullopt;
    int i = *found;
    std::string key = lower_key(rel.substr(0, rel.size() - 3));
    // The key is removed only when it points to this node, since a case variant of the path may
    // own it.
    if (auto it = index.find(key); it != index.end() && it->second == i) index.erase(it);
    EdgeList rem;
    // Each removed edge is written with its lower index first.
    for (int j : nbrs(i)) rem.push_back(i < j ? Edge{i, j} : Edge{j, i});
    // Notes that linked here wait for a note of this name again, so a re-created note gets
    // its links back without those notes being edited.
    std::string lname = lower_key(nodes[i].n);
    if (auto r = in.find(i); r != in.end())
        for (int j : r->second)
            if (j != i && is_live(j)) unresolved[lname].insert(j);
    // The index stays taken but is marked dead, so other nodes' indices in earlier events keep
    // their meaning.
    dead.insert(i);
    if (auto o = out.find(i); o != out.end()) {
        for (int j : o->second)
            if (auto r = in.find(j); r != in.end()) r->second.erase(i);
        out.erase(o);
    }
    // The node leaves its name's list, and an emptied list is erased.
    auto& same = by_name[lname];
    same.erase(std::remove(same.begin(), same.end(), i), same.end());
    if (same.empty()) by_name.erase(lname);
    return json{{"kind", "delete"}, {"i", i}, {"rem", edges_json(rem)}};
}

// Reads what the found changes need (texts, the new notes' classes, the texts of notes waiting
// for a new name), then applies everything under the model's lock. Runs under `poll_mu_`, the
// only place the graph changes, so the model is read here without its lock.
std::vector<json> Brain::apply(Found& f) {
    // Texts are read before the lock is taken; emplace keeps one read per path.
    for (const auto* list : {&f.created, &f.changed})
        for (const auto& [rel, t] : *list) f.texts.emplace(rel, read_text(vault / path_from_utf8(rel)));
    std::vector<std::string> waiting;
    for (const auto& [rel, t] : f.created) {
        // The class comes from the new note's text; notes waiting for its name are gathered so
        // their texts are read before locking as well.
        Meta m = meta(rel, f.texts[rel]);
        if (auto w = unresolved.find(lower_key(m.name)); w != unresolved.end())
            for (int j : w->second)
                if (is_live(j)) waiting.push_back(relof[j]);
        f.metas.emplace(rel, std::move(m));
    }
    for (const std::string& rel : waiting)
        if (!f.texts.count(rel)) f.texts.emplace(rel, read_text(vault / path_from_utf8(rel)));

    std::lock_guard<std::recursive_mutex> g(lock);
    // Log events come first, then creations, edits and deletions; because edits run after
    // creations, a link to a note created this round already resolves.
    std::vector<json> events = log_events(f.log_text);
    std::vector<std::optional<json>> done;
    for (const auto& [rel, t] : f.created) done.push_back(on_create(rel, t, f));
    for (const auto& [rel, t] : f.changed) done.push_back(on_edit(rel, t, f.texts[rel]));
    for (const std::string& rel : f.gone) done.push_back(on_delete(rel));
    // Changes with no matching node (nullopt) and empty events give nothing.
    for (auto& e : done)
        if (e && !e->empty()) events.push_back(std::move(*e));
    return events;
}

std::vector<json> Brain::poll() {
    std::lock_guard<std::mutex> pg(poll_mu_);
    Found f;
    f.log_text = read_log();
    // One stat and one hash lookup per note; only new, changed and gone notes are copied.
    std::size_t matched = 0;
    // created and changed are ordered maps, so events go out in path order.
    walk_files([&](const std::string& rel, int64_t t) {
        auto known = mtimes.find(std::string_view(rel));
        if (known == mtimes.end()) {
            f.created.emplace(rel, t);
        } else {
            ++matched;
            if (known->second != t) f.changed.emplace(rel, t);
        }
    });
    // matched counts stored paths seen in this walk. For example, 10 stored and 9 matched means at
    // least one note is gone, and a second walk finds which.
    if (matched < mtimes.size()) {
        // Something is gone: a second walk names what is still there.
        std::unordered_set<std::string> present;
        present.reserve(mtimes.size());
        walk_files([&](const std::string& rel, int64_t) { present.insert(rel); });
        for (const auto& [rel, t] : mtimes)
            if (!present.count(rel)) f.gone.insert(rel);
    }
    return apply(f);
}

// Paths are vault-relative: LOG_NAME means the log, an empty path or one ending in '/' a folder,
// and anything else a single file.
std::vector<json> Brain::poll_paths(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> pg(poll_mu_);
    Found f;
    std::set<std::string> folders, files;
    bool log = false;
    for (const std::string& p : paths) {
        if (p == LOG_NAME) log = true;
        else if (p.empty() || p.back() == '/') folders.insert(p);
        else files.insert(p);
    }
    if (log) f.log_text = read_log();
    auto note = [&](const std::string& rel, int64_t t) {
        auto known = mtimes.find(std::string_view(rel));
        if (known == mtimes.end()) f.created.emplace(rel, t);
        else if (known->second != t) f.changed.emplace(rel, t);
    };
    auto covered = [&](const std::string& rel) {
        for (const std::string& d : folders)
            if (rel.compare(0, d.size(), d) == 0) return true;
        return false;
    };
    for (const std::string& d : folders) {
        // A folder inside another one named this round is read with it.
        bool inner = false;
        for (const std::string& o : folders)
            if (o.size() < d.size() && d.compare(0, o.size(), o) == 0) inner = true;
        if (inner) continue;
        std::unordered_set<std::string> present;
        walk_folder(d, [&](const std::string& rel, int64_t t) {
            present.insert(rel);
            note(rel, t);
        });
        // Stored notes under d that the walk did not see are gone. A folder refused by
        // walked_folder yields no walk, so every stored note under it is marked gone.
        for (const auto& [rel, t] : mtimes)
            if (rel.compare(0, d.size(), d) == 0 && !present.count(rel)) f.gone.insert(rel);
    }
    for (const std::string& rel : files) {
        if (covered(rel)) continue;
        std::size_t slash = rel.rfind('/');
        std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
        std::string name = rel.substr(folder.size());
        // Non-note names and files in refused folders are ignored, not even marked gone.
        if (!note_file_name(name) || !walked_folder(folder, hide_diary)) continue;
        struct stat st {};
        bool present = false;
        int fd = open_vault_folder(vault, folder);
        if (fd >= 0) {
            // fstatat follows links; only a regular file counts as present.
            present = ::fstatat(fd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
            ::close(fd);
        }
        if (present) note(rel, int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec));
        else if (mtimes.count(rel)) f.gone.insert(rel);
    }
    return apply(f);
}

std::string describe(const Brain& brain, const json& ev) {
    // Builds one human-readable line from an event.
    std::string kind = ev.value("kind", "");
    if (kind == "step") return "Claude step: " + ev.value("text", "");
    // The prefix is added only when "by" is a string equal to the author mark used in log events.
    std::string who = ev.contains("by") && ev["by"].is_string() && ev["by"] == "claude" ? "Claude " : "";
    std::string verb = kind == "read"     ? "read"
                       : kind == "edit"   ? "edited"
                       : kind == "create" ? "created"
                       : kind == "delete" ? "removed"
                                          : kind;
    std::string name = "?";
    if (ev.contains("i") && ev["i"].is_number_integer()) {
        int i = ev["i"].get<int>();
        // The node's name is read under the model lock; an index out of range leaves "?".
        std::lock_guard<std::recursive_mutex> g(brain.lock);
        if (i >= 0 && i < static_cast<int>(brain.nodes.size())) name = brain.nodes[i].n;
    } else if (ev.contains("name") && ev["name"].is_string()) {
        name = ev["name"].get<std::string>();
    }
    std::string links;
    if (ev.contains("add") && ev["add"].is_array() && !ev["add"].empty())
        links = " (+" + std::to_string(ev["add"].size()) + " links)";
    return who + verb + ": " + name + links;
}

}  // namespace lf::atlas
