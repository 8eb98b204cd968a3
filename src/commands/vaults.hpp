#pragma once
// Obsidian's vault registry, vault inspection, the sample vault and opening Obsidian.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "result.hpp"

namespace lf::launcher {

struct RegisteredVault {
    std::string path;  // exactly as the registry spells it
    std::uint64_t ts = 0;
    bool open = false;
};

struct VaultInfo {
    std::string name;
    std::string path;
    bool open = false;
    bool registered = false;
    bool plugin_installed = false;
    json to_json() const;
};

// Entries of Obsidian's registry in file order; empty on any trouble.
std::vector<RegisteredVault> read_obsidian_registry();
std::vector<RegisteredVault> parse_obsidian_registry(std::string_view text);

// The form in which two spellings of one folder compare equal.
std::string vault_path_key(std::string_view path);

VaultInfo describe_vault(const std::filesystem::path& folder, bool open, bool registered);
std::vector<VaultInfo> list_vaults();
// Fails with "{path} isn't a folder that exists on this computer.", or kNulInPath.
Result<VaultInfo> inspect_folder(std::string_view path_text);

// A folder path typed or sent with a NUL character: the system would read it only up to the
// NUL, another folder, so every command that takes a path refuses it with this sentence.
inline constexpr const char* kNulInPath = "That folder path has a NUL character in it, which no folder name can hold.";
bool holds_nul(std::string_view path_text);

// The four linked notes of the sample vault, in writing order.
struct SampleNote {
    const char* file;
    const char* text;
};
const std::vector<SampleNote>& sample_notes();
Result<VaultInfo> create_sample_vault();

// "obsidian://open?vault=..." or "obsidian://choose-vault".
std::string obsidian_open_link(std::string_view vault_name);
inline constexpr const char* kObsidianChooserLink = "obsidian://choose-vault";

// Opens Obsidian on the remembered vault; answers whether the open link was used.
Result<bool> launch_obsidian();

}  // namespace lf::launcher
