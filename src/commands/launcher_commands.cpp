// The table of every command the page can call, with where each one runs.
#include "args.hpp"
#include "command_table.hpp"
#include "plugin.hpp"
#include "state.hpp"
#include "update_check.hpp"
#include "vaults.hpp"

namespace lf::launcher {

namespace {

json nullable(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

Result<json> get_state(const json&, CommandContext&) {
    auto state = load_state();
    if (!state) return fail(state.error());
    auto data = data_folder();
    if (!data) return fail(data.error());
    json out = json::object();
    out["vaultPath"] = nullable(state->vault_path);
    out["vaultName"] = nullable(state->vault_name);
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

CommandTable build_table() {
    CommandTable t;
    t.add({"get_state", RunsOn::window_thread, get_state});
    t.add({"list_vaults", RunsOn::window_thread, list_vaults_cmd});
    t.add({"inspect_folder", RunsOn::window_thread, inspect_folder_cmd});
    t.add({"create_sample_vault", RunsOn::window_thread, create_sample_vault_cmd});
    t.add({"install_plugin", RunsOn::background, install_plugin_cmd});
    t.add({"launch_obsidian", RunsOn::window_thread, launch_obsidian_cmd});
    t.add({"check_updates", RunsOn::background, check_updates_cmd});
    return t;
}

}  // namespace

const CommandTable& launcher_commands() {
    static const CommandTable table = build_table();
    return table;
}

}  // namespace lf::launcher
