#pragma once
// One sync run: configuration, Canvas client, the memory kept in canvas_state.json, the note
// index, and the note-writing operations every kind of course content goes through.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "canvas_client.hpp"
#include "json.hpp"
#include "notes.hpp"

namespace lf::canvas {

namespace fs = std::filesystem;

// How a note may be recognised besides its key.
struct NoteMatch {
    std::string url;                                            // the item's Canvas address (front-matter canvas_url)
    std::optional<std::pair<std::string, std::string>> module;  // (course name, module name)
    std::string updated;  // new front-matter `updated` value for an in-place update
};

struct NoteIndex {
    std::map<std::string, std::vector<fs::path>> key, url;
    std::map<std::pair<std::string, std::string>, std::vector<fs::path>> module;
};

// Lines of the text that would start the student's part of a note.
std::size_t count_user_headings(std::string_view canvas_text);

class Sync {
public:
    // Reads canvas_state.json from data_dir; throws BrokenFile when it is not a JSON object.
    Sync(Settings cfg, fs::path data_dir);

    // --- run level (course content adds its own steps in course_*.cpp) ---
    void run();
    void scan();
    void summarize_existing();
    void link_existing();
    json courses();
    // One course's content (pages, syllabus, files, modules, calendar, assignments,
    // announcements); connection failures inside it are caught by `run` per course.
    void course_content(const json& course, const fs::path& cdir, const std::string& tag);
    // Writes canvas_state.json compactly in ASCII.
    void save_state();

    // --- note writing ---
    std::pair<fs::path, std::string> folder_for(const std::string& course_name) const;
    void write(const fs::path& path, const std::string& text);
    // (is new, is changed) against `seen`, storing the version at once.
    std::pair<bool, bool> changed(const std::string& key, const std::string& version);
    // The same question without storing; mark_seen stores it once the item is written.
    std::pair<bool, bool> seen_change(const std::string& key, const std::string& version) const;
    void mark_seen(const std::string& key, const std::string& version);
    // One item that could not be written: a line for it, and the run goes on.
    void item_problem(const std::string& message);
    void build_index();
    void add_to_index(const fs::path& path, const std::string& head, const std::string& body);
    std::optional<fs::path> find_existing(const std::string& key, const fs::path& folder, const std::string& name,
                                          const NoteMatch& match = {});
    void remember(const std::string& key, const fs::path& path);
    // False when the backup could not be written (the note must then stay as it is).
    bool backup(const fs::path& path, const std::string& bytes);
    // Throws WriteFailure when the note cannot be read, backed up or written; false when it
    // stays as it is. `key` names the item, whose earlier Canvas text's headings are known.
    bool update_in_place(const fs::path& path, const std::string& canvas_body, const std::string& updated = "",
                         const std::string& key = "");
    std::optional<std::string> save_note(const fs::path& folder, const std::string& name, const std::string& body,
                                         const std::string& key, const std::string& version, bool log = true,
                                         const std::optional<std::string>& canvas_body = std::nullopt,
                                         const NoteMatch& match = {});
    void record_new();
    std::optional<std::time_t> to_local(const std::string& iso) const;
    std::string today() const;

    // Whether the note's front matter names this item (its canvas_key, or its canvas_url).
    static bool note_names_item(const std::string& head, const std::string& key, const std::string& url);

    Settings cfg;
    Canvas cv;
    fs::path vault;
    fs::path data_dir;
    json state;
    std::optional<NoteIndex> index;
    bool first_run = true;
    std::vector<std::string> new_names;  // `new`: notes created or updated this run
    std::vector<std::string> updated;    // notes updated in place
    std::vector<fs::path> new_paths;
    json rows = json::array();
    int downloads = 0;
    int unwritten = 0;  // items reported as not written this run
    int deferred = 0;
    // AI summaries this run: written, failures in a row, stopped.
    int sum_ok = 0;
    int sum_fail = 0;
    bool sum_off = false;
    // The AI service's address; looked up on first need when unset ("" means none).
    std::optional<std::string> ai_base;
    int throttled_courses = 0;  // courses left out because Canvas kept throttling
    int failed_courses = 0;     // courses left out after another connection problem
    std::time_t now;            // the run's start
    // Called at every course so the run's lock stays fresh.
    std::function<void()> heartbeat;
    // Where the run's lines go.
    std::function<void(const std::string&)> out;

private:
    // How many student-part headings ("## Summary" ...) the Canvas text last written for the
    // item holds itself, when that was recorded (state "canvas_headings").
    std::optional<std::size_t> canvas_headings_of(const std::string& key) const;
    void note_canvas_headings(const std::string& key, const std::string& canvas_body);
    bool under_junk(const fs::path& path) const;
};

}  // namespace lf::canvas
