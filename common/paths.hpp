#pragma once
// Known per-user folders. Each platform's answer lives in paths_<platform>.cpp.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace lf {

inline constexpr const char* kAppId = "app.lumenfold.launcher";

// The user's home folder ($HOME, else the password database). Error: the OS reason.
Result<std::filesystem::path> home_folder();

// The per-user roaming settings root: %APPDATA% (RoamingAppData) on Windows,
// ~/Library/Application Support on macOS, $XDG_CONFIG_HOME or ~/.config elsewhere.
// Error: the OS reason.
Result<std::filesystem::path> roaming_folder();

// The user's Documents folder (XDG documents folder on Linux). Error: the OS reason.
Result<std::filesystem::path> documents_folder();

// A folder named in the XDG user-dirs file (key such as "XDG_PICTURES_DIR"), if it names one.
std::optional<std::filesystem::path> xdg_user_dir(std::string_view key);

// Obsidian's vault registry file, or nothing when it cannot be located.
std::optional<std::filesystem::path> obsidian_registry_file();

// Environment variable, or nothing when unset.
std::optional<std::string> env_var(const char* name);

}  // namespace lf
