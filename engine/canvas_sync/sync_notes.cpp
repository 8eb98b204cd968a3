// The note-writing operations of a sync: state, index, finding notes again, backups and
// in-place updates that keep everything the student added.
#include <algorithm>

#include "files.hpp"
#include "regex.hpp"
#include "run_control.hpp"
#include "sync.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace {

// Turns a missing state file into an empty object, but stops construction with BrokenFile when the
// file can't be read, isn't JSON, isn't an object, or holds "seen", "paths" or "new_by_date" as a
// non-object; later code uses those three as objects without checking again.
json read_state(const fs::path& path) {
    if (!exists_no_follow(path)) return json::object();
    auto bytes = read_file(path);
    if (!bytes) throw BrokenFile("Couldn't read " + path_text(path) + ": " + bytes.error());
    std::string reason;
    auto parsed = parse_json(*bytes, false, &reason);
    if (!parsed) throw BrokenFile(path_text(path) + " is not valid JSON: " + reason);
    if (!parsed->is_object()) throw BrokenFile(path_text(path) + " does not hold a JSON object.");
    for (const char* field : {"seen", "paths", "new_by_date"})
        if (parsed->contains(field) && !(*parsed)[field].is_object())
            throw BrokenFile(path_text(path) + ": \"" + field + "\" is not a JSON object.");
    return *parsed;
}

// The first `limit` characters of the file's start, as UTF-8 (invalid bytes replaced).
std::optional<std::string> read_start(const fs::path& path, std::size_t limit) {
    // Reads at most four bytes per wanted character, which is the longest UTF-8 sequence, so
    // `limit` characters always fit in the buffer. A failure to open or to read gives nullopt, and
    // callers then skip the file.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string buf(limit * 4, '\0');
    std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) return std::nullopt;
    buf.resize(n);
    // Cut after `limit` characters by counting lead bytes; invalid bytes become U+FFFD after.
    std::size_t chars = 0, cut = 0;
    // Only bytes that are not continuation bytes (10xxxxxx) are counted. With limit 2 and bytes
    // "a", C3 A9, " ", the loop stops at the space with cut 3, which keeps "aé".
    for (; cut < buf.size(); ++cut) {
        if ((static_cast<unsigned char>(buf[cut]) & 0xC0) != 0x80 && chars++ == limit) break;
    }
    buf.resize(cut);
    std::string text = to_valid_utf8(buf);
    std::u32string cps = utf8_to_u32(text);
    // Replacing invalid bytes can add code points, because a stray continuation byte was not
    // counted above. So the result is cut again to `limit` code points.
    if (cps.size() <= limit) return text;
    cps.resize(limit);
    return u32_to_utf8(cps);
}

// On Windows, CRLF pairs are first collapsed to LF, so converting every LF to CRLF can't produce
// "\r\r\n".
std::string native_line_ends(const std::string& text) {
#ifdef _WIN32
    return replace_all(replace_all(text, "\r\n", "\n"), "\n", "\r\n");
#else
    return text;
#endif
}

// End of the preserved element starting at line start `q`, or npos when none starts there.
std::size_t preserved_element_end(const std::string& body, std::size_t q) {
    auto line_end = [&](std::size_t at) {
        std::size_t e = body.find('\n', at);
        return e == std::string::npos ? body.size() : e;
    };
    // Three kinds of element are kept: a "Hub: " line, which ends at its newline; a "> [!"
    // callout, which goes on while the next line starts with '>'; and a "<!-- name:start -->"
    // block, which ends just after its matching end marker. A start marker without its end marker
    // counts as no element.
    std::string_view rest = std::string_view(body).substr(q);
    if (starts_with(rest, "Hub: ")) return line_end(q);
    if (starts_with(rest, "> [!")) {
        std::size_t e = line_end(q);
        while (e < body.size() && e + 1 < body.size() && body[e + 1] == '>') e = line_end(e + 1);
        return e;
    }
    static const Regex marker(R"(\A<!-- ([A-Za-z0-9_-]+):start -->)");
    if (auto m = marker.search(rest)) {
        std::string end = "<!-- " + std::string(m->str(1)) + ":end -->";
        std::size_t at = body.find(end, q + m->end());
        if (at != std::string::npos) return at + end.size();
    }
    return std::string::npos;
}

