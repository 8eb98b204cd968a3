// Modules with their items, wiki pages, the syllabus and linked Google documents.
#include <set>

#include "course.hpp"
#include "course_reads.hpp"
#include "course_text.hpp"
#include "files.hpp"
#include "http_client.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace {

// Puts the front matter built from `fields` first, then a newline, then the body lines joined; the
// page, syllabus and Google document notes are all built this way.
std::string note_text(const std::vector<std::pair<std::string, json>>& fields, const std::vector<std::string>& lines) {
    return fm(fields) + "\n" + join_lines(lines);
}

}  // namespace

// Starts from the GoogleExport defaults and replaces `base` and `signin` only with environment
// values that are set and non-empty.
GoogleExport google_export() {
    GoogleExport g;
    if (auto base = env_var("LUMENFOLD_GOOGLE_BASE"); base && !base->empty()) g.base = *base;
    if (auto signin = env_var("LUMENFOLD_GOOGLE_SIGNIN"); signin && !signin->empty()) g.signin = *signin;
    while (ends_with(g.base, "/")) g.base.pop_back();
    // Trailing slashes are already stripped at this point, so a base ending in "/" or "//" has
    // none left when fetch_google puts the export path after it.
    return g;
}

// Lists the course's modules with their items included. When a module's `items` is missing, not an
// array or empty, the items come from that module's own items list instead. Every object module is
// kept in list order, even one whose items stay empty.
std::vector<CourseModule> module_items(Sync& s, const json& c) {
    std::vector<CourseModule> out;
    const std::string cp = course_path(c);
    for (const auto& m : s.cv.all(cp + "/modules", {{"include[]", "items"}})) {
        if (!m.is_object()) continue;
        json items = m.contains("items") && m["items"].is_array() ? m["items"] : json::array();
        if (items.empty())
            items = s.cv.all(cp + "/modules/" + percent_encode(id_text(m.value("id", json()))) + "/items");
        out.push_back({m, std::move(items)});
    }
    return out;
}

// Gathers slugs from the page list (sorted by title), then the front page, then Page module items.
// `known` drops empty and repeated slugs, so each page is handled once. Returns a
// slug-to-note-name map of the same shape as the `page_names` that sync_modules takes.
std::map<std::string, std::string> sync_pages(Sync& s, const json& c, const fs::path& cdir, const std::string& tag,
                                              const json& items) {
    const std::string cp = course_path(c), cid = id_text(c.value("id", json())), cname = string_member(c, "name");
    std::vector<std::string> slugs;
    std::set<std::string> known;
    auto add = [&](const std::string& slug) {
        if (!slug.empty() && known.insert(slug).second) slugs.push_back(slug);
    };
    // Only slugs from the page list get an entry here. A front page or module page missing from
    // the list is therefore always fetched.
    std::map<std::string, json> listed;  // slug -> its entry in the page list
    for (const auto& p : s.cv.all(cp + "/pages", {{"sort", "title"}})) {
        const std::string slug = string_member(p, "url");
        if (!slug.empty()) listed.emplace(slug, p);
        add(slug);
    }
    if (auto front = s.cv.one(cp + "/front_page")) add(string_member(*front, "url"));
    for (const auto& it : items)
        if (string_member(it, "type") == "Page") add(string_member(it, "page_url"));

    std::map<std::string, std::string> names;
    for (const auto& slug : slugs) {
        const std::string key = "page:" + cid + ":" + slug;
        // Unchanged since its note was written: nothing to write, so no need to fetch it.
        if (auto entry = listed.find(slug); entry != listed.end())
            if (auto known = known_page(s, key, entry->second)) {
                names[slug] = note_name(tag + " - " + known->title);
                fetch_google(s, known->google_links, cdir, tag, cname);
                continue;
            }
        auto page = s.cv.one(cp + "/pages/" + percent_encode(slug));
        // A page that cannot be read is skipped and gets no entry in `names`.
        if (!page || !page->is_object()) continue;
        Markdown md = html_to_md(string_member(*page, "body"), s.cv.base());
        std::string title = string_member(*page, "title");
        if (title.empty()) title = slug;
        const std::string name = tag + " - " + title;
        names[slug] = note_name(name);
        const std::string url = string_member(*page, "html_url"), updated_at = string_member(*page, "updated_at");
        const std::string updated = local_date(updated_at);
        std::string text = trim(md.text);
        // An empty page gets a placeholder, so the note body and the text passed to save_note for
        // comparison are never blank.
        const std::string canvas_body = text.empty() ? "_(empty page)_" : text;
        const std::string body = note_text({{"type", "canvas-page"},
                                            {"class", cname},
                                            {"source", "canvas"},
                                            {"canvas_url", url},
                                            {"updated", updated},
                                            {"status", "not-started"}},
                                           {"# " + title, "", "[Open in Canvas](" + url + ")", "", canvas_body, "",
                                            "## Key ideas", "- [[ ]]", "", "## My notes", ""});
        NoteMatch match;
        match.url = url;
        match.updated = updated;
        // The version is the page's raw `updated_at`, the same value known_page later compares
        // against the page-list entry. remember_page then records the title and Google links so
        // that a later run can skip fetching this page.
        s.save_note(cdir / "Canvas Pages", name, body, key, updated_at, true, canvas_body, match);
        remember_page(s, key, title, md.links);
        fetch_google(s, md.links, cdir, tag, cname);
    }
    return names;
}

