#pragma once
// The `canvas` command's run control: options, output, the lock and the exit statuses.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lf::canvas {

enum class Mode { sync, install_task, uninstall_task, scan, summarize_existing, link_existing };

struct Options {
    bool quiet = false;
    Mode mode = Mode::sync;
};

// Options in any order; other words are ignored. The first of --install-task,
// --uninstall-task, --scan, --summarize-existing, --link-existing wins.
Options parse_options(const std::vector<std::string>& args);

// Output of the sync: UTF-8 lines (anything invalid replaced), the token never shown.
void say(const std::string& line);
void say_error(const std::string& line);
// The secret to hide from now on (a text shorter than 4 bytes hides nothing).
void hide_secret(const std::string& secret);
// Replaces every occurrence of the hidden secret.
std::string without_secret(std::string text);

// Empties the log when it is larger than 500000 bytes, sends standard output and standard
// error to it (appending, line by line) and writes the run's header. False when the log
// cannot be opened (output then stays where it was).
bool setup_log(const std::filesystem::path& log);

// canvas_sync.lock: taken in one exclusive step; a lock older than the staleness limit, or
// one whose recorded process no longer runs on this computer, is taken over. The file is kept
// fresh while the run goes on and removed at the end only while it still holds this run's
// process id.
class RunLock {
public:
    static constexpr std::chrono::seconds kStale{1200};
    // Whether a process with this id runs on this computer.
    using AliveCheck = std::function<bool(long)>;

    RunLock(std::filesystem::path path, long pid, AliveCheck alive = {});
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // True when this run may proceed (and now holds the lock).
    bool acquire();
    // Touches the lock so a long run is not taken for dead.
    void refresh();
    // Removes the lock when it still names this run.
    void release();
    bool held() const { return held_; }

private:
    std::filesystem::path path_;
    long pid_;
    AliveCheck alive_;
    bool held_ = false;
    bool take_over_stale();
    // The lock's owner is known to be gone: a process id that runs no more (or is this one).
    bool owner_gone() const;
    bool may_take_over() const;
};

// Everything the command needs from its surroundings.
struct RunContext {
    std::filesystem::path data_dir;
    bool has_console = true;
    // Phone alert for a reported problem (title, text, priority); unset: the configured ntfy topic.
    std::function<void(const std::string&, const std::string&, int)> alert;
};

// The whole command after the option vector; gives the exit status.
int run_canvas(const std::vector<std::string>& args, const RunContext& ctx);

}  // namespace lf::canvas
