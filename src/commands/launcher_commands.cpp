// The table of every command the page can call, with where each one runs.
#include "args.hpp"
#include "command_table.hpp"
#include "engine_control.hpp"
#include "plugin.hpp"
#include "state.hpp"
#include "update_check.hpp"
#include "vaults.hpp"

namespace lf::launcher {

namespace {

// An absent string becomes JSON null rather than "", so the page can tell unset from empty.
json nullable(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

Result<json> get_state(const json&, CommandContext&) {
    auto state = load_state();
    if (!state) return fail(state.error());
    auto data = data_folder();
    if (!data) return fail(data.error());
    json out = json::object();
    out["vaultPath"] = nullable(state->vault_path);
    out["vaultName"] = nullable(state->vault_name);
    // This is the version of the bundle an install would use now: a valid newer cached download if
    // there is one, otherwise the built-in bundle.
    out["pluginVersion"] = load_plugin_bundle(*data).version;
    out["apiBase"] = load_launcher_config();
    return out;
}

Result<json> list_vaults_cmd(const json&, CommandContext&) {
    json out = json::array();
    for (const VaultInfo& v : list_vaults()) out.push_back(v.to_json());
    return out;
}

Result<json> inspect_folder_cmd(const json& args, CommandContext&) {
    auto path = arg_string(args, "path", "inspect_folder");
    if (!path) return fail(path.error());
    auto info = inspect_folder(*path);
    if (!info) return fail(info.error());
    return info->to_json();
}

Result<json> create_sample_vault_cmd(const json&, CommandContext&) {
    auto info = create_sample_vault();
    if (!info) return fail(info.error());
    return info->to_json();
}

Result<json> install_plugin_cmd(const json& args, CommandContext& ctx) {
    auto path = arg_string(args, "vaultPath", "install_plugin");
    if (!path) return fail(path.error());
    return install_plugin(*path, ctx.events);
}

Result<json> launch_obsidian_cmd(const json&, CommandContext&) {
    auto registered = launch_obsidian();
    if (!registered) return fail(registered.error());
    return json{{"registered", *registered}};
}

Result<json> check_updates_cmd(const json&, CommandContext&) { return check_updates(load_launcher_config()); }

Result<json> open_brain_cmd(const json&, CommandContext&) { return open_brain(); }
Result<json> canvas_status_cmd(const json&, CommandContext&) { return canvas_status(); }

Result<json> save_canvas_cmd(const json& args, CommandContext&) {
    auto url = arg_string(args, "canvasUrl", "save_canvas");
    if (!url) return fail(url.error());
    // All three members must be JSON strings, even an empty token, which save_canvas treats as
    // keeping the stored token.
    auto token = arg_string(args, "token", "save_canvas");
    if (!token) return fail(token.error());
    auto folder = arg_string(args, "termFolder", "save_canvas");
    if (!folder) return fail(folder.error());
    return save_canvas(*url, *token, *folder);
}

// Wraps a text answer as a JSON string and passes a failure through unchanged.
Result<json> to_json(Result<std::string> r) {
    if (!r) return fail(r.error());
    return json(*r);
}

Result<json> sync_canvas_cmd(const json&, CommandContext&) {
    return to_json(run_engine_and_wait({"canvas", "--quiet"}));
}

Result<json> schedule_canvas_cmd(const json& args, CommandContext&) {
    auto on = arg_bool(args, "on", "schedule_canvas");
    if (!on) return fail(on.error());
    // true adds the engine's scheduled task and false removes it; either way, the engine is run
    // and waited on.
    return to_json(run_engine_and_wait({"canvas", *on ? "--install-task" : "--uninstall-task", "--quiet"}));
}

// Commands that install files, start or wait on the engine, or reach the network are marked
// background; the others are marked window_thread. Each name is the one the page calls.
CommandTable build_table() {
    CommandTable t;
    t.add({"get_state", RunsOn::window_thread, get_state});
    t.add({"list_vaults", RunsOn::window_thread, list_vaults_cmd});
    t.add({"inspect_folder", RunsOn::window_thread, inspect_folder_cmd});
    t.add({"create_sample_vault", RunsOn::window_thread, create_sample_vault_cmd});
    t.add({"install_plugin", RunsOn::background, install_plugin_cmd});
    t.add({"launch_obsidian", RunsOn::window_thread, launch_obsidian_cmd});
    t.add({"open_brain", RunsOn::background, open_brain_cmd});
    t.add({"canvas_status", RunsOn::window_thread, canvas_status_cmd});
    t.add({"save_canvas", RunsOn::window_thread, save_canvas_cmd});
    t.add({"sync_canvas", RunsOn::background, sync_canvas_cmd});
    t.add({"schedule_canvas", RunsOn::background, schedule_canvas_cmd});
    t.add({"check_updates", RunsOn::background, check_updates_cmd});
    return t;
}

}  // namespace

const CommandTable& launcher_commands() {
    // A function-local static: built on the first call, initialised once even when first calls
    // happen at the same time, and shared after that.
    static const CommandTable table = build_table();
    return table;
}

}  // namespace lf::launcher
