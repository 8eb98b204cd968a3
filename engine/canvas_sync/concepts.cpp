// Concept links: a Canvas note that mentions a concept the student keeps a note on gets a
// "## Related ideas" section linking it.
#include <algorithm>
#include <unordered_set>

#include "extras.hpp"
#include "files.hpp"
#include "regex.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

// Each entry pairs a concept note's name with an alternation of phrases that count as mentioning
// it. link_concepts compiles the patterns case-insensitively and lists matches in this table's
// order, so an earlier entry wins a place among the six links a note can get. The \b anchors keep
// short terms such as ATP or pulse from matching inside longer words.
const std::vector<Concept>& concept_table() {
    static const std::vector<Concept> table = {
        {"Homeostasis", "homeostasis"},
        {"Negative Feedback", "negative feedback|feedback loop"},
        {"Macromolecules", R"(macromolecule|macronutrient|carbohydrate|\blipids?\b|nucleic acid)"},
        {"Water and Polarity", "polarity|hydrogen bond|specific heat|cohesion|universal solvent"},
        {"Cell Membrane and Transport",
         "osmosis|diffusion|active transport|tonicity|fluid mosaic|semipermeable|selective permeab"},
        {"Enzymes", "enzyme"},
        {"ATP and Cellular Energy",
         R"(\bATP\b|glycolysis|krebs|electron transport|chemiosmosis|fermentation|photosynthesis|cellular respiration)"},
        {"Aerobic vs Anaerobic", "aerobic|anaerobic"},
        {"Mitosis and Cell Cycle", "mitosis|cell cycle|checkpoint|cytokinesis"},
        {"Medical Terminology", "medical terminology|combining form|prefix|suffix|word part"},
        {"Vital Signs and Heart Rate",
         R"(vital sign|blood pressure|\bpulse\b|heart rate|oxygen saturation|target heart)"},
        {"Thermoregulation", "thermoregulation|heat stroke|heat exhaustion|hypothermia|vasodilation|body temperature"},
        {"Compound Interest and Exponential Growth",
         "compound interest|compound growth|exponential|compounding|logistic"},
        {"Comparative Advantage and Trade",
         "comparative advantage|trade network|trans-saharan|silk road|tariff|mercantilism|indian ocean trade"},
        {"Globalization", "globaliz"},
        {"Thesis and Evidence", R"(\bthesis\b|\bDBQ|\bLEQ|signal phrase)"},
        {"Cause and Effect Chains", "causation|chain of infection|chain of survival|treaty of versailles"},
        {"Statistics and Data", R"(standard deviation|chi-square|permutation|\bnCr\b|probability|error bars)"},
        {"Risk and Diversification", "diversif|venture capital|risk assessment|risk vs"},
    };
    return table;
}

// Splits text into lowercase words of ASCII letters only, so digits, punctuation and non-ASCII
// bytes all separate words. Words shorter than four letters and stop words are dropped. The stop
// list is checked before the plural is trimmed: "notes" is dropped, but "units" passes and becomes
// "unit".
std::vector<std::string> tokens(std::string_view text) {
    static const std::unordered_set<std::string> stop = {
        "this",  "that",  "with",  "from",  "have",  "they",     "their",   "there",   "which",  "what",  "when",
        "where", "will",  "your",  "about", "into",  "also",     "more",    "than",    "such",   "these", "those",
        "been",  "being", "were",  "each",  "other", "some",     "most",    "many",    "much",   "only",  "over",
        "under", "then",  "them",  "very",  "make",  "made",     "like",    "just",    "used",   "uses",  "using",
        "unit",  "topic", "notes", "note",  "class", "students", "student", "teacher", "canvas", "open",  "page"};
    const std::string lower = to_lower(text);
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < lower.size()) {
        if (lower[i] < 'a' || lower[i] > 'z') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < lower.size() && lower[j] >= 'a' && lower[j] <= 'z') ++j;
        if (j - i >= 4) {
            std::string t = lower.substr(i, j - i);
            if (!stop.count(t)) {
                // A trailing s comes off words of five letters or more unless it follows another
                // s: "enzymes" gives "enzyme" and "cells" gives "cell", while "process" stays.
                if (t.size() > 4 && t.back() == 's' && t[t.size() - 2] != 's') t.pop_back();
                out.push_back(std::move(t));
            }
        }
        i = j;
    }
    return out;
}

// Returns the stems of the regular .md files directly inside the ideas folder, sorted so
// link_concepts can binary_search them. A missing folder gives an empty list, and an error while
// listing ends the listing with the names found so far.
std::vector<std::string> concept_names(const Sync& s) {
    std::vector<std::string> names;
    const fs::path dir = s.vault / path_from_utf8(s.cfg.ideas_folder);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".md" || !it->is_regular_file(ec)) continue;
        names.push_back(path_text(it->path().stem()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// The note types that get concept links; a note without a type never gets them.
bool concept_type(const std::optional<std::string>& type) {
    static const std::set<std::string> kinds = {"canvas-page", "google-doc", "announcement", "syllabus", "assignment"};
    return type && kinds.count(*type);
}

}  // namespace

// The part of a note's body that is Canvas material: up to the student's own sections.
std::string material_part(std::string_view body) {
    // Multiline, so any line starting one of these headings counts. There is no end anchor, so "##
    // Notes from lab" also stops the search. With no such heading the whole body is searched.
    static const Regex stop(R"(^## (?:Key ideas|My notes|Notes|Summary))", Regex::multiline);
    auto m = stop.search(body);
    return std::string(m ? body.substr(0, m->begin()) : body);
}

bool summary_type(const std::optional<std::string>& type) { return concept_type(type); }

int link_concepts(Sync& s, const std::vector<fs::path>& paths) {
    const auto names = concept_names(s);
    // With no concept notes in the ideas folder, no regex is compiled and no note is read.
    if (names.empty()) return 0;
    struct Compiled {
        const Concept* entry;
        Regex re;
    };
    std::vector<Compiled> present;
    // Only table entries whose name exactly matches one of the note names are compiled, once per
    // call rather than once per note.
    for (const auto& c : concept_table())
        if (std::binary_search(names.begin(), names.end(), c.name))
            present.push_back({&c, Regex(c.pattern, Regex::icase)});
    if (present.empty()) return 0;
    static const Regex related(R"(^## Related ideas)", Regex::multiline);
    int linked = 0;
    for (const auto& path : paths) {
        if (path.extension() != ".md") continue;
        auto note = read_note(path, nullptr);
        if (!note) continue;
        auto [head, body] = split_front(note->text);
        // Notes of other types are left alone, and so are notes that already hold a Related ideas
        // section, which keeps a rerun from adding a second one.
        if (!concept_type(note_type(head)) || related.contains(body)) continue;
        const std::string searched = material_part(body);
        std::string block = "## Related ideas";
        int hits = 0;
        for (const auto& c : present) {
            // Caps the section at six links.
            if (hits == 6) break;
            if (!c.re.contains(searched)) continue;
            block += std::string("\n- [[") + c.entry->name + "]]";
            ++hits;
        }
        // When nothing matched, the note is not rewritten.
        if (!hits) continue;
        block += "\n\n";
        try {
            rewrite_note(path, *note, head + insert_section(body, block));
        } catch (const WriteFailure& e) {
            // One note that can't take the links never stops the others.
            s.out(std::string("  (") + e.what() + ")");
            continue;
        }
        ++linked;
    }
    if (linked) s.out("  linked " + std::to_string(linked) + " note(s) to concept notes");
    return linked;
}

}  // namespace lf::canvas
