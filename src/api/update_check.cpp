/*
 * Checks the service for a newer plugin and installs it. The release answer is parsed strictly,
 * and each of the three files is downloaded only from an address under the same base. Each file's
 * SHA-256 and the manifest's id and version are checked before anything is written. The files then
 * go into the data folder's plugin-cache, and into the remembered vault when that vault already
 * has the plugin installed. Every outcome returns the same four-member JSON answer or a message
 * for the user.
 */
#include "update_check.hpp"

#include "files.hpp"
#include "hash.hpp"
#include "plugin.hpp"
#include "state.hpp"
#include "text.hpp"
#include "update_client.hpp"
#include "vaults.hpp"

namespace lf::launcher {

namespace {

constexpr const char* kPluginFiles[] = {"main.js", "manifest.json", "styles.css"};

struct Unreadable {};

// A single non-string value fails the whole map, and members read before it remain in out.
bool read_string_map(const json& obj, std::map<std::string, std::string>& out) {
    if (!obj.is_object()) return false;
    for (const auto& [name, value] : obj.items()) {
        if (!value.is_string()) return false;
        out[name] = value.get<std::string>();
    }
    return true;
}

json answer(const std::string& current, const std::string& latest, bool updated, bool applied) {
    json out = json::object();
    out["currentVersion"] = current;
    out["latestVersion"] = latest;
    out["updated"] = updated;
    out["appliedToVault"] = applied;
    return out;
}

}  // namespace

std::optional<Release> parse_release(std::string_view body) {
    try {
        int seen_version = 0, seen_files = 0, seen_sha = 0;
        // Rejects nesting at max_json_depth or deeper, and any repeat of version, files or sha256
        // among the top-level members (depth 1). This keeps a release that names a key twice from
        // being read with either of its values.
        json::parser_callback_t cb = [&](int depth, json::parse_event_t ev, json& parsed) {
            if (depth >= max_json_depth) throw Unreadable{};
            if (depth == 1 && ev == json::parse_event_t::key) {
                const auto& k = parsed.get_ref<const std::string&>();
                if ((k == "version" && ++seen_version > 1) || (k == "files" && ++seen_files > 1) ||
                    (k == "sha256" && ++seen_sha > 1))
                    throw Unreadable{};
            }
            return true;
        };
        // Byte order marks before the JSON are skipped, since json::parse would reject them.
        std::string_view text = skip_boms(body);
        json doc = json::parse(text.begin(), text.end(), cb);
        if (!doc.is_object()) return std::nullopt;
        Release r;
        auto v = doc.find("version");
        if (v == doc.end() || !v->is_string()) return std::nullopt;
        r.version = v->get<std::string>();
        auto f = doc.find("files");
        if (f == doc.end() || !read_string_map(*f, r.files)) return std::nullopt;
        // sha256 may be absent here; check_updates then fails on the first file it has no checksum
        // for.
        if (auto s = doc.find("sha256"); s != doc.end() && !read_string_map(*s, r.sha256)) return std::nullopt;
        return r;
    } catch (const Unreadable&) {
    } catch (const json::exception&) {}
    return std::nullopt;
}

bool digest_matches(std::string_view computed, std::string_view announced) {
    // Compares case-insensitively, so an upper-case announced digest matches the lower-case hex
    // computed here.
    return computed.size() == announced.size() && ascii_lower(computed) == ascii_lower(announced);
}

Result<json> check_updates(const std::string& base) {
    auto data = data_folder();
    if (!data) return fail(data.error());
    const PluginBundle current = load_plugin_bundle(*data);
    const std::string& cur = current.version;

    auto got = service_get(release_address(base));
    if (!got) return fail(got.error());
    if (auto* f = std::get_if<ServiceFailure>(&*got)) return fail(f->had_status() ? kCouldntRead : kCantReach);
    const auto& resp = std::get<ServiceResponse>(*got);
    // 404 means the service offers no release, which is reported as up to date with both versions
    // equal to the installed one.
    if (resp.status == 404) return answer(cur, cur, false, false);
    if (resp.status < 200 || resp.status > 299)
        return fail("The update server answered with an error (" + std::to_string(resp.status) + "). Try again later.");
    auto release = parse_release(resp.body);
    if (!release) return fail(kCouldntRead);
    if (!version_is_newer(release->version, cur)) return answer(cur, cur, false, false);

    // Every file is fetched and checked before anything is written.
    std::map<std::string, std::string> bodies;
    for (const char* name : kPluginFiles) {
        auto addr = release->files.find(name);
        if (addr == release->files.end()) return fail(std::string("The update is missing ") + name + ".");
        if (base.empty() || !starts_with(addr->second, base + "/"))
            return fail("The update points to a server the launcher doesn't trust, so it was skipped.");
        auto dl = service_get(addr->second, kMaxDownloadBytes);
        if (!dl) return fail(dl.error());
        if (auto* f = std::get_if<ServiceFailure>(&*dl)) {
            if (f->error.kind == HttpFailure::too_large) {
                // too_large with a 2xx status means the body passed kMaxDownloadBytes; any other
                // status is reported with its number.
                if (f->error.status >= 200 && f->error.status <= 299)
                    return fail("The update file has an unexpected size, so it was skipped.");
                return fail("Couldn't download the update (" + std::to_string(f->error.status) + ").");
            }
            return fail(kCantReach);
        }
        auto& file = std::get<ServiceResponse>(*dl);
        if (file.status < 200 || file.status > 299)
            return fail("Couldn't download the update (" + std::to_string(file.status) + ").");
        if (file.body.empty() || file.body.size() > kMaxDownloadBytes)
            return fail("The update file has an unexpected size, so it was skipped.");
        auto sum = release->sha256.find(name);
        if (sum == release->sha256.end()) return fail(std::string("The update has no checksum for ") + name + ".");
        if (!digest_matches(sha256_hex(file.body), sum->second))
            return fail(std::string(name) + " didn't match its checksum, so the update was skipped.");
        bodies[name] = std::move(file.body);
    }
    auto manifest = parse_json(bodies["manifest.json"]);
    // The release's version is newer than any, so never the "" of a missing member.
    if (!manifest || string_member(*manifest, "id") != kPluginId ||
        string_member(*manifest, "version") != release->version)
        return fail("The downloaded update doesn't look like Lumenfold, so it was skipped.");

    const std::filesystem::path cache = *data / "plugin-cache";
    if (auto st = create_folders(cache); !st) return fail(st.error());
    // manifest.json is written last, so once it names the new version, main.js and styles.css of
    // that version were written before it.
    for (const char* name : {"main.js", "styles.css", "manifest.json"})
        if (auto st = safe_write(cache / name, bodies[name]); !st) return fail(st.error());

    auto state = load_state();
    if (!state) return fail(state.error());
    bool applied = false;
    // The vault is updated only when one is remembered and already has the plugin installed.
    // Otherwise the new files stay in the cache alone, and appliedToVault is false.
    if (state->vault_path) {
        auto info = inspect_folder(*state->vault_path);
        if (info && info->plugin_installed) {
            PluginBundle fresh{release->version, bodies["main.js"], bodies["manifest.json"], bodies["styles.css"]};
            // The progress callback is empty: progress from the installation isn't reported
            // anywhere.
            auto r = install_bundle(path_from_utf8(info->path), fresh, base, [](int, const std::string&) {});
            if (!r) return fail(r.error());
            applied = true;
        }
    }
    return answer(cur, release->version, true, applied);
}

}  // namespace lf::launcher
