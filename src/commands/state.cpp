/*
 * Finds and creates the per-user data folder, and reads and writes the remembered vault in its
 * config.json. parse_state accepts only an object whose vaultPath and vaultName each appear at
 * most once and are strings or null. load_state turns any read or parse failure into the default
 * empty state, so only the data folder itself can fail. save_state writes serialize_state's text
 * back through safe_write. The service address comes from settings fixed at build time, trimmed
 * and stripped of trailing slashes.
 */
#include "state.hpp"

#include "files.hpp"
#include "json.hpp"
#include "paths.hpp"
#include "text.hpp"

#ifndef LF_API_BASE
#define LF_API_BASE ""
#endif

namespace lf::launcher {

// Every load and save calls this, so a removed folder is created again each time; errors from
// roaming_folder or create_folders are passed on as the failure text.
Result<std::filesystem::path> data_folder() {
    auto root = roaming_folder();
    if (!root) return fail("Couldn't find the settings folder: " + root.error());
    std::filesystem::path folder = *root / kAppId;
    if (auto st = create_folders(folder); !st) return fail(st.error());
    return folder;
}

Result<std::filesystem::path> engine_data_folder(const std::filesystem::path& data) {
    std::filesystem::path folder = data / "engine-data";
    if (auto st = create_folders(folder); !st) return fail(st.error());
    return folder;
}

namespace {
// Thrown from the parser callback to stop parsing at once; it is caught separately from
// json::exception and both become nullopt.
struct BadState {};
}  // namespace

std::optional<LauncherState> parse_state(std::string_view text) {
    LauncherState state;
    bool seen_path = false, seen_name = false;
    try {
        // The two known members may each appear once and be a string or null; anything else
        // about them spoils the whole file. Other members are ignored.
        std::string current;
        // Every parse event passes through here, so reaching max_json_depth aborts before deep
        // nesting is built. Keys are counted only at depth 1, the top object's own members.
        json::parser_callback_t cb = [&](int depth, json::parse_event_t ev, json& parsed) {
            if (depth >= max_json_depth) throw BadState{};
            if (depth == 1 && ev == json::parse_event_t::key) {
                current = parsed.get<std::string>();
                if (current == "vaultPath") {
                    if (seen_path) throw BadState{};
                    seen_path = true;
                } else if (current == "vaultName") {
                    if (seen_name) throw BadState{};
                    seen_name = true;
                }
            }
            return true;
        };
        // Byte order marks are skipped first, so a file saved with one still parses.
        std::string_view body = skip_boms(text);
        json doc = json::parse(body.begin(), body.end(), cb);
        if (!doc.is_object()) return std::nullopt;
        // Duplicates were refused above, so find sees the only occurrence. A missing or null
        // member leaves the optional empty; any other type, e.g. {"vaultPath": 5}, rejects the
        // whole file.
        for (auto [key, field] :
             {std::pair{"vaultPath", &state.vault_path}, std::pair{"vaultName", &state.vault_name}}) {
            auto it = doc.find(key);
            if (it == doc.end() || it->is_null()) continue;
            if (!it->is_string()) return std::nullopt;
            *field = it->get<std::string>();
        }
    } catch (const BadState&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return state;
}

Result<LauncherState> load_state() {
    auto folder = data_folder();
    if (!folder) return fail(folder.error());
    auto text = read_text_file(*folder / "config.json");
    if (!text) return LauncherState{};
    // A malformed file also gives the default state; the file is not rewritten here and stays
    // until the next save_state.
    return parse_state(*text).value_or(LauncherState{});
}

// Both members are always written, null when unset, so parse_state reads this text back to the
// same state.
std::string serialize_state(const LauncherState& state) {
    json doc = json::object();
    doc["vaultPath"] = state.vault_path ? json(*state.vault_path) : json(nullptr);
    doc["vaultName"] = state.vault_name ? json(*state.vault_name) : json(nullptr);
    return dump_pretty(doc);
}

Status save_state(const LauncherState& state) {
    auto folder = data_folder();
    if (!folder) return fail(folder.error());
    return safe_write(*folder / "config.json", serialize_state(state));
}

std::string api_base_from_settings(std::string_view settings_json) {
    auto doc = parse_json(settings_json);
    if (!doc) return "";
    std::string base = trim(string_member(*doc, "apiBase"));
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// The settings text is built once, then read through api_base_from_settings so the built-in value
// follows the same trimming rule.
std::string load_launcher_config() {
    // Built into the program; nothing on disk or in the environment overrides it.
    static const std::string settings = json{{"apiBase", LF_API_BASE}}.dump();
    return api_base_from_settings(settings);
}

}  // namespace lf::launcher
