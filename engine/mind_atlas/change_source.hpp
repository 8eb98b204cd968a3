#pragma once
// Where the watcher learns that something in the vault changed, without reading the whole vault:
// the operating system's file notifications for every folder the vault walk visits. One small
// interface; each platform has a file of its own (change_source_<platform>.cpp).
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lf::atlas {

// What a source saw since the last wait.
struct Changes {
    // Vault-relative "/"-separated names that may have changed: a file ("a/b.md", the activity
    // log), or a folder with a trailing "/" ("a/b/") whose whole contents may have changed.
    std::vector<std::string> paths;
    // Something was missed (queue overflow, a folder that could not be watched, the vault folder
    // itself moved): only a full read of the vault is sure to be right this round.
    bool overflow = false;
    std::string why;  // for the log, when `overflow`

    bool empty() const { return paths.empty() && !overflow; }
    void clear() {
        paths.clear();
        overflow = false;
        why.clear();
    }
};

struct ChangeSourceOptions {
    bool hide_diary = false;
    // The most folders watched at once; 0 means the system's own limit. Past it the source
    // says so and the watcher polls as well.
    std::size_t max_watches = 0;
};

class ChangeSource {
public:
    virtual ~ChangeSource() = default;
    // Starts watching. False (with the reason) when there is no working source at all; true with
    // a reason when some folders are left out (complete() is then false).
    virtual bool start(std::string& why) = 0;
    // Waits until something changed, `timeout` passed or wake() was called; adds what it saw.
    // Gives true when `out` got anything.
    virtual bool wait(std::chrono::milliseconds timeout, Changes& out) = 0;
    // Ends a wait from another thread.
    virtual void wake() = 0;
    // False while some folder of the vault is not watched: its changes are only seen by polling.
    virtual bool complete() const = 0;
    virtual std::size_t watched_folders() const = 0;
};

// The platform's source for this vault, or null where there is none.
std::unique_ptr<ChangeSource> make_change_source(const std::filesystem::path& vault,
                                                 const ChangeSourceOptions& options);

// The vault walk's rules, shared by the walk, the source and the targeted re-read.
bool skipped_folder_name(std::string_view name);
bool diary_top_folder(std::string_view name);
bool note_file_name(std::string_view name);
// True when every folder of this vault-relative folder path ("a/b/" or "") is one the walk enters.
bool walked_folder(std::string_view rel_folder, bool hide_diary);
// Opens a vault-relative folder ("" or "a/b/") without following links below the vault; -1 if
// it isn't there or isn't a folder the walk could enter.
int open_vault_folder(const std::filesystem::path& vault, std::string_view rel_folder);

}  // namespace lf::atlas
