// Study-guide units: each Canvas page, linked document and assignment of a course is tied to
// the unit note (in the course's "Units" folder) it belongs to, by the student's rules, the
// module it sits in, or failing those by text similarity; each unit note lists its notes.
#include <algorithm>

#include "extras.hpp"
#include "files.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace {

using Units = std::vector<int>;
using Answer = std::optional<Units>;

// Returns the regular .md files directly inside dir, sorted by path. A missing folder gives an
// empty list, and an iteration error ends the list early with what was found.
std::vector<fs::path> md_files(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    // Links are left out: the blocks are written by replacing the file, which would cut them.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".md" && it->symlink_status(ec).type() == fs::file_type::regular)
            out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// The caller must pass digits only. The six-digit limit keeps stoi within int range, and "007"
// gives 7.
std::optional<int> small_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    return std::stoi(std::string(digits));
}

// Integers pass through and other numbers are truncated (3.9 gives 3). A string counts only when
// its trimmed text is all digits, at most six of them. Anything else gives nothing.
std::optional<int> unit_value(const json& v) {
    if (v.is_number_integer()) return v.get<int>();
    if (v.is_number()) return static_cast<int>(v.get<double>());
    if (v.is_string()) {
        const std::string t = trim(v.get<std::string>());
        if (!t.empty() && t.find_first_not_of("0123456789") == std::string::npos) return small_number(t);
    }
    return std::nullopt;
}

// A value that isn't a list throws. Entries that aren't unit numbers are dropped without error.
Units unit_list(const json& v, const std::string& what) {
    Units out;
    if (!v.is_array()) throw std::runtime_error(what + " is not a list of unit numbers");
    for (const auto& e : v)
        if (auto n = unit_value(e)) out.push_back(*n);
    return out;
}

// An invalid pattern throws runtime_error, naming the setting and the compiler's reason.
Regex user_regex(const std::string& pattern, unsigned flags, const std::string& what) {
    std::string reason;
    auto re = Regex::compile(pattern, flags, &reason);
    if (!re) throw std::runtime_error(what + " is not a valid pattern (" + reason + ")");
    return std::move(*re);
}

// A user's pattern on one name; a search that runs away stops unit matching for this run.
std::optional<RegexMatch> user_search(const Regex& re, std::string_view subject, const std::string& what) {
    // None of the callers here catch the runtime_error, so one runaway pattern ends unit matching
    // for the whole run. The message shows at most the first 80 bytes of the subject.
    try {
        return re.search_checked(subject);
    } catch (const RegexLimitError&) {
        throw std::runtime_error(what + " takes too long on \"" + std::string(subject.substr(0, 80)) +
                                 "\"; simplify it. Study units are matched again on the next sync");
    }
}

// Per-course unit settings, read once from the config under the course's folder name. `known`
// holds the unit numbers that exist as unit notes; answers from `pattern` are limited to these.
struct CourseRules {
    std::string course;
    std::optional<Regex> pattern;
    std::map<std::string, Units> teacher;
    std::vector<std::pair<Regex, Units>> rules;
    std::set<int> known;

    CourseRules(const Settings& cfg, const std::string& tag, std::set<int> units)
        : course(tag), known(std::move(units)) {
        if (auto it = cfg.unit_patterns.find(tag); it != cfg.unit_patterns.end()) {
            if (!it->is_string()) throw std::runtime_error("unit_patterns for " + tag + " is not a text");
            pattern = user_regex(it->get<std::string>(), Regex::none, "unit_patterns for " + tag);
        }
        if (auto it = cfg.teacher_units.find(tag); it != cfg.teacher_units.end()) {
            if (!it->is_object()) throw std::runtime_error("teacher_units for " + tag + " is not a map");
            // Teacher keys are trimmed so that " 3 " looks up like "3"; a repeated key after
            // trimming keeps the last value.
            for (const auto& [k, v] : it->items()) teacher[trim(k)] = unit_list(v, "teacher_units for " + tag);
        }
        if (auto it = cfg.unit_rules.find(tag); it != cfg.unit_rules.end()) {
            const std::string what = "unit_rules for " + tag;
            if (!it->is_array()) throw std::runtime_error(what + " is not a list of [pattern, units] pairs");
            for (const auto& r : *it) {
                if (!r.is_array() || r.size() != 2 || !r[0].is_string())
                    throw std::runtime_error(what + " is not a list of [pattern, units] pairs");
                rules.emplace_back(user_regex(r[0].get<std::string>(), Regex::icase, what), unit_list(r[1], what));
            }
        }
    }

