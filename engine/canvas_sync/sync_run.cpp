// The order of a full sync: the course loop, the state file and the run's closing lines.
#include <algorithm>

#include "config.hpp"
#include "course.hpp"
#include "files.hpp"
#include "sync.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

json Sync::courses() {
    json list = cv.all("/courses", {{"enrollment_state", "active"}});
    std::vector<std::string> skip;
    for (const auto& s : cfg.skip_courses)
        if (!s.empty()) skip.push_back(to_lower(s));
    json out = json::array();
    for (const auto& c : list) {
        if (!c.is_object() || !c.contains("name") || !c["name"].is_string() || c["name"].get<std::string>().empty())
            continue;
        std::string lname = to_lower(c["name"].get<std::string>());
        bool skipped = std::any_of(skip.begin(), skip.end(),
                                   [&](const std::string& s) { return lname.find(s) != std::string::npos; });
        if (!skipped) out.push_back(c);
    }
    return out;
}

namespace {

// The vault's "00 Inbox/Canvas Sync Log.md": one dated section per run that wrote notes.
void append_sync_log(Sync& s) {
    fs::path log = s.vault / "00 Inbox" / "Canvas Sync Log.md";
    std::string text;
    if (is_file(log)) {
        auto old = read_file(log);
        if (!old) throw WriteFailure("Couldn't read " + path_text(log) + ": " + old.error());
        text = *old;
    } else {
        text = "# Canvas Sync Log\n";
    }
    text += "\n## " + format_local(s.now, "%Y-%m-%d %H:%M") + "\n";
    for (std::size_t i = 0; i < s.new_names.size(); ++i) {
        const std::string& name = s.new_names[i];
        bool was_updated = std::find(s.updated.begin(), s.updated.end(), name) != s.updated.end();
        text += (i ? "\n" : "") + std::string("- [[") + name + "]]" + (was_updated ? " (updated)" : "");
    }
    text += "\n";
    s.write(log, text);
}

}  // namespace

void Sync::run() {
    json list;
    try {
        list = courses();
    } catch (const Throttled&) {
        throw SyncError("Canvas is limiting how fast it answers (rate limit exceeded). The next sync will try again.");
    } catch (const ConnectionFailure&) {
        throw SyncError("Canvas couldn't be reached. Check your internet connection; the next sync will try again.");
    }
    for (const auto& c : list) {
        if (heartbeat) heartbeat();
        std::string name = c["name"].get<std::string>();
        auto [cdir, tag] = folder_for(name);
        out("- " + name + "  ->  " + path_text(cdir));
        try {
            course_content(c, cdir, tag);
        } catch (const Throttled&) {
            ++throttled_courses;
            out("  (Canvas kept refusing requests as over its rate limit; nothing of this course was written, "
                "the next sync tries it again)");
        } catch (const ConnectionFailure& e) {
            ++failed_courses;
            out(std::string("  (connection problem in this course, the rest is picked up next sync: ") + e.what() +
                ")");
        } catch (const WriteFailure& e) {
            // Items already written keep their versions; the rest of the course comes next run.
            item_problem(e.what());
        }
    }
    if (heartbeat) heartbeat();
    // A first run passes over past items; it counts as done only when every course got its
    // turn, or a course missed now would have its past skipped for good next time.
    if (throttled_courses == 0 && failed_courses == 0) state["first_run_done"] = true;
    record_new();
    run_after_sync_extras(*this);
    save_state();
    run_summaries(*this);

    if (!new_names.empty()) {
        try {
            append_sync_log(*this);
        } catch (const WriteFailure& e) {
            item_problem(e.what());
        }
    }
    if (!updated.empty()) {
        std::string names;
        for (std::size_t i = 0; i < updated.size() && i < 10; ++i) names += (i ? ", " : "") + updated[i];
        out("Updated " + std::to_string(updated.size()) + " note(s) in place: " + names);
    }
    out("Done. " + std::to_string(new_names.size() - updated.size()) + " new item(s), " +
        std::to_string(updated.size()) + " updated.");
    if (deferred > 0) {
        out(std::to_string(deferred) + " more file(s) are waiting; they download on the next run (limit " +
            number_text(cfg.max_files_per_run) + " per run).");
    }
    if (unwritten > 0)
        out(std::to_string(unwritten) + " item(s) couldn't be written; they are tried again on the next sync.");
    // What was synced is kept, but a run that left courses out is not a success.
    if (throttled_courses > 0)
        throw SyncError("Canvas is limiting how fast it answers (rate limit exceeded), so " +
                        std::to_string(throttled_courses) +
                        " course(s) weren't synced this time. The next sync will try them again.");
}

}  // namespace lf::canvas