// A single pattern serves both count_user_headings and update_in_place, so the count stored for
// Canvas text and the headings found in a note always agree.
const Regex& user_part_regex() {
    static const Regex re(R"(^(?:## (?:Summary|Related ideas|Key ideas|My notes)[ \t]*$|<!-- canvas-links:start -->))",
                          Regex::multiline);
    return re;
}

}  // namespace

std::size_t count_user_headings(std::string_view canvas_text) { return user_part_regex().find_all(canvas_text).size(); }

// Gives nullopt for an empty key, for a missing or non-object "canvas_headings", and for an entry
// that is not an unsigned number. update_in_place then falls back to a guess.
std::optional<std::size_t> Sync::canvas_headings_of(const std::string& key) const {
    if (key.empty()) return std::nullopt;
    auto all = state.find("canvas_headings");
    if (all == state.end() || !all->is_object()) return std::nullopt;
    auto it = all->find(key);
    if (it == all->end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::size_t>();
}

void Sync::note_canvas_headings(const std::string& key, const std::string& canvas_body) {
    if (key.empty()) return;
    json& all = state["canvas_headings"];
    // Replaces a malformed "canvas_headings" value instead of failing, since the stored counts
    // only steer the guess.
    if (!all.is_object()) all = json::object();
    all[key] = count_user_headings(canvas_body);
}

// cv and vault are built from the member cfg, which is filled first because it is declared before
// them in the class.
Sync::Sync(Settings config, fs::path data)
    : cfg(std::move(config)), cv(cfg), vault(path_from_utf8(cfg.vault)), data_dir(std::move(data)) {
    // A BrokenFile from read_state ends construction, so nothing is synced against a state that
    // can't be trusted.
    state = read_state(data_dir / "canvas_state.json");
    if (!state.contains("seen")) state["seen"] = json::object();
    if (!state.contains("paths")) state["paths"] = json::object();
    // Only a boolean true counts as done; a missing value or any other type keeps the first-run
    // behaviour.
    first_run = !(state.contains("first_run_done") && state["first_run_done"].is_boolean() &&
                  state["first_run_done"].get<bool>());
    // Fixed once, so today(), backup folders and the log heading keep one date even when a run
    // crosses midnight.
    now = std::time(nullptr);
    out = [](const std::string& line) { say(line); };
}

void Sync::save_state() {
    // Fails as a plain runtime_error rather than WriteFailure, so the per-item handlers don't
    // swallow it.
    Status st = durable_replace(data_dir / "canvas_state.json", dump_ascii(state));
    if (!st) throw std::runtime_error(st.error());
}

// The first course_map entry whose key, lowercased, appears inside the lowercased course name
// wins; entries with non-string values are skipped. For example, course "Intro Biology" and entry
// "bio": "Bio" give folder "Bio". The returned name doubles as the course's tag.
std::pair<fs::path, std::string> Sync::folder_for(const std::string& course_name) const {
    std::string lname = to_lower(course_name);
    std::string folder;
    for (auto it = cfg.course_map.begin(); it != cfg.course_map.end(); ++it) {
        if (!it.value().is_string()) continue;
        if (lname.find(to_lower(it.key())) != std::string::npos) {
            folder = it.value().get<std::string>();
            break;
        }
    }
    // A course folder is one file name too, and a dot folder would be hidden in the vault.
    if (!folder.empty()) folder = fit_name(trim(folder.substr(std::min(folder.find_first_not_of('.'), folder.size()))));
    // A mapped name made only of dots strips to empty (find_first_not_of gives npos, clamped to
    // the size), and falls back here to the course's own name.
    if (folder.empty()) folder = fit_name(safe_name(course_name));
    return {vault / path_from_utf8(cfg.term_folder) / path_from_utf8(folder), folder};
}

void Sync::write(const fs::path& path, const std::string& text) {
    // Both failures become WriteFailure, so a caller reports only this item and its version stays
    // unrecorded.
    if (Status st = create_folders(path.parent_path()); !st) throw WriteFailure(st.error());
    if (Status st = durable_replace(path, native_line_ends(text)); !st) throw WriteFailure(st.error());
}

std::pair<bool, bool> Sync::seen_change(const std::string& key, const std::string& version) const {
    // An empty version is stored as "1", so a versionless item counts as new once and never as
    // changed. A stored non-string is compared by its JSON text, so a number 5 matches version
    // "5". The constructor guarantees that "seen" exists, so the const lookup is valid.
    std::string v = version.empty() ? "1" : version;
    const json& seen = state["seen"];
    std::optional<std::string> old;
    if (auto it = seen.find(key); it != seen.end()) old = it->is_string() ? it->get<std::string>() : it->dump();
    return {!old, old && *old != v};
}

void Sync::mark_seen(const std::string& key, const std::string& version) {
    state["seen"][key] = version.empty() ? "1" : version;
}

std::pair<bool, bool> Sync::changed(const std::string& key, const std::string& version) {
    auto result = seen_change(key, version);
    mark_seen(key, version);
    return result;
}

void Sync::item_problem(const std::string& message) {
    // The count grows even when no output sink is set, so the closing summary still reports the
    // item.
    ++unwritten;
    if (out) out("  (" + message + "; it is tried again next sync)");
}

void Sync::build_index() {
    index = NoteIndex{};
    // Both the term folder and JUNK are scanned, so notes moved to JUNK are still recognised and
    // not recreated. An iteration error quietly ends the walk of that root.
    for (const fs::path& root : {vault / path_from_utf8(cfg.term_folder), vault / "JUNK"}) {
        if (!is_dir(root)) continue;
        std::error_code ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            if (p.extension() != ".md" || !it->is_regular_file(ec)) continue;
            auto start = read_start(p, 4000);
            if (!start) continue;
            // CRLF is normalised so that front-matter splitting sees the same text on every
            // platform. Only the first 4000 characters are read, which is enough for the front
            // matter and the first heading.
            auto [head, body] = split_front(replace_all(*start, "\r\n", "\n"));
            add_to_index(p, head, body);
        }
    }
}

