// A course's reads ahead of its writes, and the pages whose notes are already up to date.
#include "course_reads.hpp"

#include <set>

#include "course_text.hpp"
#include "files.hpp"
#include "text.hpp"

namespace lf::canvas {

Params calendar_params(const Sync& s, const json& c, const std::string& type) {
    // The calendar window runs from days_back days before now to days_ahead days after it. For
    // example, days_back = 7 gives now − 604800 seconds, sent as a UTC date.
    const std::time_t back = s.now - static_cast<std::time_t>(s.cfg.calendar_days_back * 86400);
    const std::time_t ahead = s.now + static_cast<std::time_t>(s.cfg.calendar_days_ahead * 86400);
    return {{"context_codes[]", "course_" + id_text(c.value("id", json()))},
            {"type", type},
            {"start_date", utc_date(back)},
            {"end_date", utc_date(ahead)}};
}

// Returns nothing unless all of these hold: the list entry has an `updated_at`, seen_change
// reports it as neither new nor changed, the saved page record has a string title, and the
// remembered note path still points at a file.
std::optional<KnownPage> known_page(const Sync& s, const std::string& key, const json& list_entry) {
    const std::string version = string_member(list_entry, "updated_at");
    if (version.empty()) return std::nullopt;
    if (auto [is_new, is_changed] = s.seen_change(key, version); is_new || is_changed) return std::nullopt;
    auto pages = s.state.find("pages");
    if (pages == s.state.end() || !pages->is_object()) return std::nullopt;
    auto entry = pages->find(key);
    if (entry == pages->end() || !entry->is_object() || !entry->contains("title") || !(*entry)["title"].is_string())
        return std::nullopt;
    // The note must still be where it was written or found; otherwise the page is fetched and
    // handled as a full fetch would handle it.
    auto paths = s.state.find("paths");
    if (paths == s.state.end() || !paths->is_object()) return std::nullopt;
    auto where = paths->find(key);
    if (where == paths->end() || !where->is_string()) return std::nullopt;
    const fs::path rel = path_from_utf8(where->get<std::string>());
    // Only a non-empty relative path inside the vault counts.
    if (rel.empty() || rel.is_absolute() || !is_file(s.vault / rel)) return std::nullopt;
    KnownPage known;
    known.title = (*entry)["title"].get<std::string>();
    // Malformed link pairs are dropped silently; the title alone is enough to return.
    if (entry->contains("links") && (*entry)["links"].is_array())
        for (const auto& l : (*entry)["links"])
            if (l.is_array() && l.size() == 2 && l[0].is_string() && l[1].is_string())
                known.google_links.push_back({l[0].get<std::string>(), l[1].get<std::string>()});
    return known;
}

// Replaces a non-object "pages" state with an empty object. Only links that google_doc recognizes
// are kept, stored as [text, target] pairs, the exact shape known_page reads back.
void remember_page(Sync& s, const std::string& key, const std::string& title, const std::vector<Link>& links) {
    json& pages = s.state["pages"];
    if (!pages.is_object()) pages = json::object();
    json kept = json::array();
    for (const auto& l : links)
        if (google_doc(l.target)) kept.push_back(json::array({l.text, l.target}));
    pages[key] = {{"title", title}, {"links", std::move(kept)}};
}

// Issues the course's reads in three prefetch rounds, because each round's requests depend on
// lists from the round before. Each path and parameter set matches a later read in the sync
// functions. The flag is true where that later read is a list read (all) and false where it reads
// a single object (one).
void read_course(Sync& s, const json& c) {
    const std::string cp = course_path(c), cid = id_text(c.value("id", json()));
    const Params modules_q = {{"include[]", "items"}}, pages_q = {{"sort", "title"}};
    std::vector<CanvasCall> calls = {
        {true, cp + "/modules", modules_q},
        {true, cp + "/pages", pages_q},
        {false, cp + "/front_page", {}},
        {false, cp, {{"include[]", "syllabus_body"}}},
        {true, "/calendar_events", calendar_params(s, c, "event")},
        {true, "/calendar_events", calendar_params(s, c, "assignment")},
        {true, cp + "/assignments", {{"include[]", "submission"}}},
        {true, cp + "/discussion_topics", {{"only_announcements", "true"}}},
    };
    if (s.cfg.download_files) {
        calls.push_back({true, cp + "/folders", {}});
        calls.push_back({true, cp + "/files", {}});
    }
    s.cv.prefetch(calls);

    // Second round: items of modules listed without them, and each folder's files.
    calls.clear();
    // Reads the module list requested in the first round.
    const json modules = s.cv.all(cp + "/modules", modules_q);
    for (const auto& m : modules) {
        if (!m.is_object()) continue;
        // Uses the same test as module_items, so only modules it would fetch items for get a
        // request.
        if (m.contains("items") && m["items"].is_array() && !m["items"].empty()) continue;
        calls.push_back({true, cp + "/modules/" + percent_encode(id_text(m.value("id", json()))) + "/items", {}});
    }
    std::set<std::string> folder_ids;
    if (s.cfg.download_files)
        for (const auto& f : s.cv.all(cp + "/folders")) {
            if (!f.is_object()) continue;
            const std::string id = id_text(f.value("id", json()));
            if (!id.empty() && folder_ids.insert(id).second)
                calls.push_back({true, "/folders/" + percent_encode(id) + "/files", {}});
        }
    s.cv.prefetch(calls);

    // Third round: the pages that changed or are not known, and files reached only through
    // modules.
    calls.clear();
    json items = json::array();
    for (const auto& m : module_items(s, c))
        for (const auto& it : m.items) items.push_back(it);
    std::set<std::string> slugs;
    auto fetch_page = [&](const std::string& slug) {
        if (!slug.empty() && slugs.insert(slug).second)
            calls.push_back({false, cp + "/pages/" + percent_encode(slug), {}});
    };
    for (const auto& p : s.cv.all(cp + "/pages", pages_q)) {
        const std::string slug = string_member(p, "url");
        // A page that is already up to date is added to `slugs` without a request. This also keeps
        // a front page or module item with the same slug from being fetched.
        if (!slug.empty() && !slugs.count(slug) && known_page(s, "page:" + cid + ":" + slug, p)) {
            slugs.insert(slug);
            continue;
        }
        fetch_page(slug);
    }
    if (auto front = s.cv.one(cp + "/front_page")) fetch_page(string_member(*front, "url"));
    for (const auto& it : items)
        if (string_member(it, "type") == "Page") fetch_page(string_member(it, "page_url"));
    // Mirrors sync_files: only module File items that are absent from the course file list and
    // from every folder's file list are fetched one by one.
    if (s.cfg.download_files) {
        std::set<std::string> known;
        auto add = [&](const json& list) {
            for (const auto& f : list)
                if (f.is_object()) known.insert(id_text(f.value("id", json())));
        };
        add(s.cv.all(cp + "/files"));
        for (const auto& id : folder_ids) add(s.cv.all("/folders/" + percent_encode(id) + "/files"));
        for (const auto& it : items) {
            if (string_member(it, "type") != "File" || !it.contains("content_id")) continue;
            const std::string id = id_text(it["content_id"]);
            if (!id.empty() && known.insert(id).second)
                calls.push_back({false, cp + "/files/" + percent_encode(id), {}});
        }
    }
    s.cv.prefetch(calls);
}

}  // namespace lf::canvas
