#pragma once
// The plugin files the launcher installs, and installing them into a vault.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "command_table.hpp"
#include "json.hpp"
#include "result.hpp"

namespace lf::launcher {

inline constexpr const char* kPluginId = "lumenfold";

struct PluginBundle {
    std::string version;
    std::string main_js;
    std::string manifest_json;
    std::string styles_css;
};

// The copy built into the launcher.
PluginBundle builtin_bundle();
// The built-in manifest's bytes (two-space indentation, CR LF line ends).
std::string builtin_manifest();

// The built-in copy, or a complete, newer, same-id copy from plugin-cache. Never fails.
PluginBundle load_plugin_bundle(const std::filesystem::path& data_folder);
std::optional<std::string> manifest_version(std::string_view manifest_bytes);
bool version_is_newer(std::string_view a, std::string_view b);

// Emits install-progress and pauses the calling task for 140 ms.
void report_progress(EventSink& events, int percent, const std::string& label);

using ProgressSink = std::function<void(int percent, const std::string& label)>;

// The install steps; gives the optional community-plugins warning or a failure message.
Result<std::optional<std::string>> install_bundle(const std::filesystem::path& vault, const PluginBundle& bundle,
                                                  const std::string& api_base, const ProgressSink& progress);
// A missing file, or a link to nothing, starts a new list; one over kMaxCommunityPluginsBytes
// is left alone with the warning, like one that is not a JSON array.
Result<std::optional<std::string>> enable_in_community_plugins(const std::filesystem::path& file);
inline constexpr std::size_t kMaxCommunityPluginsBytes = 4 * 1024 * 1024;
Status write_plugin_settings(const std::filesystem::path& file, const std::string& api_base);

inline constexpr const char* kOddCommunityPluginsWarning =
    "community-plugins.json in this vault looks unusual, so it was left alone. In Obsidian open Settings, then "
    "Community plugins, and switch Lumenfold on yourself.";

// The install_plugin command body.
Result<json> install_plugin(const std::string& vault_path, EventSink& events);

}  // namespace lf::launcher
