// The graph model: notes, groups, link resolution, edges and the page document.
#include "brain.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "files.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace lf::atlas {

std::string clean_folder(std::string_view s);

namespace {

// Group names with a color of their own. Every other group takes the next color from CLASS_COLORS.
const std::vector<std::pair<std::string_view, std::string_view>> FIXED_COLORS = {
    {"Ideas", "#ffd166"},   {"Diary", "#ff7ab6"},    {"Inbox", "#8b93a7"}, {"School", "#c9cfe0"},
    {"Hobbies", "#7dffa1"}, {"Projects", "#ffa26b"}, {"Life", "#f2a0ff"},  {"Other", "#9aa3b8"}};
// Given out in turn by group(), so the thirteenth class group reuses the first color.
const std::array<const char*, 12> CLASS_COLORS = {"#5ee0ff", "#7c9dff", "#b388ff", "#4fffb0", "#ff9b5e", "#ff5e7e",
                                                  "#e8ff6b", "#5fb8ff", "#ffb3f0", "#9fffd9", "#ffcf8a", "#a0a8ff"};

// The match is exact and case-sensitive, so "ideas" gets no fixed color.
std::optional<std::string_view> fixed_color(std::string_view name) {
    for (auto& [n, c] : FIXED_COLORS)
        if (n == name) return c;
    return std::nullopt;
}

const Regex& type_re() {
    // The multiline flag lets ^ match at the start of any line in the front matter. For example,
    // "type: 'concept'" captures concept.
    static const Regex re("^type:\\s*['\\\"]?([\\w-]+)", Regex::multiline);
    return re;
}
const Regex& link_re() {
    // Captures the target before any "#", "^" or "|". For example, "[[Folder/Note#Part|shown]]"
    // gives "Folder/Note".
    static const Regex re("\\[\\[([^\\]\\|#\\^]+)(?:[#\\^][^\\]\\|]*)?(?:\\|[^\\]]*)?\\]\\]");
    return re;
}

// A layer not found in LAYERS maps to the last layer.
int layer_index(const std::string& layer) {
    for (std::size_t k = 0; k < LAYERS.size(); ++k)
        if (layer == LAYERS[k]) return static_cast<int>(k);
    return static_cast<int>(LAYERS.size()) - 1;
}

std::string strip_md(std::string s) {
    // The extension is matched without regard to case, so "Note.MD" gives "Note".
    if (s.size() >= 3 && lower_key(s.substr(s.size() - 3)) == ".md") s.resize(s.size() - 3);
    return s;
}

std::string last_segment(const std::string& s) {
    auto k = s.rfind('/');
    return k == std::string::npos ? s : s.substr(k + 1);
}

// Creation time in seconds, when the file system keeps one.
std::optional<int64_t> birth_seconds(const fs::path& p) {
#ifdef STATX_BTIME
    // Used only when the headers define STATX_BTIME. The mask check handles file systems that
    // don't report a birth time. In both cases the result is nullopt, and the creation time falls
    // back to the modification time.
    struct statx sx {};
    if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return int64_t(sx.stx_btime.tv_sec);
#endif
    return std::nullopt;
}

// Puts the smaller index first, so (5,2) and (2,5) become the same edge. This lets edges() remove
// duplicates by sorting.
Edge edge(int a, int b) { return a < b ? Edge{a, b} : Edge{b, a}; }

std::string today_iso() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

}  // namespace

double Brain::steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

json node_json(const Node& n) {
    json j = json::object();
    j["n"] = n.n;
    j["g"] = n.g;
    j["l"] = n.l;
    j["p"] = n.p;
    j["m"] = n.m;
    j["c"] = n.c;
    return j;
}

json edges_json(const EdgeList& edges) {
    json a = json::array();
    for (auto [x, y] : edges) a.push_back(json::array({x, y}));
    return a;
}

// Texts without "[[" skip the regex. Duplicate targets are kept.
std::vector<std::string> link_targets(std::string_view text) {
    std::vector<std::string> out;
    if (text.find("[[") == std::string_view::npos) return out;
    for (const auto& m : link_re().find_all(text)) out.emplace_back(m.str(1));
    return out;
}

Brain::Brain(fs::path vault_in, bool hide) : vault(std::move(vault_in)), hide_diary(hide) {}

