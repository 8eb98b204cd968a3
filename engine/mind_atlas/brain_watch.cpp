// Incremental updates of the model: the activity log and new, edited and deleted notes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "brain.hpp"
#include "files.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace lf::atlas {

namespace {

const Regex& log_re() {
    static const Regex re("^\\s*(READ|EDIT|CREATE|STEP|LINK)\\b[\\s:|\\-]*(.*)", Regex::icase);
    return re;
}
const Regex& arrow_re() {
    static const Regex re("\\s*(?:->|→)\\s*");
    return re;
}

json by_json(const std::optional<std::string>& by) { return by ? json(*by) : json(nullptr); }

std::string strip_chars(std::string s, std::string_view chars) {
    std::size_t a = s.find_first_not_of(chars);
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(chars);
    return s.substr(a, b - a + 1);
}

}  // namespace

std::optional<std::string> Brain::author_mark(const std::string& name) const {
    auto it = claude_seen.find(lower_key(name));
    if (it != claude_seen.end() && now() - it->second < 45.0) return std::string("claude");
    return std::nullopt;
}

std::vector<json> Brain::tail_log() {
    std::vector<json> events;
    fs::path log = vault / LOG_NAME;
    int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return events;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return events;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size < log_pos) log_pos = 0;  // replaced or cut short: read it again from the start
    if (size == log_pos) {
        ::close(fd);
        return events;
    }
    std::string bytes(size - log_pos, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(log_pos + got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    log_pos = size;
    std::string text = to_valid_utf8(bytes);
    text = replace_all(std::move(text), "\xEF\xBF\xBD", "");

    std::string vault_prefix = lower_key(replace_all(vault.generic_string(), "\\", "/"));
    while (!vault_prefix.empty() && vault_prefix.back() == '/') vault_prefix.pop_back();
    vault_prefix += '/';

    for (std::string line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto m = log_re().search(line);
        if (!m) continue;
        std::string verb = ascii_lower(m->str(1));
        std::string rest = strip_chars(trim(m->str(2)), "\"'`");
        if (verb == "step") {
            if (!rest.empty())
                events.push_back(json{{"kind", "step"}, {"text", cut_chars(rest, 160)}, {"by", "claude"}});
            continue;
        }
        if (verb == "link") {
            if (auto a = arrow_re().search(rest)) rest = rest.substr(0, a->begin());
            verb = "edit";
        }
        std::string path = replace_all(rest, "\\", "/");
        if (starts_with(lower_key(path), vault_prefix)) path = path.substr(vault_prefix.size());
        if (starts_with(path, "./")) path = path.substr(2);
        std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        if (name.size() >= 3 && ascii_lower(name.substr(name.size() - 3)) == ".md") name.resize(name.size() - 3);
        claude_seen[lower_key(name)] = now();
        if (auto i = resolve(path)) {
            events.push_back(json{{"kind", verb}, {"i", *i}, {"by", "claude"}});
        } else if (verb != "create") {
            events.push_back(json{{"kind", verb}, {"name", name}, {"by", "claude"}});
        }
    }
    return events;
}

std::optional<json> Brain::on_create(const std::string& rel, int64_t mtime_ns) {
    std::string text = read_text(vault / path_from_utf8(rel));
    Meta m = meta(rel, text);
    auto [gi, new_group] = group(m.group);
    int i = add(rel, mtime_ns, m);
    EdgeList added = set_links(i, text, true).first;
    // Notes whose links waited for this name can now reach it.
    auto waiting = unresolved.find(lower_key(m.name));
    if (waiting != unresolved.end()) {
        std::set<int> linkers = std::move(waiting->second);
        unresolved.erase(waiting);
        for (int j : linkers) {
            if (j == i || !is_live(j)) continue;
            std::string jt = read_text(vault / path_from_utf8(relof[j]));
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
    if (new_group) {
        ev["group"] = json{{"name", groups[gi].name}, {"color", groups[gi].color}};
        ev["gi"] = gi;
    }
    return ev;
}

// The live node of exactly this path; paths that differ only in case are told apart.
std::optional<int> Brain::node_for_rel(const std::string& rel) const {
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

std::optional<json> Brain::on_edit(const std::string& rel, int64_t mtime_ns) {
    mtimes[rel] = mtime_ns;
    auto found = node_for_rel(rel);
    if (!found) return std::nullopt;
    int i = *found;
    std::string text = read_text(vault / path_from_utf8(rel));
    auto [added, removed] = set_links(i, text, true);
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
    mtimes.erase(rel);
    if (history) history->deleted(rel);
    auto found = node_for_rel(rel);
    if (!found) return std::nullopt;
    int i = *found;
    std::string key = lower_key(rel.substr(0, rel.size() - 3));
    if (auto it = index.find(key); it != index.end() && it->second == i) index.erase(it);
    EdgeList rem;
    for (int j : nbrs(i)) rem.push_back(i < j ? Edge{i, j} : Edge{j, i});
    // Notes that linked here wait for a note of this name again, so a re-created note gets
    // its links back without those notes being edited.
    std::string lname = lower_key(nodes[i].n);
    if (auto r = in.find(i); r != in.end())
        for (int j : r->second)
            if (j != i && is_live(j)) unresolved[lname].insert(j);
    dead.insert(i);
    if (auto o = out.find(i); o != out.end()) {
        for (int j : o->second)
            if (auto r = in.find(j); r != in.end()) r->second.erase(i);
        out.erase(o);
    }
    auto& same = by_name[lname];
    same.erase(std::remove(same.begin(), same.end(), i), same.end());
    if (same.empty()) by_name.erase(lname);
    return json{{"kind", "delete"}, {"i", i}, {"rem", edges_json(rem)}};
}

std::vector<json> Brain::poll() {
    std::lock_guard<std::recursive_mutex> g(lock);
    std::vector<json> events = tail_log();
    // One stat and one hash lookup per note; only new, changed and gone notes are copied.
    std::vector<ListedFile> created, changed;
    std::size_t matched = 0;
    walk_files([&](const std::string& rel, int64_t t) {
        auto known = mtimes.find(std::string_view(rel));
        if (known == mtimes.end()) {
            created.push_back({rel, t});
        } else {
            ++matched;
            if (known->second != t) changed.push_back({rel, t});
        }
    });
    std::vector<std::string> gone;
    if (matched < mtimes.size()) {
        // Something is gone: a second walk names what is still there.
        std::unordered_set<std::string> present;
        present.reserve(mtimes.size());
        walk_files([&](const std::string& rel, int64_t) { present.insert(rel); });
        for (const auto& [rel, t] : mtimes)
            if (!present.count(rel)) gone.push_back(rel);
        std::sort(gone.begin(), gone.end());
    }
    auto by_path = [](const ListedFile& a, const ListedFile& b) { return a.rel < b.rel; };
    std::sort(created.begin(), created.end(), by_path);
    std::sort(changed.begin(), changed.end(), by_path);
    std::vector<std::optional<json>> found;
    for (const ListedFile& f : created) found.push_back(on_create(f.rel, f.mtime_ns));
    for (const ListedFile& f : changed) found.push_back(on_edit(f.rel, f.mtime_ns));
    for (const std::string& rel : gone) found.push_back(on_delete(rel));
    for (auto& e : found)
        if (e && !e->empty()) events.push_back(std::move(*e));
    return events;
}

std::string describe(const Brain& brain, const json& ev) {
    std::string kind = ev.value("kind", "");
    if (kind == "step") return "Claude step: " + ev.value("text", "");
    std::string who = ev.contains("by") && ev["by"].is_string() && ev["by"] == "claude" ? "Claude " : "";
    std::string verb = kind == "read" ? "read" : kind == "edit" ? "edited" : kind == "create" ? "created"
                     : kind == "delete" ? "removed" : kind;
    std::string name = "?";
    if (ev.contains("i") && ev["i"].is_number_integer()) {
        int i = ev["i"].get<int>();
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