void Sync::add_to_index(const fs::path& path, const std::string& head, const std::string& body) {
    // Does nothing until build_index has run, so save_note can call it unconditionally. Lists are
    // kept because several notes may share a key, URL or module.
    if (!index) return;
    std::string key = fm_value(head, "canvas_key"), url = fm_value(head, "canvas_url");
    if (!key.empty()) index->key[key].push_back(path);
    if (!url.empty()) index->url[url].push_back(path);
    if (note_type(head) == "canvas-module") {
        static const Regex h1("^# (.*)$", Regex::multiline);
        if (auto m = h1.search(body)) index->module[{fm_value(head, "class"), trim(m->str(1))}].push_back(path);
    }
}

bool Sync::under_junk(const fs::path& path) const {
    fs::path rel = path.lexically_normal().lexically_relative(vault.lexically_normal());
    // A path outside the vault, or one equal to it, is checked by its own components instead of
    // relative ones.
    const fs::path& look = rel.empty() || *rel.begin() == ".." ? path : rel;
    for (const auto& part : look)
        if (part == "JUNK") return true;
    return false;
}

bool Sync::note_names_item(const std::string& head, const std::string& key, const std::string& url) {
    // A URL match counts only when a URL is given, so two notes with an empty canvas_url never
    // name each other.
    return fm_value(head, "canvas_key") == key || (!url.empty() && fm_value(head, "canvas_url") == url);
}

std::optional<fs::path> Sync::find_existing(const std::string& key, const fs::path& folder, const std::string& name,
                                            const NoteMatch& match) {
    // Lookup order: the remembered path, then the expected file name, then the index by key, by
    // URL and by module. Each later step runs only when the earlier ones found nothing, and the
    // index is built only when they are needed.
    std::string remembered = string_member(state["paths"], key);
    if (!remembered.empty()) {
        fs::path p = vault / path_from_utf8(remembered);
        if (is_file(p)) return p;
    }
    fs::path expected = folder / path_from_utf8(note_file(safe_name(name, 120)));
    if (is_file(expected)) {
        // A note that already belongs to another Canvas item is not taken over.
        auto start = read_start(expected, 4000);
        std::string other = start ? fm_value(split_front(replace_all(*start, "\r\n", "\n")).first, "canvas_key") : "";
        if (other.empty() || other == key) return expected;
    }
    if (!index) build_index();
    std::vector<fs::path> candidates;
    if (auto it = index->key.find(key); it != index->key.end()) candidates = it->second;
    if (candidates.empty() && !match.url.empty())
        if (auto it = index->url.find(match.url); it != index->url.end()) candidates = it->second;
    if (candidates.empty() && match.module)
        if (auto it = index->module.find(*match.module); it != index->module.end()) candidates = it->second;
    std::vector<fs::path> alive;
    for (auto& c : candidates)
        if (is_file(c)) alive.push_back(c);
    if (alive.empty()) return std::nullopt;
    // Notes outside JUNK come first, then shorter paths. The stable sort keeps scan order for
    // equal lengths.
    std::stable_sort(alive.begin(), alive.end(), [&](const fs::path& a, const fs::path& b) {
        bool ja = under_junk(a), jb = under_junk(b);
        if (ja != jb) return !ja;
        return a.native().size() < b.native().size();
    });
    return alive.front();
}