Meta Brain::meta(const std::string& rel, std::string_view text) const {
    std::vector<std::string> parts = split(rel, '/');
    Meta m;
    std::string file = parts.back();
    // Drops the last three characters, taken to be ".md"; the other path segments are the note's
    // folders.
    m.name = file.size() >= 3 ? file.substr(0, file.size() - 3) : file;
    parts.pop_back();
    std::string type;
    if (starts_with(text, "---")) {
        // Front matter is read only when the text starts with "---". The region runs up to the
        // closing "\n---", or covers the first 600 code points when there is none.
        std::size_t end = text.find("\n---", 3);
        std::string region =
            end == std::string_view::npos ? cut_chars(text, 600) : std::string(text.substr(0, end + 1));
        if (auto mt = type_re().search(region)) type = std::string(mt->str(1));
    }
    json profile = load_profile();
    m.group = group_for(parts, profile);
    m.layer = layer_for(m.name, parts, type, m.group);
    return m;
}

// Returns the group's index and whether it was just created. Colors are fixed at creation, and
// class_color moves on only for names without a fixed color.
std::pair<int, bool> Brain::group(const std::string& name) {
    auto it = gidx.find(name);
    if (it != gidx.end()) return {it->second, false};
    std::string color;
    if (auto f = fixed_color(name)) color = std::string(*f);
    else color = CLASS_COLORS[static_cast<std::size_t>(class_color++) % CLASS_COLORS.size()];
    int gi = static_cast<int>(groups.size());
    groups.push_back({name, color});
    gidx[name] = gi;
    return {gi, true};
}

int Brain::add(const std::string& rel, int64_t mtime_ns, const Meta& m) {
    std::lock_guard<std::recursive_mutex> g(lock);
    int i = static_cast<int>(nodes.size());
    Node n;
    n.n = m.name;
    n.g = group(m.group).first;
    n.l = layer_index(m.layer);
    n.p = rel.size() >= 3 ? rel.substr(0, rel.size() - 3) : rel;
    // Divides nanoseconds into whole seconds, rounding toward negative infinity. For example,
    // 1500000000 gives 1 and -1 gives -1.
    n.m = mtime_ns >= 0 ? mtime_ns / 1000000000 : -((-mtime_ns + 999999999) / 1000000000);
    n.c = n.m;
    // The creation time is never later than the modification time.
    if (auto b = birth_seconds(vault / path_from_utf8(rel))) n.c = std::min(*b, n.m);
    nodes.push_back(std::move(n));
    relof.push_back(rel);
    // Both keys are lower-cased. The path key has no ".md", and by_name keeps indexes in the order
    // nodes were added, which resolve relies on.
    index[lower_key(nodes.back().p)] = i;
    by_name[lower_key(m.name)].push_back(i);
    mtimes[rel] = mtime_ns;
    return i;
}

