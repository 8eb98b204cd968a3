#pragma once
// The launcher's data folder, its remembered vault and its built-in service settings.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace lf::launcher {

// The per-user data folder "app.lumenfold.launcher", created on demand.
Result<std::filesystem::path> data_folder();
// engine-data inside the data folder, created on demand.
Result<std::filesystem::path> engine_data_folder(const std::filesystem::path& data_folder);

struct LauncherState {
    std::optional<std::string> vault_path;
    std::optional<std::string> vault_name;
};

// A missing or malformed config.json gives the default state; only the data folder can fail.
Result<LauncherState> load_state();
// Parses the state file's text; nothing when it is not a valid state.
std::optional<LauncherState> parse_state(std::string_view text);
std::string serialize_state(const LauncherState& state);
Status save_state(const LauncherState& state);

// The update service's base address from the built-in settings; "" when unusable.
std::string load_launcher_config();
// The same rule applied to a settings text (the built-in one in the program).
std::string api_base_from_settings(std::string_view settings_json);

}  // namespace lf::launcher
