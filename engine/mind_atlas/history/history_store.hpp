#pragma once
// Old versions of notes, kept outside the vault: one compressed object per distinct text
// (named by its hash) and an index of each note's versions. Moves and renames are recognised
// by the text that left one path and arrived at another.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "brain.hpp"
#include "json.hpp"

namespace lf::atlas {

namespace fs = std::filesystem;

struct Version {
    int64_t t = 0;   // recorded, seconds since the epoch
    std::string h;   // object hash
    int64_t s = 0;   // normalised size in bytes
    std::string by;  // author mark
    int64_t w = 0;   // start of its folding window
};

// A leading byte-order mark removed, CR LF made LF.
std::string norm_text(std::string_view text);
// Exactly 20 lower-case hexadecimal digits: the only names an object can have.
bool valid_hash(std::string_view h);
// The per-vault folder name: the vault's name made safe, "-", 8 digits of its path's hash.
std::string history_tag(const fs::path& vault);
// "<engine data>/Mind Atlas history/<tag>".
fs::path history_folder(const fs::path& vault);

class History : public NoteHistory {
public:
    static constexpr std::size_t KEEP = 200;
    static constexpr std::size_t MAX_BYTES = 3000000;

    // Loads the index of the store in `folder`. Only a missing index is an empty history; one
    // that can't be read or parsed (or has damaged parts) is moved aside and the start-up
    // clean-up is skipped for this run, so no old version is ever deleted on a bad read.
    explicit History(fs::path folder);
    ~History() override;

    // Seconds since the epoch; replaceable in tests.
    std::function<int64_t()> now;

    // Waits for the note's queued copies first (put_after), so versions keep their order.
    bool put(const std::string& rel, std::string_view text, const std::string& by, bool fold = true);
    // A put done soon on the store's own thread (without folding), then the index flushed: a
    // save answers once the note itself is written. The version is listed only once its copy
    // is written; a copy that can't be written is logged and never listed.
    void put_after(const std::string& rel, std::string text, const std::string& by);
    // Copies put_after may hold in memory at once; past it a save writes its copy itself (after
    // the note's queued ones), so a burst of large saves can't pile up texts without end.
    std::size_t max_queued = 32;
    // Waits until every copy queued by put_after is written or has failed.
    void settle();
    // The same for one note: its list then holds every save answered before.
    void settle(const std::string& rel);
    // Writes the object of a text before its put, so a save can compress it while the note's
    // own file is made durable; the put that follows finds it there. False on a write error.
    bool store_object(std::string_view text);
    // Waits for the note's queued copies first, so a queued copy never brings a deleted note back.
    void mark_deleted(const std::string& rel);
    std::vector<Version> versions(const std::string& rel) const;
    // Whether `text` is the note's latest version (its old text is kept).
    bool holds(const std::string& rel, std::string_view text) const;
    // Only notes whose file lies inside this folder are recorded: a link in the vault to a file
    // elsewhere never copies that file into the store. Unset: every note is recorded.
    void set_vault(const fs::path& vault);
    std::optional<std::string> text(std::string_view h) const;
    json deleted_list() const;
    // Writes the index if anything changed.
    void flush();
    // Asks the store's own thread to flush soon, so a save's answer never waits for it.
    void flush_soon();
    // Records the vault's state at start, marks vanished notes deleted, flushes, then removes
    // unused objects older than a day. `stop` ends it early.
    void baseline(Brain& brain, const std::atomic<bool>& stop);

    const fs::path& folder() const { return folder_; }
    fs::path object_path(std::string_view h) const;
    std::size_t note_count() const;
    // False when the index was damaged at load: this run deletes no object.
    bool may_collect() const { return may_collect_; }
    // Deletes unused objects older than `min_age` seconds; returns how many.
    std::size_t collect(int64_t min_age = 86400);

    // NoteHistory, for the watcher.
    void record(const std::string& rel, const std::string& text, const std::optional<std::string>& by) override;
    void deleted(const std::string& rel) override;

private:
    struct Seen {
        std::string path;
        int64_t t = 0;
    };
    struct Job {
        std::string rel, text, by;
    };
    void load();
    bool put_now(const std::string& rel, std::string_view text, const std::string& by, bool fold);
    void wait_queued(const std::string& rel);
    bool inside_vault(const std::string& rel) const;
    bool write_object(const std::string& h, std::string_view bytes) const;
    std::string serialise() const;
    void forget_old(int64_t t);
    void flusher();

    fs::path folder_;
    fs::path vault_;  // resolved
    mutable std::recursive_mutex mu_;
    std::mutex flush_mu_;  // one index write at a time, in the order they were serialised
    bool dirty_ = false;
    bool may_collect_ = true;
    std::map<std::string, std::vector<Version>> notes_;
    std::map<std::string, int64_t> deleted_;
    std::unordered_map<std::string, Seen> fresh_;
    std::unordered_map<std::string, Seen> recent_del_;
    // Objects written since the last index write: made durable before the index names them.
    std::vector<std::string> unsynced_;
    // While the clean-up runs: hashes put meanwhile, which it must keep.
    bool collecting_ = false;
    std::set<std::string> used_since_;

    std::mutex wake_mu_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    bool wake_flag_ = false;
    std::deque<Job> jobs_;
    std::map<std::string, int> queued_;  // notes with copies queued or being written
    bool ending_ = false;
    std::thread flusher_;
};

}  // namespace lf::atlas
