#pragma once
// Starting outside programs with argument vectors (never through a shell).
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"

namespace lf {

using Environment = std::map<std::string, std::string>;

// The current process's environment.
Environment current_environment();

struct RunOptions {
    std::optional<Environment> env;  // default: inherit
    std::optional<std::filesystem::path> cwd;
    std::optional<std::string> stdin_data;  // default: /dev/null
    bool capture_output = true;             // stdout and stderr, else discarded
    std::chrono::milliseconds timeout{0};   // 0: wait for ever
};

struct RunOutcome {
    int exit_code = -1;  // exit status, or -1 when killed by a signal or timed out
    bool timed_out = false;
    std::string out;  // captured stdout
    std::string err;  // captured stderr
};

// Runs argv[0] (looked up on PATH when it has no "/") and waits. Fails only when the program
// could not be started; the error is the OS reason.
Result<RunOutcome> run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

// Starts a program without waiting, detached from this process (its own session, output
// discarded unless log_file is given). Gives the process id.
Result<long> spawn_detached(const std::vector<std::string>& argv, const std::optional<Environment>& env = std::nullopt,
                            const std::optional<std::filesystem::path>& log_file = std::nullopt);

// The full path of a program found on PATH (from env when given), if any.
std::optional<std::filesystem::path> find_on_path(const std::string& program,
                                                  const std::optional<Environment>& env = std::nullopt);

// Whether a process with this id is alive.
bool process_alive(long pid);

// Sends this process's standard output and error to the file (appending, or emptying it first),
// line-buffered, whichever of the standard descriptors were closed at start. The file is open
// for appending either way, so another process emptying it never leaves a gap of NUL bytes.
// False when the file cannot be opened; the streams are then unchanged.
bool redirect_std_output(const std::filesystem::path& log, bool truncate);

// The running program's own file.
std::filesystem::path current_executable();

}  // namespace lf
