/*
 * The `canvas` command's entry point. run_canvas parses the options and may send output to a log.
 * It runs task install or uninstall before any settings are read; otherwise it loads the config,
 * hides its token from all later output, takes the run lock (except for a scan) and runs one Sync
 * operation. Every line goes through say or say_error, which mask the process-wide secret set by
 * hide_secret. RunLock creates its file exclusively, takes over a stale or orphaned lock under a
 * guard file, is touched through the sync's heartbeat and removes the file on destruction. A
 * reported problem exits with 1, a broken file or any other exception with 2.
 */
#include "run_control.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "background_task.hpp"
#include "config.hpp"
#include "extras.hpp"
#include "process.hpp"
#include "files.hpp"
#include "notes.hpp"
#include "sync.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace fs = std::filesystem;

namespace {

// Process-wide and empty until hide_secret is called; every say and say_error line is masked
// against it.
std::string g_secret;

// Invalid UTF-8 is repaired before the secret is masked, and each line is flushed at once so the
// log stays complete if the process dies.
void emit(std::FILE* f, const std::string& line) {
    std::string text = without_secret(to_valid_utf8(line));
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
}

std::optional<fs::file_time_type> mtime(const fs::path& p) {
    std::error_code ec;
    auto t = fs::last_write_time(p, ec);
    if (ec) return std::nullopt;
    return t;
}

// A missing or unreadable file counts as not fresh, so a lock whose time cannot be read may be
// taken over.
bool is_fresh(const fs::path& p, std::chrono::seconds limit) {
    auto t = mtime(p);
    if (!t) return false;
    return fs::file_time_type::clock::now() - *t < limit;
}

// A missing file gives "", which owner_gone treats as an unknown owner.
std::string read_pid_text(const fs::path& p) {
    auto r = read_file(p);
    return r ? std::string(trim_ascii(*r)) : std::string();
}

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
    Options o;
    bool install = false, uninstall = false, scan = false, summarize = false, link = false;
    // Element 0 is skipped.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--quiet") o.quiet = true;
        else if (a == "--install-task") install = true;
        else if (a == "--uninstall-task") uninstall = true;
        else if (a == "--scan") scan = true;
        else if (a == "--summarize-existing") summarize = true;
        else if (a == "--link-existing") link = true;
    }
    // Precedence comes from this chain, not from the command-line order: "--scan --install-task"
    // gives install_task.
    o.mode = install     ? Mode::install_task
             : uninstall ? Mode::uninstall_task
             : scan      ? Mode::scan
             : summarize ? Mode::summarize_existing
             : link      ? Mode::link_existing
                         : Mode::sync;
    return o;
}

void hide_secret(const std::string& secret) { g_secret = secret; }

std::string without_secret(std::string text) {
    // A secret shorter than 4 bytes is not masked at all.
    if (g_secret.size() >= 4) text = replace_all(std::move(text), g_secret, "[hidden token]");
    return text;
}

void say(const std::string& line) { emit(stdout, line); }
void say_error(const std::string& line) { emit(stderr, line); }

bool setup_log(const fs::path& log) {
    std::error_code ec;
    auto size = fs::file_size(log, ec);
    // When the size cannot be read (for example, there is no log yet), the log is appended to and
    // not emptied.
    if (!redirect_std_output(log, !ec && size > 500000)) return false;
    // A blank line separates one run's output from the previous run's.
    say("");
    say("=== " + format_local(std::time(nullptr), "%Y-%m-%d %H:%M:%S") + " ===");
    return true;
}

RunLock::RunLock(fs::path path, long pid, AliveCheck alive)
    : path_(std::move(path)), pid_(pid), alive_(alive ? std::move(alive) : AliveCheck(process_alive)) {}

bool RunLock::owner_gone() const {
    const std::string text = read_pid_text(path_);
    // Only 1 to 18 digits count as a process id; anything else means the owner is not known to be
    // gone, so only the lock's age can allow a takeover.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long owner = std::stol(text);
    // A run killed by a signal leaves its lock behind; nobody holds it any more. Our own id
    // in it can only be left by an earlier process that had the same id.
    return owner > 0 && (owner == pid_ || !alive_(owner));
}

// With kStale at 1200 s, a lock touched 5 minutes ago by a running process blocks; one untouched
// for 21 minutes, or one naming a dead id, may be taken.
bool RunLock::may_take_over() const { return !is_fresh(path_, kStale) || owner_gone(); }

RunLock::~RunLock() { release(); }

bool RunLock::acquire() {
    if (held_) return true;
    const std::string me = std::to_string(pid_);
    // A lock that vanishes between the failed create and the existence check is retried, at most
    // three times.
    for (int round = 0; round < 3; ++round) {
        Status st = create_exclusive(path_, me, 0644);
        if (st) return held_ = true;
        if (!exists_no_follow(path_)) continue;  // removed meanwhile: try again
        // A fresh lock whose owner still runs: the caller skips this run.
        if (!may_take_over()) return false;
        return take_over_stale();
    }
    return false;
}

