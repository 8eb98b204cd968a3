#pragma once
// The hourly background sync, registered with the operating system's scheduler.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process.hpp"

namespace lf::canvas {

// What an install or uninstall printed and the status the command ends with. When status is
// not 0 the lines are the refusal, meant for standard error.
struct TaskReport {
    int status = 0;
    std::vector<std::string> lines;
};

TaskReport install_task();
TaskReport uninstall_task();

namespace task {

namespace fs = std::filesystem;

inline constexpr const char* kWindowsTaskName = "DuveriRaZurorove";
inline constexpr const char* kLaunchdLabel = "app.lumenfold.canvas-sync";
inline constexpr const char* kSystemdUnit = "lumenfold-canvas-sync";
inline constexpr const char* kCronTag = "# lumenfold-canvas-sync";

// Everything an install or uninstall depends on, gathered once so each mechanism can be run
// against stand-in folders and programs.
struct TaskContext {
    std::vector<std::string> command;  // the scheduled command: engine path, "canvas", "--quiet"
    fs::path data_folder;              // working folder of the scheduled runs
    fs::path home;                     // the user's home folder (macOS agent file)
    fs::path config_root;              // XDG_CONFIG_HOME or ~/.config (systemd units)
    Environment env;                   // for every outside program started here
};

// The running program's own path, then "canvas", "--quiet".
std::vector<std::string> task_command();

// The context of this process: task_command(), the engine data folder, system_env().
TaskContext current_context();

// A sentence refusing a path the schedulers cannot carry (a line break in it), if any.
std::optional<std::string> refuse_unschedulable(const TaskContext& ctx);

struct Outcome {
    bool ok = false;
    std::string text;
};

// Error output, else standard output, trimmed and cut to 400 characters.
std::string outcome_text(const std::string& err, const std::string& out);

// Runs a program captured, with a 60-second time-out and ctx's environment. stdin_data goes
// to its standard input. Success is exit status 0.
Outcome run_quietly(const TaskContext& ctx, const std::vector<std::string>& argv,
                    const std::optional<std::string>& stdin_data = std::nullopt);

// ---- Linux: systemd user units, cron as the fallback ----
std::string systemd_quote(std::string_view arg);
std::string systemd_service_text(const TaskContext& ctx);
std::string systemd_timer_text();
fs::path systemd_dir(const TaskContext& ctx);
Outcome install_task_systemd(const TaskContext& ctx);
void uninstall_task_systemd(const TaskContext& ctx);

std::string cron_quote(std::string_view arg);
std::string cron_line(const std::vector<std::string>& command);
// The crontab with the engine's line (any older one dropped) added at the end.
std::string crontab_with_task(std::string_view current, const std::vector<std::string>& command);
// The crontab without the engine's line, or nothing when it holds none.
std::optional<std::string> crontab_without_task(std::string_view current);
// The current crontab; empty when there is none. Fails only when `crontab -l` hung, so a
// crontab that could not be read is never overwritten.
Outcome read_crontab(const TaskContext& ctx);
Outcome write_crontab(const TaskContext& ctx, const std::string& text);
Outcome install_task_cron(const TaskContext& ctx);
Outcome uninstall_task_cron(const TaskContext& ctx);

TaskReport install_task_linux(const TaskContext& ctx);
TaskReport uninstall_task_linux(const TaskContext& ctx);

// ---- macOS: a LaunchAgent ----
std::string xml_escape(std::string_view text);
std::string launch_agent_plist(const TaskContext& ctx);
fs::path launch_agent_path(const TaskContext& ctx);
TaskReport install_task_macos(const TaskContext& ctx, unsigned uid);
TaskReport uninstall_task_macos(const TaskContext& ctx, unsigned uid);

// ---- Windows: a scheduled task registered through PowerShell ----
// The engine path and the data folder reach the script through these variables, set for the
// PowerShell process alone, so no path is ever parsed as script text.
inline constexpr const char* kScriptEngineVar = "LF_TASK_ENGINE";
inline constexpr const char* kScriptFolderVar = "LF_TASK_FOLDER";
std::string build_task_script(const TaskContext& ctx);
std::string build_untask_script();
Environment task_script_env(const TaskContext& ctx);
// Runs the script; a refusal gives "Windows refused: " + its text.
Outcome run_powershell(const std::string& script, const Environment& env);
TaskReport install_task_windows(const TaskContext& ctx);
TaskReport uninstall_task_windows(const TaskContext& ctx);

// The success lines of an install, naming where the engine runs and the log file.
std::vector<std::string> installed_lines(std::string_view where, const fs::path& data_folder);

}  // namespace task
}  // namespace lf::canvas
