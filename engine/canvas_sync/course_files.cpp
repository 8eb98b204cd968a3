// Course files: found through folders, the course list and modules; downloaded within the
// run's limits into Resources, each with a small note.
#include <cmath>
#include <set>

#include "course.hpp"
#include "course_text.hpp"
#include "files.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace {

bool lower_contains_any(const std::string& text, const json& needles) {
    const std::string lower = to_lower(text);
    if (!needles.is_array()) return false;
    for (const auto& n : needles)
        if (n.is_string() && !n.get<std::string>().empty() && lower.find(to_lower(n.get<std::string>())) != std::string::npos)
            return true;
    return false;
}

std::string seen_version(const Sync& s, const std::string& key) {
    if (!s.state.contains("seen") || !s.state["seen"].is_object()) return {};
    auto it = s.state["seen"].find(key);
    if (it == s.state["seen"].end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

bool was_seen(const Sync& s, const std::string& key) {
    return s.state.contains("seen") && s.state["seen"].is_object() && s.state["seen"].contains(key);
}

std::optional<fs::path> remembered_path(const Sync& s, const std::string& key) {
    if (!s.state.contains("paths") || !s.state["paths"].is_object()) return std::nullopt;
    auto it = s.state["paths"].find(key);
    if (it == s.state["paths"].end() || !it->is_string()) return std::nullopt;
    const fs::path rel = path_from_utf8(it->get<std::string>());
    // A download only ever replaces a file inside the vault.
    if (rel.is_absolute() || rel.has_root_name()) return std::nullopt;
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    return s.vault / rel;
}

}  // namespace

std::map<std::string, std::string> sync_files(Sync& s, const json& c, const fs::path& cdir, const std::string& tag,
                                              const json& items) {
    std::map<std::string, std::string> names;
    if (!bool_of(s.cfg, "download_files", true)) return names;
    const std::string cid = id_text(c.value("id", json())), cp = "/courses/" + percent_encode(cid), cname = string_member(c, "name");

    std::map<std::string, std::string> folders;  // id -> full_name
    std::vector<std::string> folder_order;
    for (const auto& f : s.cv.all(cp + "/folders")) {
        if (!f.is_object()) continue;
        const std::string id = id_text(f.value("id", json()));
        if (id.empty() || folders.count(id)) continue;
        folders[id] = string_member(f, "full_name");
        folder_order.push_back(id);
    }

    std::vector<json> files;
    std::set<std::string> known;
    auto add = [&](const json& f) {
        if (!f.is_object()) return;
        const std::string id = id_text(f.value("id", json()));
        if (!id.empty() && known.insert(id).second) files.push_back(f);
    };
    for (const auto& f : s.cv.all(cp + "/files")) add(f);
    for (const auto& id : folder_order)
        for (const auto& f : s.cv.all("/folders/" + percent_encode(id) + "/files")) add(f);
    for (const auto& it : items) {
        if (string_member(it, "type") != "File" || !it.contains("content_id")) continue;
        const std::string id = id_text(it["content_id"]);
        if (id.empty() || known.count(id)) continue;
        if (auto f = s.cv.one(cp + "/files/" + percent_encode(id))) add(*f);
    }

    const bool skip_images = bool_of(s.cfg, "skip_images", true);
    const double max_bytes = number_of(s.cfg, "max_file_mb", 50) * 1024 * 1024;
    const double max_files = number_of(s.cfg, "max_files_per_run", 40);
    const fs::path resources = cdir / "Resources";

    for (const auto& f : files) {
        const std::string id = id_text(f.value("id", json()));
        if (bool_of(f, "locked_for_user", false) || bool_of(f, "hidden", false)) continue;
        auto in_folder = folders.find(id_text(f.value("folder_id", json())));
        const std::string folder = in_folder != folders.end() ? in_folder->second : "";
        if (lower_contains_any(folder, s.cfg.value("skip_folders", json::array()))) continue;
        if (skip_images && starts_with(ascii_lower(string_member(f, "content-type")), "image/")) continue;

        const std::string display = string_member(f, "display_name").empty() ? id : string_member(f, "display_name");
        const std::string key = "file:" + cid + ":" + id;
        std::string version = string_member(f, "updated_at");
        if (version.empty()) version = "1";
        if (seen_version(s, key) == version) {
            names[id] = "Resource - " + safe_name(path_text(path_from_utf8(display).stem()), 100);
            continue;
        }
        if (number_of(f, "size", 0) > max_bytes) continue;
        if (s.downloads >= max_files) {
            ++s.deferred;
            continue;
        }
        const std::string url = string_member(f, "url");
        if (url.empty()) continue;  // nothing to fetch (not published to students)

        const auto subfolders = resource_subfolders(folder);
        fs::path dir = resources;
        for (const auto& part : subfolders) dir /= path_from_utf8(part);
        const std::string file_name = safe_name(display, 120);
        const fs::path dest = dir / path_from_utf8(file_name);
        const fs::path with_id = dir / path_from_utf8(with_id_suffix(file_name, id));
        const bool seen_before = was_seen(s, key);
        fs::path target;
        if (auto r = remembered_path(s, key); r && is_file(*r)) target = *r;
        else if (seen_before && is_file(with_id)) target = with_id;
        else if (seen_before && is_file(dest)) target = dest;
        else if (exists_no_follow(dest)) target = with_id;  // another file's name
        else target = dest;

        try {
            s.cv.download(url, target);
        } catch (const ConnectionFailure&) {
            continue;  // tried again next run
        }
        ++s.downloads;
        s.state["seen"][key] = version;
        s.remember(key, target);

        const std::string saved = path_text(target.filename());
        const std::string note = "Resource - " + safe_name(path_text(target.stem()), 100);
        names[id] = note;
        const fs::path note_path = resources / path_from_utf8(note + ".md");
        if (exists_no_follow(note_path)) continue;
        std::string folder_field;
        for (const auto& part : subfolders) folder_field += (folder_field.empty() ? "" : "/") + part;
        const std::string text =
            fm({{"type", "resource"}, {"class", cname}, {"source", "canvas"}, {"folder", folder_field},
                {"updated", local_date(string_member(f, "updated_at"))}}) +
            "\n" + join_lines({"# " + path_text(target.stem()), "", file_embed(saved), "", "## Key ideas", "- [[ ]]", ""});
        s.write(note_path, text);
        s.new_names.push_back(note);
    }
    return names;
}

}  // namespace lf::canvas