void Sync::remember(const std::string& key, const fs::path& path) {
    fs::path rel = path.lexically_normal().lexically_relative(vault.lexically_normal());
    // Paths outside the vault aren't remembered; such an item is found again through the index.
    if (rel.empty() || *rel.begin() == "..") return;
    // Stored vault-relative with forward slashes, so the state works on any platform.
    state["paths"][key] = replace_all(path_text(rel), "\\", "/");
}

bool Sync::backup(const fs::path& path, const std::string& bytes) {
    // With history turned off there is nothing to do, and the note may be changed.
    if (!cfg.keep_history) return true;
    fs::path folder = data_dir / "history" / today();
    if (!create_folders(folder)) return false;
    std::string stem = path_text(path.stem()), ext = path_text(path.extension());
    // Tries "name.md", then "name (2).md" and so on in today's history folder. create_exclusive
    // refuses taken names, so earlier backups are never overwritten.
    for (int n = 1; n < 100000; ++n) {
        const std::string number = n == 1 ? "" : " (" + std::to_string(n) + ")";
        std::string file = fit_name(stem, number + ext) + number + ext;
        fs::path target = folder / path_from_utf8(file);
        if (create_exclusive(target, bytes, 0600)) return true;
        if (!exists_no_follow(target)) return false;  // a real write failure, not a taken name
    }
    return false;
}