    // Tries the course pattern first: group 1 must be all digits and a known unit. Next come "unit
    // N" mentions looked up in the teacher map. With teacher_first that answer returns at once;
    // otherwise the first matching rule wins and the teacher answer is only the fallback.
    Answer from_name(std::string_view name, bool teacher_first) const {
        if (pattern) {
            if (auto m = user_search(*pattern, name, "unit_patterns for " + course); m && m->has(1)) {
                const std::string digits(m->str(1));
                if (digits.find_first_not_of("0123456789") == std::string::npos)
                    if (auto n = small_number(digits); n && known.count(*n)) return Units{*n};
            }
        }
        Answer teacher_answer;
        if (!teacher.empty()) {
            static const Regex unit(R"(\bunit\s*([0-9]+))", Regex::icase);
            for (const auto& m : unit.find_all(name)) {
                std::string digits(m.str(1));
                // Strips leading zeros but keeps one digit: "007" becomes "7", while "000" becomes
                // "0", because find_first_not_of gives npos and the min caps the erase at size −
                // 1.
                digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
                if (auto it = teacher.find(digits); it != teacher.end()) {
                    teacher_answer = it->second;
                    break;
                }
            }
            if (teacher_answer && teacher_first) return teacher_answer;
        }
        for (const auto& [re, units] : rules)
            if (user_search(re, name, "unit_rules for " + course)) return units;
        return teacher_answer;
    }
};

// One note in the course's Units folder, with its TF-IDF vector and the Canvas notes that will be
// listed in its block.
struct UnitNote {
    fs::path path;
    std::string name;
    std::optional<int> number;
    TfIdf::Vector vec;
    std::vector<std::string> linked;  // Canvas note names, in the order found
};

// Takes the first line starting "# " anywhere in the body, trimmed; empty if there is none.
std::string first_heading(std::string_view body) {
    static const Regex h1(R"(^# (.*)$)", Regex::multiline);
    auto m = h1.search(body);
    return m ? trim(m->str(1)) : std::string();
}

// Removes a generated block and one following newline, so text written by this code never feeds
// back into matching. `name` is inserted into the pattern without escaping.
std::string without_block(std::string_view text, const char* name) {
    const Regex block(std::string("<!-- ") + name + ":start -->.*?<!-- " + name + ":end -->\\n?", Regex::dotall);
    return block.replace(text, "");
}

// "Week 3 - Cells" gives "Cells"; a name without " - " is returned whole.
std::string after_dash(const std::string& name) {
    std::size_t at = name.find(" - ");
    return at == std::string::npos ? name : name.substr(at + 3);
}

// Units recorded for module item targets, walking each module note's nesting.
std::map<std::string, Units> module_units(const fs::path& cdir, const CourseRules& rules) {
    // Lines from these headings on are not module items, so the scan of a module note stops there.
    static const Regex stop(R"(\A## (?:Summary|Related ideas|Key ideas|My notes))");
    // Group 1 is the indentation; group 2 is the link target up to "]", "|" or "#".
    static const Regex item(R"(\A( *)- \[\[([^\]|#]+))");
    std::map<std::string, Units> recorded;
    for (const auto& path : md_files(cdir / "Canvas Modules")) {
        auto note = read_note(path, nullptr);
        if (!note) continue;
        auto [head, body] = split_front(note->text);
        std::string heading = first_heading(body);
        if (heading.empty()) heading = path_text(path.stem());
        // The module's own heading gives the default units for items that have no nearer source.
        const Units module = rules.from_name(heading, true).value_or(Units{});
        Units sub;
        std::vector<std::pair<std::size_t, Units>> stack;
        for (const auto& line : split(body, '\n')) {
            if (stop.contains(line)) break;
            // A "### " subheading replaces the default for the lines after it and starts the
            // nesting over.
            if (starts_with(line, "### ")) {
                sub = rules.from_name(std::string_view(line).substr(4), true).value_or(Units{});
                stack.clear();
                continue;
            }
            auto m = item.search(line);
            if (!m) continue;
            // Two spaces per level: "    - [[X]]" is level 2, and an odd space rounds down.
            const std::size_t level = m->str(1).size() / 2;
            const std::string target = trim(m->str(2));
            while (!stack.empty() && stack.back().first >= level) stack.pop_back();
            Units inherited;
            // The nearest ancestor with units wins, then the subheading, then the module heading.
            for (auto it = stack.rbegin(); it != stack.rend(); ++it)
                if (!it->second.empty()) {
                    inherited = it->second;
                    break;
                }
            if (inherited.empty()) inherited = sub.empty() ? module : sub;
            // Notes are read in sorted path order, and the first one to record a target keeps it.
            if (!inherited.empty() && !recorded.count(target)) recorded[target] = inherited;
            // The item's own name gives units only to its nested items; for the item itself only
            // the inherited units are recorded.
            Units own = rules.from_name(after_dash(target), true).value_or(Units{});
            stack.push_back({level, own.empty() ? inherited : own});
        }
    }
    return recorded;
}

