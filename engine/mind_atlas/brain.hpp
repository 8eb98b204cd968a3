#pragma once
// The viewer's graph model: every Markdown note of the vault is a node, every resolved wiki
// link an undirected edge. Node indexes never change while the viewer runs; a deleted note
// stays behind as a tombstone.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json.hpp"

struct stat;

namespace lf::atlas {

namespace fs = std::filesystem;

inline constexpr const char* VERSION = "23";
inline constexpr const char* LOG_NAME = ".cowork-activity.log";
inline constexpr const char* NO_VAULT = "__no_vault_yet__";
extern const std::array<const char*, 8> LAYERS;

using Edge = std::pair<int, int>;
using EdgeList = std::vector<Edge>;

// Where the model's settings live (engine data folder, or MIND_ATLAS_CONFIG for the first).
fs::path config_path();
fs::path profile_path();
fs::path settings_path();

// The saved page settings; any failure or a non-object gives an empty object.
json load_settings();
// The student profile, re-read only when its modification time changed.
json load_profile();
// A file as UTF-8 with undecodable bytes dropped, or "" on any failure.
std::string read_text(const fs::path& path);
// Opens a regular file (a link to one too) for reading without ever blocking: a FIFO, device or
// folder in its place is refused. -1 on refusal; `st` gets the file's status.
int open_regular_file(const fs::path& path, struct stat& st);
// The whole of a regular file, or false.
bool read_regular_file(const fs::path& path, std::string& out);
// Lower-casing used for every key of the model (ASCII fast path, full Unicode otherwise).
std::string lower_key(std::string_view s);
// The first `n` code points of a UTF-8 text.
std::string cut_chars(std::string_view s, std::size_t n);

// Classification.
bool level_folder(std::string_view folder, const json& profile);
std::string group_for(const std::vector<std::string>& folders, const json& profile);
std::string layer_for(const std::string& name, const std::vector<std::string>& folders, const std::string& type,
                      const std::string& group);
// The vault folder: the argument, else the Canvas configuration, the profile, the working
// folder, or the placeholder; "~" expanded; a single sub-folder vault taken instead.
fs::path find_vault(const std::optional<std::string>& arg, const fs::path& cwd = fs::current_path());

// Keeps old versions of notes outside the vault; the model only reports what happened.
class NoteHistory {
public:
    virtual ~NoteHistory() = default;
    virtual void record(const std::string& rel, const std::string& text, const std::optional<std::string>& by) = 0;
    virtual void deleted(const std::string& rel) = 0;
    virtual void flush() = 0;
};

struct Node {
    std::string n;  // note name
    int g = 0;      // group index
    int l = 0;      // layer index
    std::string p;  // vault-relative path without ".md"
    int64_t m = 0;  // modification, seconds
    int64_t c = 0;  // creation, seconds
};

struct Meta {
    std::string name, group, layer;
};

struct ListedFile {
    std::string rel;  // "/"-separated, with ".md"
    int64_t mtime_ns = 0;
};

struct Group {
    std::string name, color;
};

// Lets the maps keyed by text be searched with a string_view, without a copy.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

json node_json(const Node& n);
json edges_json(const EdgeList& edges);

class Brain {
public:
    explicit Brain(fs::path vault, bool hide_diary = false);

    // Re-entrant: route handlers call model operations that take it again.
    mutable std::recursive_mutex lock;

    fs::path vault;
    bool hide_diary = false;
    std::vector<Node> nodes;
    std::vector<std::string> relof;
    std::set<int> dead;
    std::unordered_map<std::string, int> index;
    std::unordered_map<std::string, std::vector<int>> by_name;
    std::unordered_map<int, std::set<int>> out;
    std::unordered_map<int, std::set<int>> in;  // reverse of `out`, for neighbours
    std::unordered_map<std::string, std::set<int>> unresolved;
    std::unordered_map<std::string, int64_t, StringHash, std::equal_to<>> mtimes;
    std::vector<Group> groups;
    std::unordered_map<std::string, int> gidx;
    int class_color = 0;
    std::unordered_map<std::string, double> claude_seen;
    uint64_t log_pos = 0;
    std::shared_ptr<NoteHistory> history;
    // The calendar's items for the preview document; filled by the calendar part.
    std::function<json()> calendar_items;
    // Clock in seconds for the author mark; replaceable in tests.
    std::function<double()> now = [] { return steady_seconds(); };

    std::vector<ListedFile> list_files() const;
    // The same walk in directory order; `rel` is only valid during the call.
    void walk_files(const std::function<void(const std::string& rel, int64_t mtime_ns)>& visit) const;
    // The walk below one vault-relative folder ("a/b/"); nothing when the walk wouldn't enter it.
    void walk_folder(std::string_view rel_folder,
                     const std::function<void(const std::string& rel, int64_t mtime_ns)>& visit) const;
    Meta meta(const std::string& rel, std::string_view text) const;
    std::pair<int, bool> group(const std::string& name);
    int add(const std::string& rel, int64_t mtime_ns, const Meta& meta);
    void full_scan();
    std::optional<int> resolve(std::string_view target) const;
    std::set<int> nbrs(int i) const;
    std::pair<EdgeList, EdgeList> set_links(int i, std::string_view text, bool diff = true);
    EdgeList edges() const;
    json data(bool live = false, bool demo = false, bool phone = false);
    bool is_live(int i) const { return i >= 0 && i < static_cast<int>(nodes.size()) && !dead.count(i); }
    std::size_t live_count() const { return nodes.size() - dead.size(); }

    // Live updates: the activity log, then new, edited and deleted notes, as events. Files are
    // read before the model's lock is taken; the lock is held only to apply what was read.
    std::vector<json> poll();
    // The same for only the names a change source gave: notes ("a/b.md"), folders ("a/b/", their
    // whole contents) and the activity log. Gives the events a full poll would give for them.
    std::vector<json> poll_paths(const std::vector<std::string>& paths);
    std::vector<json> tail_log();
    // "claude" when the activity log named this note less than 45 seconds ago.
    std::optional<std::string> author_mark(const std::string& name) const;

    static double steady_seconds();

private:
    struct Found;  // what a poll read from disk, applied under the lock
    std::vector<json> apply(Found& found);
    std::string read_log();
    std::vector<json> log_events(const std::string& text);
    std::pair<EdgeList, EdgeList> set_link_targets(int i, const std::vector<std::string>& targets, bool diff);
    std::optional<json> on_create(const std::string& rel, int64_t mtime_ns, const Found& found);
    std::optional<json> on_delete(const std::string& rel);
    std::optional<int> node_for_rel(const std::string& rel) const;
    std::optional<json> on_edit(const std::string& rel, int64_t mtime_ns, const std::string& text);

    // One poll at a time. `mtimes` and `log_pos` change only under both this and `lock`, so a
    // poll reads them under this alone while it reads the disk.
    std::mutex poll_mu_;
};

// The watcher's log line for an event.
std::string describe(const Brain& brain, const json& event);
// Wiki link targets in a note's text, in order.
std::vector<std::string> link_targets(std::string_view text);

}  // namespace lf::atlas