bool Sync::update_in_place(const fs::path& path, const std::string& canvas_body, const std::string& updated_date,
                           const std::string& key) {
    auto raw = read_file(path);
    // Unreadable now is not unreadable for ever: the item is tried again next run.
    if (!raw) throw WriteFailure("Couldn't read " + path_text(path) + ": " + raw.error());
    auto note = decode_note(*raw);
    if (!note) return false;  // not UTF-8: its bytes are never rewritten
    auto [head, body] = split_front(note->text);

    static const Regex open_line(R"(^\[Open in Canvas\]\([^)\n]*\)[ \t]*$)", Regex::multiline);
    static const Regex heading(R"(^# .*$)", Regex::multiline);
    auto m = open_line.search(body);
    // Canvas text begins after the "[Open in Canvas](...)" line, or after the first H1 when that
    // line is missing. A note with neither is left unchanged.
    if (!m) m = heading.search(body);
    if (!m) return false;
    std::size_t start = m->end();

    // Skip the preserved zone: blank lines, then a Hub line, a callout or a marker block.
    for (;;) {
        // Each round needs a newline at `start`, skips blank or whitespace-only lines, and moves
        // `start` past one preserved element. In "# T\n\nHub: x\n\n> [!info] a\n> b\nText", start
        // ends just after "> b". When no element follows, the skipped blank lines stay part of the
        // Canvas text.
        if (start >= body.size() || body[start] != '\n') break;
        std::size_t q = start + 1;
        for (;;) {
            std::size_t e = body.find('\n', q);
            if (e == std::string::npos) break;
            if (trim_ascii(std::string_view(body).substr(q, e - q)).empty()) q = e + 1;
            else break;
        }
        std::size_t end = preserved_element_end(body, q);
        if (end == std::string::npos) break;
        start = end;
    }

    // The student's part starts at one of these headings, but only after the Canvas text: a
    // page whose own heading reads "Summary" holds such a line itself. The Canvas text last
    // written here is known to hold `inside` of them (or, for a note written before that was
    // recorded, the new text's count is the best guess, never passing the last such line).
    std::vector<std::size_t> heads;
    for (const auto& h : user_part_regex().find_all(std::string_view(body).substr(start)))
        heads.push_back(start + h.begin());
    std::size_t inside = 0;
    if (auto known = canvas_headings_of(key)) {
        inside = *known;
    } else {
        inside = count_user_headings(canvas_body);
        // Capping at one less than the number of headings found keeps the last one as the
        // student's. With 2 headings in the note and 5 in the new text, inside becomes 1. A
        // recorded count at or beyond the headings found leaves no student part, and the whole
        // rest is replaced.
        if (inside >= heads.size()) inside = heads.empty() ? 0 : heads.size() - 1;
    }
    std::size_t user_at = inside < heads.size() ? heads[inside] : body.size();

    // HTML comments inside the old Canvas text are carried over after the new text, joined by
    // blank lines. The lazy dotall match keeps multi-line comments whole.
    static const Regex comment(R"(<!--.*?-->)", Regex::dotall);
    std::vector<std::string> comments;
    for (auto& c : comment.find_all(std::string_view(body).substr(start, user_at - start)))
        comments.emplace_back(c.str());

    // A blank line that stood before the Canvas text (after "[Open in Canvas](...)", say) stays.
    const bool blank_before = start + 1 < body.size() && body[start] == '\n' && [&] {
        std::size_t e = body.find('\n', start + 1);
        return e != std::string::npos && trim_ascii(std::string_view(body).substr(start + 1, e - start - 1)).empty();
    }();
    std::string nb = body.substr(0, start) + (blank_before ? "\n\n" : "\n") + trim(canvas_body);
    if (!comments.empty()) {
        nb += "\n\n";
        for (std::size_t i = 0; i < comments.size(); ++i) nb += (i ? "\n\n" : "") + comments[i];
    }
    nb += "\n\n";
    // Marks where the student's part begins in the new body, so the flag search below never
    // touches Canvas text.
    const std::size_t users_part = nb.size();
    nb += body.substr(user_at);

    // Only an existing "updated:" line is rewritten, with the date JSON-quoted; none is added.
    if (!updated_date.empty()) {
        static const Regex updated_line(R"(^updated: .*$)", Regex::multiline);
        if (auto um = updated_line.search(head))
            head = head.substr(0, um->begin()) + "updated: " + json(updated_date).dump() + head.substr(um->end());
    }

    // The changed flag belongs to the student's summary, never to a Canvas heading.
    static const Regex summary(R"(^## Summary[ \t]*$)", Regex::multiline);
    if (auto sm = summary.search(nb, users_part)) {
        std::string flag = "> [!note] Changed on Canvas " + today() + ". This summary may be out of date.";
        static const Regex old_flag(R"(^> \[!note\] Changed on Canvas .*$)", Regex::multiline);
        // An existing flag after the student's part is replaced with today's date, so flags never
        // pile up. Otherwise the flag goes on the line right under the first "## Summary".
        if (auto fm_ = old_flag.search(nb, users_part)) nb = nb.substr(0, fm_->begin()) + flag + nb.substr(fm_->end());
        else nb.insert(sm->end(), "\n" + flag);
    }

    std::string result = head + nb;
    // An unchanged note is neither backed up nor rewritten, but its heading count is still stored
    // for later runs.
    if (result == note->text) {
        note_canvas_headings(key, canvas_body);
        return false;
    }
    // The original bytes are backed up before any change. Without a backup the note stays as it
    // is, and the item is retried next run.
    if (!backup(path, *raw)) throw WriteFailure("Couldn't back up " + path_text(path) + " before changing it");
    std::string error;
    if (!replace_note(path, encode_note(*note, result), &error)) throw WriteFailure(error);
    // The count is stored only after a successful write, so a failure leaves the count that
    // matches the text still in the note.
    note_canvas_headings(key, canvas_body);
    return true;
}