// Without a study_unit key this gives nothing and matching goes on. An empty value or "none", "no"
// or "-" (in any case, quotes removed) gives an empty list, meaning no unit on purpose. Otherwise
// each run of up to six digits is a unit: "3, 5" gives {3, 5}.
Answer study_unit_override(const std::string& head) {
    static const Regex present(R"(^study_unit:)", Regex::multiline);
    if (!present.contains(head)) return std::nullopt;
    std::string v = fm_value(head, "study_unit");
    v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
    v = to_lower(trim(v));
    if (v.empty() || v == "none" || v == "no" || v == "-") return Units{};
    Units out;
    static const Regex digits(R"([0-9]+)");
    for (const auto& m : digits.find_all(v))
        if (auto n = small_number(m.str())) out.push_back(*n);
    return out;
}

// Counts code points by skipping UTF-8 continuation bytes. With limit 2, "héllo" gives "hé": the
// loop stops at the third lead byte, after 3 bytes.
std::string first_chars(std::string_view text, std::size_t limit) {
    std::size_t chars = 0, i = 0;
    for (; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == limit) break;
    return std::string(text.substr(0, i));
}

// Reads the course's unit notes and builds a TF-IDF model over them. It then gives each Canvas
// page, linked document and assignment note a "unit-link" block, and each unit note a
// "canvas-links" block listing the notes tied to it.
void match_course(Sync& s, const fs::path& cdir, const std::string& tag, const Regex& skip) {
    std::vector<UnitNote> units;
    std::vector<TfIdf::Counts> docs;
    static const Regex number_line(R"(^unit:[ \t]*([0-9]+))", Regex::multiline);
    static const Regex number_name(R"( U([0-9]+) )");
    for (const auto& path : md_files(cdir / "Units")) {
        auto note = read_note(path, nullptr);
        if (!note) continue;
        UnitNote u{path, path_text(path.stem()), std::nullopt, {}, {}};
        const std::string file_name = path_text(path.filename());
        // A "unit:" line anywhere in the note wins. Otherwise the file name must hold " U<digits>
        // " with a space on each side.
        if (auto m = number_line.search(note->text)) u.number = small_number(m->str(1));
        else if (auto n = number_name.search(file_name)) u.number = small_number(n->str(1));
        auto [head, body] = split_front(note->text);
        std::string text = without_block(body, "canvas-links");
        // Text from "## Related ideas" on is left out of the counts.
        if (std::size_t cut = text.find("\n## Related ideas"); cut != std::string::npos) text.resize(cut);
        TfIdf::Counts counts;
        add_tokens(counts, text);
        // The heading's words are added twice more on top of their count in the text.
        add_tokens(counts, first_heading(body), 2);
        docs.push_back(std::move(counts));
        units.push_back(std::move(u));
    }
    // With no unit notes, no block is written anywhere in this course.
    if (units.empty()) return;
    const TfIdf model(docs);
    std::set<int> known;
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i].vec = model.vector(docs[i]);
        if (units[i].number) known.insert(*units[i].number);
    }
    // An invalid setting for this course throws here. Nothing catches it in this file, so later
    // courses are not matched either.
    const CourseRules rules(s.cfg, tag, known);
    const auto from_modules = module_units(cdir, rules);

    static const Regex web_link(R"(\(http[^)]*\))");
    static const std::set<std::string> kinds = {"canvas-page", "google-doc", "assignment"};
    // md_files doesn't recurse, so the Linked subfolder is listed on its own; notes are handled in
    // this folder order.
    for (const char* folder : {"Canvas Pages", "Canvas Pages/Linked", "Assignments"}) {
        for (const auto& path : md_files(cdir / folder)) {
            auto note = read_note(path, nullptr);
            if (!note) continue;
            auto [head, body_with_block] = split_front(note->text);
            auto type = note_type(head);
            // Only these three note types get a block; other notes are left untouched.
            if (!type || !kinds.count(*type)) continue;
            // The note's own old block is removed so that the previous answer doesn't feed the
            // title or the similarity.
            const std::string body = without_block(body_with_block, "unit-link");
            const std::string name = path_text(path.stem());
            std::string title = first_heading(body);
            if (title.empty()) title = name;

            // Sources are tried in order: the note's override, the skip pattern (an empty list, so
            // no unit), rules on the title, rules on the name after " - ", the module record, and
            // finally a similarity guess.
            bool guess = false;
            Answer answer = study_unit_override(head);
            if (!answer && user_search(skip, title, "unit_skip")) answer = Units{};
            if (!answer) answer = rules.from_name(title, false);
            if (!answer) answer = rules.from_name(after_dash(name), false);
            if (!answer)
                if (auto it = from_modules.find(name); it != from_modules.end()) answer = it->second;
            if (!answer) {
                TfIdf::Counts counts;
                add_tokens(counts, title, 3);
                add_tokens(counts, first_chars(web_link.replace(body, ""), 4000));
                const auto vec = model.vector(counts);
                std::size_t best = 0;
                // With scores 0.5 and 0.3, top is 0.5 and second 0.3, and 0.5 ≥ 1.3 × 0.3 = 0.39
                // passes. With 0.5 and 0.45 it fails, since 0.585 > 0.5. With a single unit note,
                // second stays 0 and only the threshold applies.
                double top = -1, second = 0;
                for (std::size_t i = 0; i < units.size(); ++i) {
                    const double score = TfIdf::similarity(vec, units[i].vec);
                    if (score > top) {
                        if (top >= 0) second = std::max(second, top);
                        top = score;
                        best = i;
                    } else {
                        second = std::max(second, score);
                    }
                }
                // The best-scoring unit note also needs a number, or no guess is made.
                if (top >= s.cfg.unit_match_threshold && top >= 1.3 * second && units[best].number) {
                    answer = Units{*units[best].number};
                    guess = true;
                }
            }

            // Several unit notes can share a number, and each of them is linked; numbers with no
            // note are skipped, and each note appears once.
            std::vector<std::size_t> targets;
            for (int n : answer.value_or(Units{}))
                for (std::size_t i = 0; i < units.size(); ++i)
                    if (units[i].number == n && std::find(targets.begin(), targets.end(), i) == targets.end())
                        targets.push_back(i);
            std::string content;
            if (!targets.empty()) {
                content = targets.size() == 1 ? "**Study guide unit:** " : "**Study guide units:** ";
                for (std::size_t k = 0; k < targets.size(); ++k) {
                    content += (k ? " · " : "") + std::string("[[") + units[targets[k]].name + "]]";
                    units[targets[k]].linked.push_back(name);
                }
                if (guess) content += " _(best guess)_";
            }
            // Empty content is passed too when nothing matched, rather than skipping the note.
            set_block(path, "unit-link", content, BlockPlace::after_h1);
        }
    }
    // Each list follows the order the notes were visited: by folder, then by sorted path.
    for (const auto& u : units) {
        std::string content;
        if (!u.linked.empty()) {
            content = "## Teacher's Canvas notes";
            for (const auto& n : u.linked) content += "\n- [[" + n + "]]";
        }
        set_block(u.path, "canvas-links", content, BlockPlace::before_related);
    }
}

}  // namespace

