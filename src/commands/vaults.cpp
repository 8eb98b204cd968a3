/*
 * Reads the vault registry into RegisteredVault entries, turns existing folders into VaultInfo
 * records for the page, writes a sample vault and opens the vault app through its link scheme.
 * list_vaults and inspect_folder both read the registry and build results with describe_vault;
 * inspect_folder matches a typed path against registry entries with vault_path_key.
 * launch_obsidian relies on the state saved by load_state/save_state: it opens the remembered
 * vault by name when the registry knows its path, and otherwise the vault chooser.
 */
#include "vaults.hpp"

#include <algorithm>

#include "files.hpp"
#include "paths.hpp"
#include "shell_open.hpp"
#include "state.hpp"
#include "text.hpp"

namespace lf::launcher {

// The page reads these camelCase keys; plugin_installed goes out as "pluginInstalled".
json VaultInfo::to_json() const {
    json j = json::object();
    j["name"] = name;
    j["path"] = path;
    j["open"] = open;
    j["registered"] = registered;
    j["pluginInstalled"] = plugin_installed;
    return j;
}

// Any parse error or a missing "vaults" object gives an empty list. An entry that is not an object
// or lacks a string path is skipped while the rest are kept. open and ts keep their defaults
// unless present with the right type, so a negative or fractional ts stays 0.
std::vector<RegisteredVault> parse_obsidian_registry(std::string_view text) {
    std::vector<RegisteredVault> out;
    auto doc = parse_json(text);
    if (!doc || !doc->is_object()) return out;
    auto vaults = doc->find("vaults");
    if (vaults == doc->end() || !vaults->is_object()) return out;
    for (const auto& [id, entry] : vaults->items()) {
        if (!entry.is_object()) continue;
        auto p = entry.find("path");
        if (p == entry.end() || !p->is_string()) continue;
        RegisteredVault v;
        v.path = p->get<std::string>();
        if (auto o = entry.find("open"); o != entry.end() && o->is_boolean()) v.open = o->get<bool>();
        if (auto t = entry.find("ts"); t != entry.end() && t->is_number_unsigned()) v.ts = t->get<std::uint64_t>();
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<RegisteredVault> read_obsidian_registry() {
    auto file = obsidian_registry_file();
    if (!file) return {};
    auto text = read_text_file(*file);
    if (!text) return {};
    return parse_obsidian_registry(*text);
}

// Every "/" becomes "\", trailing backslashes are dropped and letters lowered, so "C:/Notes/" and
// "c:\notes" both give "c:\notes". Folders differing only in letter case also share a key.
std::string vault_path_key(std::string_view path) {
    std::string key = replace_all(std::string(path), "/", "\\");
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return to_lower(key);
}

namespace {

// Trailing separators are removed but at least one character is kept, so "/" stays "/". When no
// file name comes out, the whole text is returned; "/home/a/Notes/" gives "Notes".
std::string last_component(const std::string& text) {
    std::string t = text;
    while (t.size() > 1 && (t.back() == '/' || t.back() == '\\')) t.pop_back();
    std::string name = std::filesystem::path(t).filename().string();
    if (name.empty() || name == "/") return text;
    return to_valid_utf8(name);
}

}  // namespace

VaultInfo describe_vault(const std::filesystem::path& folder, bool open, bool registered) {
    VaultInfo info;
    info.path = path_text(folder);
    info.name = last_component(info.path);
    info.open = open;
    info.registered = registered;
    // The plugin counts as installed only when main.js exists as a file in the plugin folder named
    // like kPluginId.
    info.plugin_installed = is_file(folder / ".obsidian" / "plugins" / "lumenfold" / "main.js");
    return info;
}

std::vector<VaultInfo> list_vaults() {
    std::vector<RegisteredVault> entries = read_obsidian_registry();
    // Entries whose folder no longer exists are dropped. The rest go open vaults first, then
    // newest ts first; stable_sort keeps registry order for ties. Open ts 5, closed ts 9, closed
    // ts 7 come out as 5, 9, 7. Each listed vault is marked registered.
    std::erase_if(entries, [](const RegisteredVault& v) { return !is_dir(path_from_utf8(v.path)); });
    std::stable_sort(entries.begin(), entries.end(), [](const RegisteredVault& a, const RegisteredVault& b) {
        if (a.open != b.open) return a.open;
        return a.ts > b.ts;
    });
    std::vector<VaultInfo> out;
    out.reserve(entries.size());
    for (const auto& v : entries) out.push_back(describe_vault(path_from_utf8(v.path), v.open, true));
    return out;
}

bool holds_nul(std::string_view path_text) { return path_text.find('\0') != std::string_view::npos; }

// The NUL check runs on the trimmed text before a path is made, so such input fails with
// kNulInPath, not the does-not-exist message. An empty input gets the does-not-exist message. The
// first registry entry with an equal key supplies open; a folder outside the registry still
// succeeds with registered false.
Result<VaultInfo> inspect_folder(std::string_view text) {
    const std::string trimmed = trim(text);
    if (holds_nul(trimmed)) return fail(kNulInPath);
    const std::filesystem::path folder = path_from_utf8(trimmed);
    if (trimmed.empty() || !is_dir(folder))
        return fail(to_valid_utf8(trimmed) + " isn't a folder that exists on this computer.");
    const std::string key = vault_path_key(trimmed);
    bool registered = false, open = false;
    for (const auto& v : read_obsidian_registry()) {
        if (vault_path_key(v.path) == key) {
            registered = true;
            open = v.open;
            break;
        }
    }
    return describe_vault(folder, open, registered);
}

// Built once on first call. Each [[...]] link names another note's file without ".md", so the four
// notes link to one another.
const std::vector<SampleNote>& sample_notes() {
    static const std::vector<SampleNote> notes = {
        {"Cellular respiration.md",
         "# Cellular respiration\n"
         "\n"
         "Cells break down glucose to make [[ATP]].\n"
         "Three stages: [[Glycolysis]], the Krebs cycle, then the electron transport chain.\n"
         "\n"
         "- The last two stages need oxygen\n"
         "- Happens mostly in the [[Mitochondria]]\n"
         "- About 30-32 ATP per glucose\n"},
        {"Glycolysis.md",
         "# Glycolysis\n"
         "\n"
         "First stage of [[Cellular respiration]]. Happens in the cytoplasm and needs no oxygen.\n"
         "\n"
         "Glucose (6 carbons) is split into 2 pyruvate (3 carbons each).\n"
         "\n"
         "- Uses 2 [[ATP]] and makes 4, so the net gain is 2\n"
         "- Also makes 2 NADH\n"},
        {"ATP.md",
         "# ATP\n"
         "\n"
         "Adenosine triphosphate, the cell's energy currency.\n"
         "\n"
         "- Energy is released when the last phosphate breaks off (ATP becomes ADP)\n"
         "- Made mostly in the [[Mitochondria]]\n"
         "- See [[Cellular respiration]]\n"},
        {"Mitochondria.md",
         "# Mitochondria\n"
         "\n"
         "The organelle where most [[ATP]] is made.\n"
         "\n"
         "- Double membrane; the inner one is folded into cristae\n"
         "- The Krebs cycle runs in the matrix\n"
         "- The electron transport chain sits in the inner membrane\n"
         "- Part of [[Cellular respiration]]\n"},
    };
    return notes;
}

// The home folder is used when Documents can't be found; only when both fail is it an error,
// carrying the home folder's error text. Running again keeps existing notes and writes only the
// missing ones, then inspects the folder like a typed path.
Result<VaultInfo> create_sample_vault() {
    auto base = documents_folder();
    if (!base) {
        base = home_folder();
        if (!base) return fail("Couldn't find your Documents folder: " + base.error());
    }
    const std::filesystem::path sample = *base / "Lumenfold Sample";
    if (auto st = create_folders(sample / ".obsidian"); !st) return fail(st.error());
    for (const SampleNote& note : sample_notes()) {
        const std::filesystem::path file = sample / note.file;
        if (exists_no_follow(file)) continue;  // the student's copy, whatever it is now, stays
        // Created, never replaced: a note that appears meanwhile is left alone.
        if (auto st = create_exclusive(file, note.text); !st) {
            // A failed create where the file now exists counts as kept; any other failure stops
            // here, leaving notes already written in place.
            if (exists_no_follow(file)) continue;
            return fail("Couldn't write " + path_text(file) + ": " + st.error());
        }
    }
    return inspect_folder(path_text(sample));
}

// The name is percent-encoded so spaces or "&" in it can't break the query.
std::string obsidian_open_link(std::string_view vault_name) {
    return "obsidian://open?vault=" + percent_encode(vault_name);
}

// Needs both a remembered path and name. If inspecting fails, e.g. the folder is gone, the vault
// counts as unregistered and the chooser link is used instead of failing. Any shell_open failure
// is reported as the app missing, whatever the desktop said. The bool tells the caller which link
// was used.
Result<bool> launch_obsidian() {
    auto state = load_state();
    if (!state) return fail(state.error());
    if (!state->vault_path || !state->vault_name) return fail("Install into a vault first.");
    auto info = inspect_folder(*state->vault_path);
    const bool registered = info && info->registered;
    const std::string link = registered ? obsidian_open_link(*state->vault_name) : kObsidianChooserLink;
    if (!shell_open(link))
        return fail(
            "Obsidian doesn't seem to be installed. Get it free from https://obsidian.md/download, then try again.");
    return registered;
}

}  // namespace lf::launcher
