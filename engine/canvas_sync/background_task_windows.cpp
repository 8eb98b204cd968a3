// Windows: a scheduled task registered through PowerShell's ScheduledTasks cmdlets. The script
// builders are plain functions compiled everywhere; only starting PowerShell is native.
#include "background_task.hpp"

#include "files.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <thread>
#endif

namespace lf::canvas::task {

std::string build_task_script(const TaskContext& ctx) {
    // The scheduled arguments are our own fixed words; the two paths come from the
    // environment, so quotes of any kind in them stay plain text.
    std::string args;
    // Index 0, the engine path, is skipped because it reaches the script through the environment.
    // The remaining words are joined with spaces inside single quotes, giving "canvas --quiet".
    for (std::size_t i = 1; i < ctx.command.size(); ++i) args += (i > 1 ? " " : "") + ctx.command[i];
    // $env: reads the paths when the script runs, so their characters are never parsed. The first
    // trigger fires at this user's logon; the second starts now and repeats hourly for 3650 days.
    // StartWhenAvailable runs a missed start later, IgnoreNew skips a start while one is running,
    // and -Force replaces a task of the same name.
    return std::string("$a = New-ScheduledTaskAction -Execute $env:") + kScriptEngineVar + " -Argument '" + args +
           "' -WorkingDirectory $env:" + kScriptFolderVar +
           ";$t1 = New-ScheduledTaskTrigger -AtLogOn -User $env:USERNAME"
           ";$t2 = New-ScheduledTaskTrigger -Once -At (Get-Date) -RepetitionInterval (New-TimeSpan -Hours 1)"
           " -RepetitionDuration (New-TimeSpan -Days 3650)"
           ";$s = New-ScheduledTaskSettingsSet -StartWhenAvailable -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries"
           " -MultipleInstances IgnoreNew -ExecutionTimeLimit (New-TimeSpan -Minutes 30)"
           ";Register-ScheduledTask -TaskName '" +
           kWindowsTaskName + "' -Action $a -Trigger @($t1,$t2) -Settings $s -Force | Out-Null";
}

std::string build_untask_script() {
    // -Confirm:$false stops Unregister-ScheduledTask from asking for confirmation.
    return std::string("Unregister-ScheduledTask -TaskName '") + kWindowsTaskName + "' -Confirm:$false";
}

Environment task_script_env(const TaskContext& ctx) {
    Environment env = ctx.env;
    // This is set on a copy of the environment used only for this run. An empty command gives an
    // empty variable.
    env[kScriptEngineVar] = ctx.command.empty() ? std::string() : ctx.command.front();
    env[kScriptFolderVar] = path_text(ctx.data_folder);
    return env;
}

#ifdef _WIN32
namespace {

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    // The first call measures the UTF-16 length, and the second fills a buffer of exactly that
    // size.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// One argument quoted the way the C runtime splits a command line.
std::wstring quote_arg(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"') out.append(slashes * 2 + 1, L'\\');
        else out.append(slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

std::string read_all(HANDLE h) {
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    return out;
}

}  // namespace

Outcome run_powershell(const std::string& script, const Environment& env) {
    // The whole script is passed as one quoted argument after -Command.
    std::wstring cmd = L"powershell -NoProfile -NonInteractive -Command " + quote_arg(widen(script));
    std::wstring block;  // sorted by name, as Windows expects
    // Each entry is name=value followed by a null, and an extra null ends the block. This is the
    // layout CreateProcessW expects with CREATE_UNICODE_ENVIRONMENT.
    for (const auto& [k, v] : env) block += widen(k) + L"=" + widen(v) + L'\0';
    block += L'\0';

    // The handles are made inheritable so the child receives the write ends. The read ends are
    // then made non-inheritable so the child holds none of them.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr;
    if (!CreatePipe(&out_r, &out_w, &sa, 0) || !CreatePipe(&err_r, &err_w, &sa, 0))
        return {false, "Couldn't start PowerShell: " + os_error_text(static_cast<int>(GetLastError()))};
    SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out_w;
    si.hStdError = err_w;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi);
    // The error is saved at once, before CloseHandle can change it.
    DWORD start_error = GetLastError();
    // The parent closes its copies of the write ends, because the reads below reach end of file
    // only when no copy remains open.
    CloseHandle(out_w);
    CloseHandle(err_w);
    if (!started) {
        CloseHandle(out_r);
        CloseHandle(err_r);
        return {false, "Couldn't start PowerShell: " + os_error_text(static_cast<int>(start_error))};
    }
    std::string out, err;
    // Standard error is read on another thread while standard output is read here, so a child that
    // fills one pipe does not stall while the parent waits on the other.
    std::thread reader([&] { err = read_all(err_r); });
    out = read_all(out_r);
    reader.join();
    WaitForSingleObject(pi.hProcess, INFINITE);
    // code starts at 1, so a failed GetExitCodeProcess still counts as a failure.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(out_r);
    CloseHandle(err_r);
    if (code != 0) return {false, "Windows refused: " + outcome_text(err, out)};
    return {true, outcome_text(err, out)};
}
#else
// Elsewhere a `powershell` found on the search path stands in, so the steps stay testable.
Outcome run_powershell(const std::string& script, const Environment& env) {
    RunOptions options;
    options.env = env;
    // The script is passed as one argv element, so no command line is built or quoted.
    auto run = run_process({"powershell", "-NoProfile", "-NonInteractive", "-Command", script}, options);
    if (!run) return {false, "Couldn't start PowerShell: " + run.error()};
    if (run->exit_code != 0) return {false, "Windows refused: " + outcome_text(run->err, run->out)};
    return {true, outcome_text(run->err, run->out)};
}
#endif

TaskReport install_task_windows(const TaskContext& ctx) {
    // task_script_env adds the two path variables for this one PowerShell run.
    Outcome r = run_powershell(build_task_script(ctx), task_script_env(ctx));
    if (!r.ok) return TaskReport{1, {r.text}};
    return TaskReport{0, installed_lines("your PC", ctx.data_folder)};
}

TaskReport uninstall_task_windows(const TaskContext& ctx) {
    // The uninstall script reads no variables, so the plain environment is enough.
    Outcome r = run_powershell(build_untask_script(), ctx.env);
    if (!r.ok) return TaskReport{1, {r.text}};
    return TaskReport{0, {"Removed the hourly sync."}};
}

}  // namespace lf::canvas::task