// A stale or abandoned lock is replaced under a short-lived guard file, so two runs that both find it
// stale cannot both take it: the second one sees either the guard or a fresh lock.
bool RunLock::take_over_stale() {
    fs::path guard = path_;
    guard += ".takeover";
    // Only one run at a time can create the guard, so takeovers cannot overlap.
    Status g = create_exclusive(guard, std::to_string(pid_), 0644);
    if (!g) {
        // A guard left by a run killed in the middle of a takeover does not block for ever.
        if (exists_no_follow(guard) && !is_fresh(guard, std::chrono::seconds(60))) {
            std::error_code ec;
            fs::remove(guard, ec);
        }
        return false;
    }
    bool taken = false;
    // Checked again under the guard: another run may have replaced the lock with a fresh one
    // between the first check and the guard's creation.
    if (may_take_over()) {
        // Written whole to a sibling and renamed over the stale lock: one atomic step.
        taken = durable_replace(path_, std::to_string(pid_), false).ok();
    }
    std::error_code ec;
    fs::remove(guard, ec);
    // The guard is removed whether or not the takeover succeeded.
    return held_ = taken;
}

void RunLock::refresh() {
    if (!held_) return;
    // A lock that another run has taken over is not kept alive by this one.
    if (read_pid_text(path_) != std::to_string(pid_)) return;
    std::error_code ec;
    fs::last_write_time(path_, fs::file_time_type::clock::now(), ec);
}

void RunLock::release() {
    if (!held_) return;
    // held_ is cleared first, so the destructor does nothing after an explicit release.
    held_ = false;
    // Another run's lock is left in place.
    if (read_pid_text(path_) == std::to_string(pid_)) {
        std::error_code ec;
        fs::remove(path_, ec);
    }
}

namespace {

int problem(const std::string& message) {
    say("PROBLEM: " + message);
    return 1;
}

int task_command(Mode mode) {
    // Status 0 sends the report's lines to standard output; any other status sends them to
    // standard error.
    TaskReport r = mode == Mode::install_task ? install_task() : uninstall_task();
    for (const auto& line : r.lines) {
        if (r.status == 0) say(line);
        else say_error(line);
    }
    return r.status;
}

}  // namespace

int run_canvas(const std::vector<std::string>& args, const RunContext& ctx) {
    Options opt = parse_options(args);
    // A failure of setup_log is ignored and output stays where it was.
    if (opt.quiet || !ctx.has_console) setup_log(ctx.data_dir / "canvas_sync.log");
    // Task commands run before the config is loaded, so they work without one.
    if (opt.mode == Mode::install_task || opt.mode == Mode::uninstall_task) return task_command(opt.mode);

    Settings cfg;
    try {
        cfg = load_config(ctx.data_dir);
    } catch (const SyncError& e) {
        return problem(e.what());
    } catch (const BrokenFile& e) {
        say_error(e.what());
        return 2;
    }
    // Set before the lock and the sync, so every later message and error text has the token
    // masked.
    hide_secret(cfg.token);

    std::unique_ptr<RunLock> lock;
    // A scan takes no lock and can run alongside a sync.
    if (opt.mode != Mode::scan) {
        lock = std::make_unique<RunLock>(ctx.data_dir / "canvas_sync.lock", static_cast<long>(::getpid()));
        if (!lock->acquire()) {
            say("Another sync is already running; skipping this one.");
            // A skipped run is not a failure.
            return 0;
        }
    }
    try {
        Sync sync(cfg, ctx.data_dir);
        // The lambda holds the lock by reference; the lock is declared outside the try, so it
        // outlives the Sync.
        if (lock) sync.heartbeat = [&lock] { lock->refresh(); };
        switch (opt.mode) {
            case Mode::scan: sync.scan(); break;
            case Mode::summarize_existing: sync.summarize_existing(); break;
            case Mode::link_existing: sync.link_existing(); break;
            default: sync.run(); break;
        }
    } catch (const SyncError& e) {
        int status = problem(e.what());
        // The alert does not pass through say, so its text is masked here. Priority 4 is never
        // lowered by the notifier's quiet hours.
        const std::string text = without_secret(e.what());
        if (ctx.alert) ctx.alert("Canvas sync problem", text, 4);
        else Notifier(cfg).send("Canvas sync problem", text, 4);
        return status;
    } catch (const BrokenFile& e) {
        say_error(e.what());
        return 2;
    } catch (const std::exception& e) {
        // Not a problem the user can act on; the log keeps the description.
        say_error(std::string("The sync stopped: ") + e.what());
        return 2;
    }
    // On every return after acquire, RunLock's destructor removes the lock if it still names this
    // process.
    return 0;
}

}  // namespace lf::canvas
