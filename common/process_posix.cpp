// Outside programs on Linux and macOS: posix_spawn with argument vectors, never a shell.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include "files.hpp"
#include "process.hpp"
#include "text.hpp"

// The process's own environment array, passed to children when no environment is given.
extern char** environ;

namespace lf {

// Entries without '=' are skipped; when a name repeats, emplace keeps the first one.
Environment current_environment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
    return env;
}

std::optional<std::filesystem::path> find_on_path(const std::string& program, const std::optional<Environment>& env) {
    // A name with a slash is taken as a path, relative to the current folder when not absolute,
    // and is not searched for.
    if (program.find('/') != std::string::npos) {
        if (::access(program.c_str(), X_OK) == 0) return std::filesystem::path(program);
        return std::nullopt;
    }
    std::string path;
    if (env) {
        auto it = env->find("PATH");
        if (it != env->end()) path = it->second;
    } else if (const char* p = std::getenv("PATH")) {
        path = p;
    }
    // When PATH is unset or empty, including in a given environment, this fixed list is searched
    // instead.
    if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
    for (const std::string& dir : split(path, ':')) {
        // An empty PATH entry, as in "/bin::/usr/bin", means the current folder.
        std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
        if (is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

namespace {

// Builds the null-terminated array of "KEY=value" strings that posix_spawn takes; ptrs point into
// storage, so the block must outlive the spawn call.
struct EnvBlock {
    std::vector<std::string> storage;
    std::vector<char*> ptrs;
    explicit EnvBlock(const Environment& env) {
        for (const auto& [k, v] : env) storage.push_back(k + "=" + v);
        for (auto& s : storage) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
};

// storage copies argv so that ptrs can be non-const char* as posix_spawn requires.
struct Argv {
    std::vector<std::string> storage;
    std::vector<char*> ptrs;
    explicit Argv(const std::vector<std::string>& argv) : storage(argv) {
        for (auto& s : storage) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
};

}  // namespace

Result<RunOutcome> run_process(const std::vector<std::string>& argv, const RunOptions& options) {
    if (argv.empty()) return fail("no program given");
    auto exe = find_on_path(argv[0], options.env);
    // A program that is not found is reported as ENOENT without trying to spawn it.
    if (!exe) return fail(argv[0] + ": " + os_error_text(ENOENT));

    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1};
    auto close_fd = [](int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    };
    // O_CLOEXEC keeps every pipe end out of the child except the copies that dup2 places on 0 to
    // 2, which lose the flag.
    if (options.capture_output && (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0))
        return fail(os_error_text(errno));
    if (options.stdin_data && ::pipe2(in_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (options.stdin_data) posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (options.capture_output) {
        posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&fa, options.cwd->c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a time-out can stop everything it started.
    posix_spawnattr_setpgroup(&attr, 0);
    // The child starts with no blocked signals and SIGPIPE at its default action, whatever this
    // process blocks or ignores.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t dfl;
    sigemptyset(&dfl);
    sigaddset(&dfl, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &dfl);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    Argv args(argv);
    std::optional<EnvBlock> envb;
    if (options.env) envb.emplace(*options.env);
    pid_t pid = -1;
    // Spawns the path found above instead of letting posix_spawn search PATH.
    int rc = ::posix_spawn(&pid, exe->c_str(), &fa, &attr, args.ptrs.data(), envb ? envb->ptrs.data() : environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The parent drops its copies of the child's ends, so its reads see end-of-file once the child
    // and its descendants close theirs.
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    close_fd(in_pipe[0]);
    if (rc != 0) {
        close_fd(out_pipe[0]);
        close_fd(err_pipe[0]);
        close_fd(in_pipe[1]);
        return fail(argv[0] + ": " + os_error_text(rc));
    }

    RunOutcome outcome;
    std::string_view to_write = options.stdin_data ? std::string_view(*options.stdin_data) : std::string_view();
    // Non-blocking, so a large input only fills the pipe and the loop goes on draining stdout and
    // stderr; otherwise both processes could block writing to each other.
    if (in_pipe[1] >= 0) ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    if (to_write.empty()) close_fd(in_pipe[1]);
    // With a timeout of 0 the deadline is now, but has_deadline is false, so it is never used.
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    const bool has_deadline = options.timeout.count() > 0;
    char buf[65536];
    // Runs while any pipe is open; with no capture and no input it does not run at all.
    while (out_pipe[0] >= 0 || err_pipe[0] >= 0 || in_pipe[1] >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_pipe[0] >= 0) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_pipe[0] >= 0) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_pipe[1] >= 0) fds[n++] = {in_pipe[1], POLLOUT, 0};
        int wait_ms = -1;
        if (has_deadline) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                outcome.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        // A wait_ms of -1 makes poll wait with no limit.
        int pr = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
        if (pr < 0 && errno == EINTR) continue;
        // Other poll errors end the loop, and the child is then waited for below.
        if (pr < 0) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_pipe[1]) {
                // A child that exits without reading its input must not take this process
                // down with SIGPIPE: block it for the write and swallow the one it raised.
                sigset_t pipe_set, old_set;
                sigemptyset(&pipe_set);
                sigaddset(&pipe_set, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
                ssize_t w = ::write(in_pipe[1], to_write.data(), to_write.size());
                if (w < 0 && errno == EPIPE) {
                    const timespec zero{0, 0};
                    // A zero-time sigtimedwait removes the pending SIGPIPE so it is not delivered
                    // when the old mask comes back.
                    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {}
                    // sigtimedwait may change errno, so EPIPE is put back for the checks below.
                    errno = EPIPE;
                }
                pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
                if (w > 0) to_write.remove_prefix(static_cast<std::size_t>(w));
                // Any other write error drops the rest of the input and closes the pipe.
                if (w < 0 && errno != EAGAIN && errno != EINTR) to_write = {};
                if (to_write.empty()) close_fd(in_pipe[1]);
                continue;
            }
            // One read per ready descriptor per round; a hang-up also lands here and reads 0,
            // which closes that pipe.
            ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            if (r > 0) (fds[i].fd == out_pipe[0] ? outcome.out : outcome.err).append(buf, static_cast<std::size_t>(r));
            else if (r == 0 || (errno != EINTR && errno != EAGAIN))
                close_fd(fds[i].fd == out_pipe[0] ? out_pipe[0] : err_pipe[0]);
        }
    }
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    close_fd(in_pipe[1]);

    int status = 0;
    // Without capture there are no pipes to poll, so the deadline is checked every 10 ms while
    // waiting.
    if (!options.capture_output && has_deadline && !outcome.timed_out) {
        // Nothing to read: poll the child until it ends or the time is up.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                outcome.timed_out = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The WNOHANG loop has already collected the status, so the blocking wait is skipped.
        if (!outcome.timed_out) goto done;
    }
    // Killing -pid reaches the whole group made at spawn; the second call reaches the child
    // itself.
    if (outcome.timed_out) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    // Retries when interrupted and collects the exit status.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
done:
    // exit_code stays -1 for a child killed by a signal or a time-out.
    if (!outcome.timed_out && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}

Result<long> spawn_detached(const std::vector<std::string>& argv, const std::optional<Environment>& env,
                            const std::optional<std::filesystem::path>& log_file) {
    if (argv.empty()) return fail("no program given");
    auto exe = find_on_path(argv[0], env);
    if (!exe) return fail(argv[0] + ": " + os_error_text(ENOENT));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const char* out = log_file ? log_file->c_str() : "/dev/null";
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Standard error shares standard output's open file, so both go to the log or /dev/null.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // SETSID puts the child in a new session, outside this process's group and terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    Argv args(argv);
    std::optional<EnvBlock> envb;
    if (env) envb.emplace(*env);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, exe->c_str(), &fa, &attr, args.ptrs.data(), envb ? envb->ptrs.data() : environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(argv[0] + ": " + os_error_text(rc));
    // Reap it whenever it ends so it never lingers as a zombie.
    std::thread([pid] {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    }).detach();
    return static_cast<long>(pid);
}

bool process_alive(long pid) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    // EPERM means the process exists but may not be signalled by this one; any other error means
    // it is gone.
    return errno == EPERM;
}

bool redirect_std_output(const std::filesystem::path& log, bool truncate) {
    // Appending even after emptying it: every write lands at the end of the file as it is then,
    // so an older process that still holds the log never writes at its old offset past the end
    // (which would fill the gap with NUL bytes).
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
    if (fd < 0) return false;
    // With standard output or error closed at start, the log gets their number: move it above
    // them so that the dup2 calls below and the close never touch the copies they make.
    if (fd <= STDERR_FILENO) {
        // F_DUPFD_CLOEXEC gives the lowest free number of 3 or more.
        int high = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fd);
        if (high < 0) return false;
        fd = high;
    }
    // Flushing first makes buffered output go to the old destination before the swap.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    // Writes to a stream whose descriptor was closed set its error mark; start afresh.
    std::clearerr(stdout);
    std::clearerr(stderr);
    // Line buffering makes each line reach the log as soon as it is complete.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    return true;
}

std::filesystem::path current_executable() {
    std::error_code ec;
    // /proc/self/exe links to the running program's file; an empty path comes back when it cannot
    // be read.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

}  // namespace lf