void sync_syllabus(Sync& s, const json& c, const fs::path& cdir, const std::string& tag) {
    auto course = s.cv.one(course_path(c), {{"include[]", "syllabus_body"}});
    if (!course) return;
    const std::string html = string_member(*course, "syllabus_body");
    // A syllabus that is empty or only whitespace writes no note.
    if (trim(html).empty()) return;
    Markdown md = html_to_md(html, s.cv.base());
    const std::string text = trim(md.text), cname = string_member(c, "name");
    const std::string body = note_text({{"type", "syllabus"}, {"class", cname}, {"source", "canvas"}},
                                       {"# " + tag + " Syllabus", "", text, ""});
    // The version is the character count of the raw syllabus HTML, since the course object carries
    // no per-syllabus timestamp in this code.
    s.save_note(cdir, tag + " Syllabus", body, "syllabus:" + id_text(c.value("id", json())),
                std::to_string(char_count(html)), true, text);
    fetch_google(s, md.links, cdir, tag, cname);
}

void fetch_google(Sync& s, const std::vector<Link>& links, const fs::path& cdir, const std::string& tag,
                  const std::string& course_name) {
    // Does nothing unless Google document fetching is enabled. `done` skips a document id repeated
    // within one call.
    if (!s.cfg.fetch_google_docs) return;
    std::set<std::string> done;
    std::optional<GoogleExport> where;
    std::unique_ptr<HttpClient> http;
    for (const auto& link : links) {
        auto doc = google_doc(link.target);
        if (!doc || !done.insert(doc->id).second) continue;
        const std::string key = "gdoc:" + doc->id;
        // Documents saved on an earlier run are never fetched again.
        if (s.state.contains("seen") && s.state["seen"].contains(key)) continue;
        // The export settings and HTTP client are created only once a link actually needs a
        // request.
        if (!where) where = google_export();
        if (!http) http = std::make_unique<HttpClient>();
        HttpRequest req;
        req.url = where->base + google_export_path(*doc);
        req.timeout = std::chrono::seconds(25);
        req.max_body = 50u * 1024 * 1024;  // a text export; anything larger is not one
        auto sent = http->send(req);
        auto* res = std::get_if<HttpResponse>(&sent);
        // Not public (sign-in page), not an export (HTML), or not there: try again next run.
        if (!res || res->status != 200) continue;
        // A final URL that landed on the sign-in page or the accounts host means the document
        // needs a login.
        if (starts_with(res->final_url, where->signin) || url_host(res->final_url) == "accounts.google.com") continue;
        if (ascii_lower(res->header("content-type").value_or("")).find("text/html") != std::string::npos) continue;
        std::string text = trim(to_valid_utf8(res->body));
        if (text.empty()) continue;
        text = replace_all(text, "\r\n", "\n");
        // Spreadsheet exports are wrapped in a csv code block so their rows stay intact in
        // Markdown.
        if (doc->kind == "spreadsheets") text = "```csv\n" + text + "\n```";
        const std::string label = google_label(link.text, *doc);
        const std::string body = note_text(
            {{"type", "google-doc"}, {"class", course_name}, {"source", "canvas-linked-google"}, {"url", link.target}},
            {"# " + label, "", "[Open original](" + link.target + ")", "", text, "", "## Key ideas", "- [[ ]]", ""});
        // Saved with a fixed version of "1" under "gdoc:<id>", so a later edit to the document is
        // not picked up.
        s.save_note(cdir / "Canvas Pages" / "Linked", tag + " - " + label, body, key, "1");
    }
}

}  // namespace lf::canvas