// unit_skip is compiled once, and an invalid pattern throws before any course. Courses are the
// term folder's subfolders that contain a Units folder, handled in sorted order. A missing term
// folder does nothing.
void match_units(Sync& s) {
    const Regex skip = user_regex(s.cfg.unit_skip, Regex::icase, "unit_skip");
    const fs::path term = s.vault / path_from_utf8(s.cfg.term_folder);
    std::vector<fs::path> courses;
    std::error_code ec;
    if (!fs::is_directory(term, ec)) return;
    for (fs::directory_iterator it(term, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && fs::is_directory(it->path() / "Units", ec)) courses.push_back(it->path());
    std::sort(courses.begin(), courses.end());
    for (const auto& cdir : courses) match_course(s, cdir, path_text(cdir.filename()), skip);
}

// Lists every regular .md file under the term folder, sorted. It doesn't descend into any folder
// named Units or Study Guides, at any depth. Folders that deny permission are skipped, and an
// iteration error ends the walk early.
std::vector<fs::path> term_notes(const Sync& s) {
    std::vector<fs::path> out;
    const fs::path term = s.vault / path_from_utf8(s.cfg.term_folder);
    std::error_code ec;
    if (!fs::is_directory(term, ec)) return out;
    fs::recursive_directory_iterator it(term, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (it->is_directory(ec)) {
            const std::string n = path_text(p.filename());
            if (n == "Units" || n == "Study Guides") it.disable_recursion_pending();
            continue;
        }
        if (p.extension() == ".md" && it->is_regular_file(ec)) out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace lf::canvas