std::optional<std::string> Sync::save_note(const fs::path& folder, const std::string& name, const std::string& body,
                                           const std::string& key, const std::string& version, bool log,
                                           const std::optional<std::string>& canvas_body, const NoteMatch& match) {
    // An item neither new nor changed returns at once, with no file lookups.
    auto [is_new, is_changed] = seen_change(key, version);
    if (!is_new && !is_changed) return std::nullopt;
    // The version is recorded only once its note is as it should be; a note that could not be
    // written is reported and its item handled again next run.
    if (auto found = find_existing(key, folder, name, match)) {
        remember(key, *found);
        // A note in JUNK, an existing note for an item the state calls new, and an item without
        // Canvas text are only recorded, never rewritten.
        if (under_junk(*found) || !is_changed || !canvas_body) {
            mark_seen(key, version);
            return std::nullopt;
        }
        // Only a note that names this item is rewritten; a student's own note is left alone.
        auto start = read_start(*found, 4000);
        if (!start || !note_names_item(split_front(replace_all(*start, "\r\n", "\n")).first, key, match.url)) {
            mark_seen(key, version);
            return std::nullopt;
        }
        bool rewritten = false;
        try {
            rewritten = update_in_place(*found, *canvas_body, match.updated, key);
        } catch (const WriteFailure& e) {
            // The version stays unrecorded, so seen_change reports the item again next run.
            item_problem(e.what());
            return std::nullopt;
        }
        mark_seen(key, version);
        if (!rewritten) return std::nullopt;
        std::string note_name = path_text(found->stem());
        updated.push_back(note_name);
        if (log) new_names.push_back(note_name);
        new_paths.push_back(*found);
        return note_name;
    }
    std::string text = body;
    // canvas_key is inserted just before the first "\n---\n", the closing line of front matter
    // that opens the text, and only when the key appears nowhere in the text.
    if (text.find(key) == std::string::npos) {
        std::size_t close = text.find("\n---\n");
        if (close != std::string::npos) text.insert(close, "\ncanvas_key: " + json(key).dump());
    }
    fs::path path = folder / path_from_utf8(note_file(safe_name(name, 120)));
    // Here an existing file belongs to another item. Names go "Week 1 (2).md", "(3)" and so on,
    // from a base cut to 110 characters to leave room for the number.
    if (exists_no_follow(path)) {
        // The name belongs to another item's note: this one gets a numbered name of its own.
        std::string base = safe_name(name, 110);
        for (int n = 2;; ++n) {
            const std::string number = " (" + std::to_string(n) + ")";
            path = folder / path_from_utf8(fit_name(base, number + ".md") + number + ".md");
            if (!exists_no_follow(path)) break;
        }
    }
    try {
        write(path, text);
    } catch (const WriteFailure& e) {
        item_problem(e.what());
        return std::nullopt;
    }
    // Recording happens only after a successful write. Adding to a built index lets later items in
    // this run find this note.
    mark_seen(key, version);
    if (canvas_body) note_canvas_headings(key, *canvas_body);
    remember(key, path);
    if (index) {
        auto [head, rest] = split_front(text);
        add_to_index(path, head, rest);
    }
    new_paths.push_back(path);
    std::string note_name = path_text(path.stem());
    if (log) new_names.push_back(note_name);
    return note_name;
}

void Sync::record_new() {
    json& by_date = state["new_by_date"];
    if (!by_date.is_object()) by_date = json::object();
    std::string day = today();
    // Today's earlier list is merged with this run's names, with duplicates dropped in first-seen
    // order. A non-array entry is discarded.
    json earlier = by_date.contains(day) && by_date[day].is_array() ? by_date[day] : json::array();
    json list = json::array();
    auto add = [&](const json& n) {
        if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
    };
    for (const auto& n : earlier) add(n);
    for (const auto& n : new_names) add(json(n));
    by_date[day] = list;
    // 30 × 24 × 3600 = 2,592,000 seconds before the run's start. The keys are "%Y-%m-%d" strings,
    // so comparing them as text compares them by day.
    std::string cutoff = format_local(now - 30 * 24 * 3600, "%Y-%m-%d");
    json kept = json::object();
    for (auto it = by_date.begin(); it != by_date.end(); ++it)
        if (!(it.key() < cutoff)) kept[it.key()] = it.value();
    by_date = kept;
}

std::optional<std::time_t> Sync::to_local(const std::string& iso) const {
    // An empty string gives nullopt without parsing; anything else gives parse_iso's result.
    if (iso.empty()) return std::nullopt;
    return parse_iso(iso);
}

// The local date of the run's start, not of the call.
std::string Sync::today() const { return format_local(now, "%Y-%m-%d"); }

}  // namespace lf::canvas
