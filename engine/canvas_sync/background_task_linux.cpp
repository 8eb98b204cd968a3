// Linux and ChromeOS: a systemd user timer, with a crontab line when systemd can't be used.
#include "background_task.hpp"

#include "files.hpp"
#include "text.hpp"

namespace lf::canvas::task {

namespace {

// Both file names come from one base name. A systemd timer starts the service of the same name by
// default, so renaming only one file would leave the timer with nothing to start.
const std::string kServiceFile = std::string(kSystemdUnit) + ".service";
const std::string kTimerFile = std::string(kSystemdUnit) + ".timer";

// Splits into lines; a final line break ends the last line rather than starting an empty one.
std::vector<std::string> crontab_lines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    // For example, "a\nb\n" splits into "a", "b" and "", and the trailing empty piece is dropped.
    // Empty input gives no lines at all.
    lines = split(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    // Every line, the last included, ends with a break, so joining the lines of a text that ends
    // in a break gives that text back.
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Errors are ignored, because this is used for cleanup where a missing file is expected.
void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace

// Double quotes keep spaces inside one ExecStart argument. Backslash and quote are escaped for the
// unit-file parser, and % and $ are doubled so systemd does not expand them, e.g. 50%$ becomes
// "50%%$$".
std::string systemd_quote(std::string_view arg) {
    std::string out = "\"";
    for (char c : arg) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '%': out += "%%"; break;  // specifiers
            case '$': out += "$$"; break;  // variable expansion
            default: out += c;
        }
    }
    return out + "\"";
}

std::string systemd_service_text(const TaskContext& ctx) {
    std::string exec;
    for (const auto& a : ctx.command) {
        if (!exec.empty()) exec += ' ';
        exec += systemd_quote(a);
    }
    // WorkingDirectory is not quoted; only its % is doubled so specifiers are not expanded.
    return "[Unit]\nDescription=Lumenfold Canvas sync\n\n[Service]\nType=oneshot\nWorkingDirectory=" +
           replace_all(path_text(ctx.data_folder), "%", "%%") + "\nExecStart=" + exec + "\nTimeoutStartSec=30min\n";
}

std::string systemd_timer_text() {
    // OnStartupSec runs the task two minutes after the user manager starts and OnCalendar=hourly
    // runs it at each hour. Persistent=true runs a missed hourly trigger after the machine was
    // off, and WantedBy is what enable links the timer to.
    return "[Unit]\nDescription=Run Lumenfold Canvas sync at login and every hour\n\n[Timer]\nOnStartupSec=2min\n"
           "OnCalendar=hourly\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n";
}

fs::path systemd_dir(const TaskContext& ctx) { return ctx.config_root / "systemd" / "user"; }

Outcome install_task_systemd(const TaskContext& ctx) {
    const fs::path dir = systemd_dir(ctx);
    // A fresh account may have no systemd/user folder yet.
    if (auto made = create_folders(dir); !made) return {false, made.error()};
    const fs::path service = dir / kServiceFile, timer = dir / kTimerFile;
    Outcome result;
    // The chain stops at the first failing step and keeps that step's message for the report.
    if (auto w = safe_write(service, systemd_service_text(ctx)); !w) {
        result = {false, w.error()};
    } else if (auto w2 = safe_write(timer, systemd_timer_text()); !w2) {
        result = {false, w2.error()};
    } else {
        // daemon-reload makes the user manager read the new files before enable looks for the
        // timer. --now also starts the timer at once.
        result = run_quietly(ctx, {"systemctl", "--user", "daemon-reload"});
        if (result.ok) result = run_quietly(ctx, {"systemctl", "--user", "enable", "--now", kTimerFile});
    }
    // Both files are removed on any failure, so the cron fallback that install_task_linux tries
    // next is not left beside a partly installed unit.
    if (!result.ok) {
        remove_quietly(service);
        remove_quietly(timer);
    }
    return result;
}

void uninstall_task_systemd(const TaskContext& ctx) {
    const fs::path dir = systemd_dir(ctx);
    // The timer is disabled only when its file exists. Its result, and the reload's, are ignored.
    if (is_file(dir / kTimerFile)) run_quietly(ctx, {"systemctl", "--user", "disable", "--now", kTimerFile});
    remove_quietly(dir / kServiceFile);
    remove_quietly(dir / kTimerFile);
    run_quietly(ctx, {"systemctl", "--user", "daemon-reload"});
}

std::string cron_quote(std::string_view arg) {
    std::string out = "'";
    for (char c : arg) {
        // Single quotes allow no escapes, so a quote closes the string, is written escaped and
        // reopens it: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else if (c == '%') out += "\\%";  // cron turns a bare % into a line break
        else out += c;
    }
    return out + "'";
}

std::string cron_line(const std::vector<std::string>& command) {
    std::string line = "0 * * * *";
    for (const auto& a : command) line += " " + cron_quote(a);
    // Output is discarded. The trailing tag is how crontab_with_task and crontab_without_task find
    // this line again.
    return line + " >/dev/null 2>&1 " + kCronTag;
}

std::string crontab_with_task(std::string_view current, const std::vector<std::string>& command) {
    std::vector<std::string> kept;
    // Dropping every tagged line first means installing twice still leaves a single line.
    for (auto& l : crontab_lines(current))
        if (l.find(kCronTag) == std::string::npos) kept.push_back(std::move(l));
    kept.push_back(cron_line(command));
    return join_lines(kept);
}

std::optional<std::string> crontab_without_task(std::string_view current) {
    // Without the tag there is nothing to remove, and the crontab is left unwritten.
    if (current.find(kCronTag) == std::string_view::npos) return std::nullopt;
    std::vector<std::string> kept;
    for (auto& l : crontab_lines(current))
        if (l.find(kCronTag) == std::string::npos) kept.push_back(std::move(l));
    return join_lines(kept);
}

Outcome read_crontab(const TaskContext& ctx) {
    RunOptions options;
    options.env = ctx.env;
    options.timeout = std::chrono::seconds(60);
    auto run = run_process({"crontab", "-l"}, options);
    // write_crontab will then fail to start the same program and report that.
    if (!run) return {true, ""};  // no crontab program: nothing to keep
    if (run->timed_out) return {false, "crontab -l didn't finish within 60 seconds"};
    // A nonzero exit, as for a user with no crontab yet, counts as empty, and its error text is
    // dropped.
    if (run->exit_code != 0) return {true, ""};  // no crontab yet
    return {true, run->out};
}

Outcome write_crontab(const TaskContext& ctx, const std::string& text) {
    // crontab - replaces the whole table with its standard input, so text must be the full
    // crontab.
    return run_quietly(ctx, {"crontab", "-"}, text);
}

Outcome install_task_cron(const TaskContext& ctx) {
    Outcome current = read_crontab(ctx);
    // A read that timed out stops here, so an unread crontab is never replaced.
    if (!current.ok) return current;
    return write_crontab(ctx, crontab_with_task(current.text, ctx.command));
}

Outcome uninstall_task_cron(const TaskContext& ctx) {
    Outcome current = read_crontab(ctx);
    if (!current.ok) return current;
    auto without = crontab_without_task(current.text);
    if (!without) return {true, ""};
    return write_crontab(ctx, *without);
}

TaskReport install_task_linux(const TaskContext& ctx) {
    Outcome systemd = install_task_systemd(ctx);
    // cron is tried only after systemd fails, and by then install_task_systemd has removed its
    // files.
    if (systemd.ok) return TaskReport{0, installed_lines("your computer", ctx.data_folder)};
    Outcome cron = install_task_cron(ctx);
    if (cron.ok) return TaskReport{0, installed_lines("your computer", ctx.data_folder)};
    // An empty message reads as "nothing", so the sentence never ends on a bare colon.
    auto said = [](const std::string& t) { return t.empty() ? std::string("nothing") : t; };
    return TaskReport{
        1,
        {"Couldn't turn on the hourly sync. systemd said: " + said(systemd.text) + ". cron said: " + said(cron.text)}};
}

TaskReport uninstall_task_linux(const TaskContext& ctx) {
    // The systemd step reports nothing, so the result depends only on cron; a crontab without the
    // tag counts as removed.
    uninstall_task_systemd(ctx);
    Outcome cron = uninstall_task_cron(ctx);
    // The line is still there: saying it was removed would be untrue.
    if (!cron.ok)
        return TaskReport{1,
                          {"Couldn't remove the hourly sync. cron said: " +
                           (cron.text.empty() ? std::string("nothing") : cron.text)}};
    return TaskReport{0, {"Removed the hourly sync."}};
}

}  // namespace lf::canvas::task
