/*
 * Chooses which plugin files to install and writes them into a vault. The built-in bundle pairs a
 * manifest generated here with scripts embedded in the program. A cached download in the data
 * folder replaces it only when all three cache files are non-empty, the manifest names the same
 * plugin id and its version is strictly newer. An install writes the three files, the plugin
 * settings and the enabled list in a fixed order under one process-wide lock, reporting progress
 * through a callback. After that, install_plugin records the vault as the chosen one.
 */
#include "plugin.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "files.hpp"
#include "state.hpp"
#include "text.hpp"
#include "vaults.hpp"

namespace lf::embedded {
std::string_view plugin_files(std::string_view name);
}

namespace lf::launcher {

std::string builtin_manifest() {
    json m = json::object();
    m["id"] = kPluginId;
    m["name"] = "Lumenfold";
    m["version"] = "1.0.0";
    m["minAppVersion"] = "1.4.0";
    m["description"] = "Summaries, flashcards, quizzes and a 3D graph made from your own notes with Claude.";
    m["author"] = "Lumenfold";
    m["isDesktopOnly"] = true;
    // Every line ends in CRLF, including the last one.
    return dump_pretty(m, "\r\n") + "\r\n";
}

PluginBundle builtin_bundle() {
    PluginBundle b;
    b.manifest_json = builtin_manifest();
    b.main_js = std::string(embedded::plugin_files("main.js"));
    b.styles_css = std::string(embedded::plugin_files("styles.css"));
    // Read back from the manifest generated above, so it matches the version set there; "0.0.0"
    // applies only if that manifest failed to parse.
    b.version = manifest_version(b.manifest_json).value_or("0.0.0");
    return b;
}

// Nothing for text that is not a JSON object, or whose version is missing or not a string.
std::optional<std::string> manifest_version(std::string_view manifest_bytes) {
    auto doc = parse_json(manifest_bytes);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto it = doc->find("version");
    if (it == doc->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

namespace {

struct Version {
    unsigned long long part[3] = {0, 0, 0};
    // The defaulted three-way comparison orders the parts as major, then minor, then patch.
    auto operator<=>(const Version&) const = default;
};

Version parse_version(std::string_view text) {
    Version v;
    std::vector<std::string> pieces = split(trim(text), '.');
    for (std::size_t i = 0; i < 3 && i < pieces.size(); ++i) {
        const std::string& p = pieces[i];
        unsigned long long n = 0;
        bool ok = !p.empty();
        for (char c : p) {
            // Only the first three dot pieces count. A piece that is empty, holds a non-digit, or
            // would exceed the unsigned long long range becomes 0: "2.10" beats "2.9",
            // "1.2.3-beta" reads as 1.2.0, and "3" reads as 3.0.0.
            if (c < '0' || c > '9' || n > (~0ULL - 9) / 10) {
                ok = false;
                break;
            }
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        v.part[i] = ok ? n : 0;
    }
    return v;
}

}  // namespace

// Strictly newer, so equal versions give false and a cached bundle of the same version is not
// used.
bool version_is_newer(std::string_view a, std::string_view b) { return parse_version(a) > parse_version(b); }

PluginBundle load_plugin_bundle(const std::filesystem::path& data_folder) {
    PluginBundle builtin = builtin_bundle();
    const std::filesystem::path cache = data_folder / "plugin-cache";
    auto read_nonempty = [&](const char* name) -> std::optional<std::string> {
        auto r = read_file(cache / name);
        if (!r || r->empty()) return std::nullopt;
        return std::move(*r);
    };
    auto main_js = read_nonempty("main.js");
    auto manifest = read_nonempty("manifest.json");
    auto styles = read_nonempty("styles.css");
    // If any cache file is missing or empty, the whole built-in bundle is used, so files from
    // different versions are never mixed.
    if (!main_js || !manifest || !styles) return builtin;
    auto version = manifest_version(*manifest);
    if (!version || !version_is_newer(*version, builtin.version)) return builtin;
    auto doc = parse_json(*manifest);
    // doc is a JSON object here, because manifest_version already parsed the same text as one.
    if (string_member(*doc, "id") != kPluginId) return builtin;
    return PluginBundle{*version, std::move(*main_js), std::move(*manifest), std::move(*styles)};
}

void report_progress(EventSink& events, int percent, const std::string& label) {
    json payload = json::object();
    payload["percent"] = percent;
    payload["label"] = label;
    events.emit("install-progress", payload);  // a page that cannot hear it does not stop the install
    // Each step pauses 140 ms; install_bundle reports eight steps, so about 1.1 seconds of an
    // install are spent in pauses.
    std::this_thread::sleep_for(std::chrono::milliseconds(140));
}

Status write_plugin_settings(const std::filesystem::path& file, const std::string& api_base) {
    json settings = read_json_object(file);
    // Other keys already in data.json are kept; only apiBase is overwritten.
    settings["apiBase"] = api_base;
    return safe_write(file, dump_pretty(settings));
}

// Returns a warning text, rather than failing, when the existing list is too large or is not a
// JSON array, and leaves that file untouched. If the id is already listed, nothing is written.
Result<std::optional<std::string>> enable_in_community_plugins(const std::filesystem::path& file) {
    json list = json::array();
    std::error_code ec;
    // Metadata through links: nothing there, or a link to nothing, starts a new list.
    const auto status = std::filesystem::status(file, ec);
    if (!ec && std::filesystem::exists(status)) {
        // A list this large is nothing Obsidian wrote: not read at all, left alone.
        const auto size = std::filesystem::is_regular_file(status) ? std::filesystem::file_size(file, ec) : 0;
        if (!ec && size > kMaxCommunityPluginsBytes) return std::optional<std::string>(kOddCommunityPluginsWarning);
        auto text = read_text_file(file, kMaxCommunityPluginsBytes);
        if (!text) return fail("Couldn't read " + path_text(file) + ": " + text.error());
        // Byte order marks and surrounding whitespace are removed before parsing; an empty or
        // blank file counts as no list.
        std::string body = trim(skip_boms(*text));
        if (!body.empty()) {
            auto doc = parse_json(body);
            if (!doc || !doc->is_array()) return std::optional<std::string>(kOddCommunityPluginsWarning);
            for (const json& e : *doc)
                if (e.is_string() && e.get<std::string>() == kPluginId) return std::optional<std::string>();
            list = std::move(*doc);
        }
    }
    // Existing entries keep their order, and the id is appended at the end.
    list.push_back(kPluginId);
    if (auto st = safe_write(file, dump_pretty(list)); !st) return fail(st.error());
    return std::optional<std::string>();
}

Result<std::optional<std::string>> install_bundle(const std::filesystem::path& vault, const PluginBundle& bundle,
                                                  const std::string& api_base, const ProgressSink& progress) {
    const std::filesystem::path obsidian = vault / ".obsidian";
    const std::filesystem::path plugin_dir = obsidian / "plugins" / kPluginId;

    // One install at a time in this process (an install and an update may meet): the three files
    // in a vault are then always of one version.
    static std::mutex one_install;
    std::lock_guard lock(one_install);

    progress(5, "Checking the vault folder");
    if (holds_nul(path_text(vault))) return fail(kNulInPath);
    if (!is_dir(vault)) return fail(path_text(vault) + " isn't a folder that exists on this computer.");
    // styles.css may be empty here; only the script and the manifest are required.
    if (bundle.main_js.empty() || bundle.manifest_json.empty())
        return fail("This copy of Lumenfold is damaged. Download it again.");

    progress(15, "Creating the plugin folder");
    if (auto st = create_folders(plugin_dir); !st) return fail(st.error());

    progress(30, "Writing main.js");
    if (auto st = safe_write(plugin_dir / "main.js", bundle.main_js); !st) return fail(st.error());
    progress(45, "Writing manifest.json");
    if (auto st = safe_write(plugin_dir / "manifest.json", bundle.manifest_json); !st) return fail(st.error());
    progress(60, "Writing styles.css");
    if (auto st = safe_write(plugin_dir / "styles.css", bundle.styles_css); !st) return fail(st.error());

    progress(75, "Saving the plugin settings");
    if (auto st = write_plugin_settings(plugin_dir / "data.json", api_base); !st) return fail(st.error());

    progress(90, "Switching the plugin on");
    auto warning = enable_in_community_plugins(obsidian / "community-plugins.json");
    // A hard failure is returned as it is; a warning still goes on to the final progress step.
    if (!warning) return warning;

    progress(100, "Done");
    return warning;
}

Result<json> install_plugin(const std::string& vault_path, EventSink& events) {
    auto state = load_state();
    if (!state) return fail(state.error());
    // The same trimmed text is used for the install and for inspect_folder, so the recorded vault
    // is the one that was written to.
    const std::string trimmed = trim(vault_path);
    const std::filesystem::path vault = path_from_utf8(trimmed);
    auto data = data_folder();
    if (!data) return fail(data.error());
    PluginBundle bundle = load_plugin_bundle(*data);
    const std::string api_base = load_launcher_config();
    auto warning = install_bundle(vault, bundle, api_base, [&](int percent, const std::string& label) {
        report_progress(events, percent, label);
    });
    if (!warning) return fail(warning.error());
    // The vault is recorded only after a complete install; a warning does not stop this.
    auto info = inspect_folder(trimmed);
    if (!info) return fail(info.error());
    state->vault_path = info->path;
    state->vault_name = info->name;
    if (auto st = save_state(*state); !st) return fail(st.error());
    json out = json::object();
    out["vaultName"] = info->name;
    out["pluginDir"] = path_text(vault / ".obsidian" / "plugins" / kPluginId);
    out["version"] = bundle.version;
    out["registered"] = info->registered;
    // Null unless the enabled-plugins list was left alone with a warning.
    out["warning"] = warning->has_value() ? json(**warning) : json(nullptr);
    return out;
}

}  // namespace lf::launcher
