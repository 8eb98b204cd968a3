// The parts of the background task every scheduler shares: the scheduled command, running
// outside programs, the report lines.
#include "background_task.hpp"

#include <chrono>

#include "files.hpp"
#include "text.hpp"

namespace lf::canvas::task {

std::vector<std::string> task_command() { return {path_text(current_executable()), "canvas", "--quiet"}; }

std::optional<std::string> refuse_unschedulable(const TaskContext& ctx) {
    // A line break ends a crontab entry, a unit file setting and a plist line alike, so such
    // a path would be scheduled as something else than the engine.
    auto has_break = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    const std::string folder = path_text(ctx.data_folder);
    for (const std::string& p : {ctx.command.empty() ? std::string() : ctx.command.front(), folder}) {
        if (has_break(p))
            return "Couldn't turn on the hourly sync: the path " +
                   replace_all(replace_all(p, "\r", "\\r"), "\n", "\\n") +
                   " contains a line break, which the scheduler can't run. Move it to a folder whose name has none.";
    }
    return std::nullopt;
}

namespace {

// Cuts after max code points, never inside a UTF-8 sequence.
std::string cut_chars(std::string s, std::size_t max) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (count == max) return s.substr(0, i);
        ++count;
    }
    return s;
}

}  // namespace

std::string outcome_text(const std::string& err, const std::string& out) {
    std::string text = trim(to_valid_utf8(err));
    if (text.empty()) text = trim(to_valid_utf8(out));
    return cut_chars(std::move(text), 400);
}

Outcome run_quietly(const TaskContext& ctx, const std::vector<std::string>& argv,
                    const std::optional<std::string>& stdin_data) {
    RunOptions options;
    options.env = ctx.env;
    options.stdin_data = stdin_data;
    options.capture_output = true;
    options.timeout = std::chrono::seconds(60);
    auto run = run_process(argv, options);
    if (!run) return {false, "Couldn't start " + argv[0] + ": " + run.error()};
    if (run->timed_out) return {false, argv[0] + " didn't finish within 60 seconds"};
    return {run->exit_code == 0, outcome_text(run->err, run->out)};
}

std::vector<std::string> installed_lines(std::string_view where, const fs::path& data_folder) {
    return {"Installed. Canvas now syncs in the background, at login and every hour, and catches up after " +
                std::string(where) + " was off.",
            "Log file: " + path_text(data_folder / "canvas_sync.log")};
}

}  // namespace lf::canvas::task
