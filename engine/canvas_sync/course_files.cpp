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

bool lower_contains_any(const std::string& text, const std::vector<std::string>& needles) {
    const std::string lower = to_lower(text);
    for (const auto& n : needles)
        if (!n.empty() && lower.find(to_lower(n)) != std::string::npos) return true;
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

// Reads the front of a note: (front matter, body), LF line ends; nullopt when unreadable.
std::optional<std::pair<std::string, std::string>> note_start(const fs::path& note) {
    auto bytes = read_file(note);
    if (!bytes) return std::nullopt;
    return split_front(replace_all(to_valid_utf8(bytes->substr(0, 16000)), "\r\n", "\n"));
}

enum class Owner { this_item, other_item, unknown };

// Whose the Resource note is, as far as the saved file `saved_name` in `folder_field` goes: its
// canvas_key names the item; a note written before notes carried their key counts as the
// note of whichever item saved the file it embeds.
Owner note_owner(const fs::path& note, const std::string& key, const std::string& saved_name,
                 const std::string& folder_field) {
    auto start = note_start(note);
    if (!start) return Owner::unknown;
    const bool about_file = start->second.find("[[" + saved_name + "]]") != std::string::npos &&
                            fm_value(start->first, "folder") == folder_field;
    const std::string named = fm_value(start->first, "canvas_key");
    if (!named.empty()) return named == key ? Owner::this_item : about_file ? Owner::other_item : Owner::unknown;
    return about_file ? Owner::this_item : Owner::unknown;
}

struct FileNote {
    fs::path path;
    bool exists = false;           // there already, and this item's
    Owner owner = Owner::unknown;  // of the saved file, as its notes tell
};

// The Resource note of a saved file: "Resource - <stem>", or "Resource - <stem> (<id>)" when
// the first name is the note of another Canvas file (same name in another folder).
FileNote file_note(const fs::path& resources, const fs::path& saved, const std::string& id, const std::string& key,
                   const std::string& folder_field) {
    const std::string base = "Resource - " + safe_name(path_text(saved.stem()), 100);
    const std::string number = " (" + id + ")";
    const fs::path plain = resources / path_from_utf8(note_file(base));
    const fs::path numbered = resources / path_from_utf8(fit_name(base, number + ".md") + number + ".md");
    const std::string saved_name = path_text(saved.filename());
    Owner owner = Owner::unknown;
    for (const fs::path& p : {plain, numbered}) {
        if (!exists_no_follow(p)) continue;
        Owner o = note_owner(p, key, saved_name, folder_field);
        if (o == Owner::this_item) return {p, true, o};
        if (o == Owner::other_item) owner = o;
    }
    if (!exists_no_follow(plain)) return {plain, false, owner};
    return {numbered, false, owner};
}

}  // namespace