void Brain::full_scan() {
    std::lock_guard<std::recursive_mutex> g(lock);
    struct Item {
        ListedFile f;
        Meta m;
        std::vector<std::string> targets;
        std::string text_for_history;
    };
    std::vector<Item> items;
    auto listed = list_files();
    items.reserve(listed.size());
    for (auto& f : listed) {
        std::string text = read_text(vault / path_from_utf8(f.rel));
        Item it{f, meta(f.rel, text), link_targets(text), {}};
        items.push_back(std::move(it));
    }
    std::vector<std::string> names;
    for (auto& it : items)
        if (std::find(names.begin(), names.end(), it.m.group) == names.end()) names.push_back(it.m.group);
    std::vector<std::pair<std::string, std::string>> classes, fixed;
    // Creates the class groups in alphabetical order first and the fixed-color groups after them.
    // Class colors therefore follow the names, not the order files were listed in.
    for (auto& n : names) (fixed_color(n) ? fixed : classes).push_back({lower_key(n), n});
    std::sort(classes.begin(), classes.end());
    std::sort(fixed.begin(), fixed.end());
    for (auto& [k, n] : classes) group(n);
    for (auto& [k, n] : fixed) group(n);
    std::vector<int> ids;
    ids.reserve(items.size());
    for (auto& it : items) ids.push_back(add(it.f.rel, it.f.mtime_ns, it.m));
    // Links are set only after every node exists, so a link to a note listed later still resolves.
    for (std::size_t k = 0; k < items.size(); ++k) set_link_targets(ids[k], items[k].targets, false);
    struct stat st {};
    // Records the activity log's current size, or 0 when the file is missing.
    log_pos = ::stat((vault / LOG_NAME).c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::optional<int> Brain::resolve(std::string_view target) const {
    // Tries the exact vault-relative path first. For example, "[[Ideas/Plan.md]]" becomes the key
    // "ideas/plan".
    std::string key = strip_md(lower_key(trim(target)));
    auto it = index.find(key);
    if (it != index.end() && !dead.count(it->second)) return it->second;
    // Otherwise matches on the last segment alone, even when a folder was given, and the candidate
    // with the fewest "/" wins.
    auto bn = by_name.find(last_segment(key));
    if (bn == by_name.end()) return std::nullopt;
    std::optional<int> best;
    std::ptrdiff_t best_depth = 0;
    for (int i : bn->second) {
        if (dead.count(i)) continue;
        std::ptrdiff_t depth = std::count(nodes[i].p.begin(), nodes[i].p.end(), '/');
        // Equal depth keeps the earlier note: the list is in creation order.
        if (!best || depth < best_depth) {
            best = i;
            best_depth = depth;
        }
    }
    return best;
}

// Neighbours count both directions and leave out self-links and dead nodes.
std::set<int> Brain::nbrs(int i) const {
    std::set<int> s;
    if (auto o = out.find(i); o != out.end())
        for (int j : o->second)
            if (j != i && is_live(j)) s.insert(j);
    if (auto r = in.find(i); r != in.end())
        for (int j : r->second)
            if (j != i && is_live(j)) s.insert(j);
    return s;
}

std::pair<EdgeList, EdgeList> Brain::set_links(int i, std::string_view text, bool diff) {
    return set_link_targets(i, link_targets(text), diff);
}

std::pair<EdgeList, EdgeList> Brain::set_link_targets(int i, const std::vector<std::string>& targets, bool diff) {
    std::lock_guard<std::recursive_mutex> g(lock);
    std::set<int> before;
    if (diff) before = nbrs(i);
    std::set<int> now;
    for (const auto& t : targets) {
        auto r = resolve(t);
        if (!r) {
            // Recorded under the target's lower-cased last segment, together with the note that
            // linked to it.
            unresolved[last_segment(strip_md(lower_key(trim(t))))].insert(i);
            continue;
        }
        if (*r == i) continue;
        now.insert(*r);
    }
    auto& o = out[i];
    // Removes `i` from the reverse sets of targets it no longer links to before adding the new
    // ones, so `in` stays the exact reverse of `out`.
    for (int j : o)
        if (!now.count(j)) {
            auto r = in.find(j);
            if (r != in.end()) r->second.erase(i);
        }
    for (int j : now) in[j].insert(i);
    o = std::move(now);
    if (!diff) return {};
    std::set<int> after = nbrs(i);
    EdgeList added, removed;
    // Edges are compared as undirected neighbour sets. If B already links to A and A then adds a
    // link to B, no edge is added.
    for (int j : after)
        if (!before.count(j)) added.push_back(edge(i, j));
    for (int j : before)
        if (!after.count(j)) removed.push_back(edge(i, j));
    return {added, removed};
}

EdgeList Brain::edges() const {
    std::lock_guard<std::recursive_mutex> g(lock);
    EdgeList e;
    for (const auto& [i, targets] : out) {
        if (!is_live(i)) continue;
        for (int j : targets)
            if (j != i && is_live(j)) e.push_back(edge(i, j));
    }
    // Sorting plus unique merges A→B and B→A into one edge.
    std::sort(e.begin(), e.end());
    e.erase(std::unique(e.begin(), e.end()), e.end());
    return e;
}

json Brain::data(bool live, bool demo, bool phone) {
    json doc = json::object();
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        // A vault path ending in "/" has an empty filename, so the name of its parent entry is
        // used.
        doc["vault"] = path_text(vault.filename().empty() ? vault.parent_path().filename() : vault.filename());
        doc["generated"] = today_iso();
        json ns = json::array();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            json n = node_json(nodes[i]);
            // Dead nodes stay in the list, marked "x": 1, so each node's position still equals its
            // index in "links".
            if (dead.count(static_cast<int>(i))) n["x"] = 1;
            ns.push_back(std::move(n));
        }
        doc["nodes"] = std::move(ns);
        doc["links"] = edges_json(edges());
        json gs = json::array();
        for (auto& gr : groups) gs.push_back(json{{"name", gr.name}, {"color", gr.color}});
        doc["groups"] = std::move(gs);
        doc["layers"] = json::array();
        for (auto* l : LAYERS) doc["layers"].push_back(l);
        doc["live"] = live;
        doc["demo"] = demo;
        doc["version"] = VERSION;
        doc["phone"] = phone;
        json profile = load_profile();
        auto st = profile.find("standards_short");
        doc["standards"] = st != profile.end() && st->is_string() ? *st : json("");
        doc["settings"] = live ? load_settings() : json::object();
        if (demo) {
            json texts = json::object();
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                if (dead.count(static_cast<int>(i))) continue;
                // Keyed by the node index as text, with at most 6000 code points per note.
                texts[std::to_string(i)] = cut_chars(read_text(vault / path_from_utf8(relof[i])), 6000);
            }
            doc["texts"] = std::move(texts);
        }
    }
    // Called after the lock is released.
    if (demo) doc["calendar"] = calendar_items ? calendar_items() : json::array();
    return doc;
}

}  // namespace lf::atlas
