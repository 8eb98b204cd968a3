// Module index notes, the course calendar, assignments and announcements.
#include <ctime>

#include "course.hpp"
#include "course_reads.hpp"
#include "course_text.hpp"
#include "files.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace {

bool in_seen(const Sync& s, const std::string& key) {
    return s.state.contains("seen") && s.state["seen"].is_object() && s.state["seen"].contains(key);
}

}  // namespace

void sync_modules(Sync& s, const json& c, const fs::path& cdir, const std::string& tag,
                  const std::vector<CourseModule>& modules, const std::map<std::string, std::string>& page_names,
                  const std::map<std::string, std::string>& file_names) {
    const std::string cid = id_text(c.value("id", json())), cname = string_member(c, "name");
    for (const auto& [m, items] : modules) {
        std::vector<Link> external;
        for (const auto& it : items)
            if (string_member(it, "type") == "ExternalUrl")
                external.push_back({string_member(it, "title"), string_member(it, "external_url")});
        fetch_google(s, external, cdir, tag, cname);

        std::vector<std::string> lines;
        for (const auto& it : items) lines.push_back(module_item_line(it, page_names, file_names));
        const std::string mname = string_member(m, "name"), canvas_body = join_lines(lines);
        json position = m.contains("position") && m["position"].is_number() ? m["position"] : json(0);
        std::vector<std::string> body_lines = {"# " + mname, ""};
        body_lines.insert(body_lines.end(), lines.begin(), lines.end());
        body_lines.push_back("");
        const std::string body =
            fm({{"type", "canvas-module"}, {"class", cname}, {"source", "canvas"}, {"position", position}}) + "\n" +
            join_lines(body_lines);
        NoteMatch match;
        match.module = std::make_pair(cname, trim(mname));
        s.save_note(cdir / "Canvas Modules", tag + " - Module - " + mname, body,
                    "module:" + cid + ":" + id_text(m.value("id", json())), module_version(items), true, canvas_body,
                    match);
    }
}

void sync_calendar(Sync& s, const json& c, const fs::path& cdir, const std::string& tag) {
    std::vector<CalendarEntry> entries;
    for (const char* type : {"event", "assignment"}) {
        for (const auto& e : s.cv.all("/calendar_events", calendar_params(s, c, type))) {
            if (!e.is_object()) continue;
            std::string date = local_date(string_member(e, "start_at"));
            if (date.empty()) date = local_date(string_member(e, "all_day_date"));
            if (date.empty() && e.contains("assignment")) date = local_date(string_member(e["assignment"], "due_at"));
            if (date.empty()) date = "undated";
            entries.push_back({date, string_member(e, "title"), type, string_member(e, "html_url"),
                               html_to_md(string_member(e, "description"), s.cv.base()).text});
        }
    }
    if (entries.empty()) return;  // an earlier calendar stays
    std::vector<std::string> lines = {"# " + tag + " Calendar", "",
                                      "_Rebuilt every sync. Do not edit; copy anything you want to keep elsewhere._"};
    for (auto& l : calendar_sections(std::move(entries))) lines.push_back(std::move(l));
    const std::string text = fm({{"type", "canvas-calendar"},
                                 {"class", string_member(c, "name")},
                                 {"source", "canvas"},
                                 {"auto_generated", true}}) +
                             "\n" + join_lines(lines) + "\n";
    const fs::path path = cdir / path_from_utf8(fit_name(safe_name(tag), " Calendar.md") + " Calendar.md");
    // Rebuilt every run, but a calendar that came out the same is not written again.
    if (auto old = read_file(path); old && replace_all(*old, "\r\n", "\n") == text) return;
    try {
        s.write(path, text);
    } catch (const WriteFailure& e) {
        s.item_problem(e.what());  // the course's other items still follow
    }
}

void sync_assignments(Sync& s, const json& c, const fs::path& cdir, const std::string& tag) {
    const std::string cid = id_text(c.value("id", json())), cname = string_member(c, "name");
    const fs::path folder = cdir / "Assignments";
    for (const auto& a : s.cv.all(course_path(c) + "/assignments", {{"include[]", "submission"}})) {
        if (!a.is_object()) continue;
        const std::string aid = id_text(a.value("id", json())), name = string_member(a, "name");
        const std::string key = "assignment:" + cid + ":" + aid, due_at = string_member(a, "due_at"),
                          url = string_member(a, "html_url");
        if (!in_seen(s, key)) {
            auto due = s.to_local(due_at);
            if (s.first_run && due && *due < s.now) {
                s.state["seen"][key] = "1";
            } else {
                Markdown md = html_to_md(string_member(a, "description"), s.cv.base());
                const std::string date = local_date(due_at);
                std::string points;
                if (a.contains("points_possible") && a["points_possible"].is_number())
                    points = a["points_possible"].dump();
                const std::string body =
                    fm({{"type", "assignment"},
                        {"class", cname},
                        {"due", date},
                        {"status", "todo"},
                        {"source", "canvas"},
                        {"canvas_id", a.value("id", json())}}) +
                    "\n" +
                    join_lines(
                        {"# " + name, "", "[Open in Canvas](" + url + ")", "",
                         "**Due:** " + (date.empty() ? std::string("no due date") : date) + "  **Points:** " + points,
                         "", trim(md.text), "", "## Notes", "", "## Key ideas", "- [[ ]]", ""});
                s.save_note(folder, tag + " - " + name, body, key, "1");
                fetch_google(s, md.links, cdir, tag, cname);
            }
        }
        const json sub = a.contains("submission") && a["submission"].is_object() ? a["submission"] : json::object();
        const std::string wf = string_member(sub, "workflow_state");
        const bool submitted = !string_member(sub, "submitted_at").empty() || wf == "submitted" || wf == "graded" ||
                               wf == "pending_review";
        const std::string stem = note_name(tag + " - " + name);
        json row = {{"id", a.value("id", json())},
                    {"cls", tag},
                    {"name", name},
                    {"url", url},
                    {"due", due_at.empty() ? json() : json(due_at)},
                    {"submitted", submitted},
                    {"stem", is_file(folder / path_from_utf8(stem + ".md")) ? json(stem) : json()}};
        s.rows.push_back(std::move(row));
    }
}

void sync_announcements(Sync& s, const json& c, const fs::path& cdir, const std::string& tag) {
    const std::string cid = id_text(c.value("id", json())), cname = string_member(c, "name");
    for (const auto& t : s.cv.all(course_path(c) + "/discussion_topics", {{"only_announcements", "true"}})) {
        if (!t.is_object()) continue;
        const std::string key = "announcement:" + cid + ":" + id_text(t.value("id", json()));
        if (in_seen(s, key)) continue;
        const std::string posted_at = string_member(t, "posted_at");
        auto posted = s.to_local(posted_at);
        if (s.first_run && posted && *posted < s.now - 30 * 86400) {
            s.state["seen"][key] = "1";
            continue;
        }
        Markdown md = html_to_md(string_member(t, "message"), s.cv.base());
        const std::string title = string_member(t, "title"), date = local_date(posted_at),
                          url = string_member(t, "html_url");
        const std::string body =
            fm({{"type", "announcement"}, {"class", cname}, {"date", date}, {"source", "canvas"}}) + "\n" +
            join_lines({"# " + title, "", "[Open in Canvas](" + url + ")", "", trim(md.text), ""});
        s.save_note(cdir / "Announcements", date + " " + tag + " - " + title, body, key, "1");
        fetch_google(s, md.links, cdir, tag, cname);
    }
}

}  // namespace lf::canvas