std::map<std::string, std::string> sync_files(Sync& s, const json& c, const fs::path& cdir, const std::string& tag,
                                              const json& items) {
    std::map<std::string, std::string> names;
    if (!s.cfg.download_files) return names;
    const std::string cid = id_text(c.value("id", json())), cp = "/courses/" + percent_encode(cid),
                      cname = string_member(c, "name");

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

    const bool skip_images = s.cfg.skip_images;
    const double max_bytes = s.cfg.max_file_mb * 1024 * 1024;
    const double max_files = s.cfg.max_files_per_run;
    const fs::path resources = cdir / "Resources";
    std::set<fs::path> claimed;  // files taken by an item of this run (or about to be downloaded)

    // Each file is first given its place; the downloads then go out over the kept connections
    // at once, and the notes follow in the files' order.
    struct Placed {
        const json* file;
        std::string id, key, version, folder_field;
        fs::path target;
        bool fetch = false;
    };
    std::vector<Placed> placed;
    for (const auto& f : files) {
        const std::string id = id_text(f.value("id", json()));
        if (bool_of(f, "locked_for_user", false) || bool_of(f, "hidden", false)) continue;
        auto in_folder = folders.find(id_text(f.value("folder_id", json())));
        const std::string folder = in_folder != folders.end() ? in_folder->second : "";
        if (lower_contains_any(folder, s.cfg.skip_folders)) continue;
        if (skip_images && starts_with(ascii_lower(string_member(f, "content-type")), "image/")) continue;

        const std::string display = string_member(f, "display_name").empty() ? id : string_member(f, "display_name");
        const std::string key = "file:" + cid + ":" + id;
        std::string version = string_member(f, "updated_at");
        if (version.empty()) version = "1";

        const auto subfolders = resource_subfolders(folder);
        fs::path dir = resources;
        for (const auto& part : subfolders) dir /= path_from_utf8(part);
        std::string folder_field;
        for (const auto& part : subfolders) folder_field += (folder_field.empty() ? "" : "/") + part;
        const std::string base_name = safe_name(display, 120);
        const fs::path dest = dir / path_from_utf8(fit_file_name(base_name));
        const fs::path with_id = dir / path_from_utf8(with_id_suffix(fit_file_name(base_name, " (" + id + ")"), id));
        const auto remembered = remembered_path(s, key);

        if (seen_version(s, key) == version) {
            const fs::path saved = remembered ? *remembered : dest;
            claimed.insert(saved);
            names[id] = path_text(file_note(resources, saved, id, key, folder_field).path.stem());
            continue;
        }
        if (number_of(f, "size", 0) > max_bytes) continue;
        const std::string url = string_member(f, "url");
        if (url.empty()) continue;  // nothing to fetch (not published to students)

        // A file already where this item goes is this item's when its note says so, or, with no
        // note, when it has the size Canvas gives (a run that never saved its state, or a
        // deleted state file): it is adopted instead of being fetched again beside itself.
        const bool has_size = f.contains("size") && f["size"].is_number();
        auto is_this_items = [&](const fs::path& p) {
            if (!is_file(p) || claimed.count(p)) return false;
            FileNote n = file_note(resources, p, id, key, folder_field);
            if (n.exists) return true;
            if (n.owner == Owner::other_item) return false;  // another Canvas file's
            std::error_code ec;
            auto size = fs::file_size(p, ec);
            return has_size && !ec && static_cast<double>(size) == number_of(f, "size", -1);
        };
        const bool seen_before = was_seen(s, key);
        fs::path target;
        bool adopted = false;
        if (remembered && is_file(*remembered)) target = *remembered;
        else if (seen_before && is_file(with_id)) target = with_id;
        else if (seen_before && is_file(dest)) target = dest;
        else if (is_this_items(dest)) target = dest, adopted = true;
        else if ((exists_no_follow(dest) || claimed.count(dest)) && is_this_items(with_id))
            target = with_id, adopted = true;
        else if (exists_no_follow(dest) || claimed.count(dest)) target = with_id;  // another file's name
        else target = dest;

        std::error_code size_ec;
        const bool same_size =
            adopted && (!has_size || static_cast<double>(fs::file_size(target, size_ec)) == number_of(f, "size", -1));
        const bool fetch = !same_size || size_ec;
        if (fetch && s.downloads >= max_files) {
            ++s.deferred;  // an adopted file costs no download and never waits
            continue;
        }
        if (fetch) ++s.downloads;
        claimed.insert(target);
        placed.push_back({&f, id, key, version, folder_field, target, fetch});
    }

    std::vector<std::pair<std::string, fs::path>> jobs;
    for (const auto& p : placed)
        if (p.fetch) jobs.emplace_back(string_member(*p.file, "url"), p.target);
    const auto failures = s.cv.download_many(jobs);
    std::size_t job = 0;
    for (const auto& p : placed) {
        const json& f = *p.file;
        const std::string &id = p.id, &key = p.key, &version = p.version, &folder_field = p.folder_field;
        const fs::path& target = p.target;
        if (p.fetch) {
            if (auto failure = failures[job++]) {
                --s.downloads;
                try {
                    std::rethrow_exception(failure);
                } catch (const ConnectionFailure&) {
                    continue;  // tried again next run
                } catch (const WriteFailure& e) {
                    s.item_problem(e.what());
                    continue;
                }
            }
        }

        const std::string saved = path_text(target.filename());
        const FileNote note = file_note(resources, target, id, key, folder_field);
        const std::string note_name = path_text(note.path.stem());
        if (!note.exists && !exists_no_follow(note.path)) {  // both names taken: no note of its own
            const std::string text =
                fm({{"type", "resource"},
                    {"class", cname},
                    {"source", "canvas"},
                    {"folder", folder_field},
                    {"updated", local_date(string_member(f, "updated_at"))},
                    {"canvas_key", key}}) +
                "\n" +
                join_lines({"# " + path_text(target.stem()), "", file_embed(saved), "", "## Key ideas", "- [[ ]]", ""});
            try {
                s.write(note.path, text);
            } catch (const WriteFailure& e) {
                s.item_problem(e.what());  // the file is adopted next run, its note written then
                continue;
            }
            s.new_names.push_back(note_name);
        }
        names[id] = note_name;
        s.mark_seen(key, version);
        s.remember(key, target);
    }
    return names;
}

}  // namespace lf::canvas
