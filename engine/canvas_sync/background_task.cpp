// Chooses the scheduler of the system the engine runs on.
#include "background_task.hpp"

#include <exception>

#include "engine_env.hpp"
#include "paths.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace lf::canvas {

namespace task {

// config_root is XDG_CONFIG_HOME when set and non-empty, otherwise home/.config; if home_folder
// gives nothing, home stays an empty path and config_root becomes the relative ".config".
TaskContext current_context() {
    TaskContext ctx;
    ctx.command = task_command();
    ctx.data_folder = lf::engine::data_dir();
    ctx.env = lf::engine::system_env();
    if (auto h = home_folder()) ctx.home = *h;
    auto xdg = env_var("XDG_CONFIG_HOME");
    ctx.config_root = xdg && !xdg->empty() ? fs::path(*xdg) : ctx.home / ".config";
    return ctx;
}

}  // namespace task

namespace {

// The report carries 1 and the exception's message as its only line.
TaskReport context_failure(const std::exception& e) { return TaskReport{1, {e.what()}}; }

}  // namespace

// A failure while building the context becomes a report instead of propagating; an unschedulable
// setup is refused before any platform install, a check uninstall_task does not make.
TaskReport install_task() {
    task::TaskContext ctx;
    try {
        ctx = task::current_context();
    } catch (const std::exception& e) {
        return context_failure(e);
    }
    if (auto refusal = task::refuse_unschedulable(ctx)) return TaskReport{1, {*refusal}};
#if defined(_WIN32)
    return task::install_task_windows(ctx);
#elif defined(__APPLE__)
    // macOS also takes the current user id from getuid.
    return task::install_task_macos(ctx, static_cast<unsigned>(::getuid()));
#else
    return task::install_task_linux(ctx);
#endif
}

TaskReport uninstall_task() {
    task::TaskContext ctx;
    try {
        ctx = task::current_context();
    } catch (const std::exception& e) {
        return context_failure(e);
    }
#if defined(_WIN32)
    return task::uninstall_task_windows(ctx);
#elif defined(__APPLE__)
    return task::uninstall_task_macos(ctx, static_cast<unsigned>(::getuid()));
#else
    return task::uninstall_task_linux(ctx);
#endif
}

}  // namespace lf::canvas
