// Which group (class or life area) and which layer (kind of note) a note belongs to.
#include <algorithm>

#include "brain.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace lf::atlas {

// The eight layer names; layer_for only ever returns one of these.
const std::array<const char*, 8> LAYERS = {"Concepts",     "Hubs", "Units", "Canvas",
                                           "Tasks & news", "Life", "Diary", "Other"};

namespace {

// Compared with lowercased, trimmed folder names, so every entry is written in lower case.
const std::array<std::string_view, 8> YEARS = {"freshman", "freshman year", "sophomore", "sophomore year",
                                               "junior",   "junior year",   "senior",    "senior year"};
const std::array<std::string_view, 14> TERMS = {"fall",  "spring", "summer",     "winter",    "q1",
                                                "q2",    "q3",     "q4",         "s1",        "s2",
                                                "sem 1", "sem 2",  "semester 1", "semester 2"};

// Built once; full_match lets a whole folder name through such as "grade 10", "10th grade",
// "2023-24" or "full year", ignoring case.
const Regex& level_re() {
    static const Regex re(
        "^(?:(?:grade|year|yr|form|level|term|trimester|tri|quarter|semester|sem|block)\\s*\\d{1,2}"
        "|\\d{1,2}(?:st|nd|rd|th)?(?:\\s*(?:grade|year))?"
        "|(?:19|20)\\d\\d(?:\\s*[-–]\\s*(?:19|20)?\\d\\d)?"
        "|full[- ]year|whole year|year[- ]long|all year)$",
        Regex::icase);
    return re;
}

template <std::size_t N>
bool in(const std::array<std::string_view, N>& table, std::string_view s) {
    return std::find(table.begin(), table.end(), s) != table.end();
}

// A non-object profile, a missing key or a value that is neither string nor number gives ""; a
// number is dumped, so 10 becomes "10" and can match a folder "10".
std::string profile_value(const json& profile, const char* key) {
    if (!profile.is_object()) return "";
    auto it = profile.find(key);
    if (it == profile.end()) return "";
    std::string v = it->is_string() ? it->get<std::string>() : (it->is_number() ? it->dump() : "");
    return lower_key(trim(v));
}

}  // namespace

// "02 School" -> "School": leading digits and blanks go.
std::string clean_folder(std::string_view s) {
    // A name made only of digits and blanks, such as "2024", becomes "".
    std::size_t k = 0;
    while (k < s.size() && ((s[k] >= '0' && s[k] <= '9') || s[k] == ' ')) ++k;
    return std::string(s.substr(k));
}

// Lowercases and trims before comparing; failing the fixed tables, tables and pattern, it matches
// the profile's own grade or term, such as a profile grade "Year Nine" matching the folder "year
// nine".
bool level_folder(std::string_view folder, const json& profile) {
    std::string s = lower_key(trim(folder));
    if (in(YEARS, s) || in(TERMS, s) || s.find("grade") != std::string::npos || level_re().full_match(s)) return true;
    for (const char* key : {"grade", "term"}) {
        std::string v = profile_value(profile, key);
        if (!v.empty() && v == s) return true;
    }
    return false;
}

// Under School, the first sub-folder that is not a year or term names the group as written: "02
// School/Grade 10/Biology" gives "Biology", while "School/Fall" gives "School". A first folder of
// only digits cleans to "" and gives "Other".
std::string group_for(const std::vector<std::string>& folders, const json& profile) {
    if (folders.empty()) return "Other";
    std::string first = clean_folder(folders[0]);
    std::string low = lower_key(first);
    if (low == "school") {
        for (std::size_t k = 1; k < folders.size(); ++k)
            if (!level_folder(folders[k], profile)) return folders[k];
        return "School";
    }
    if (low == "daily") return "Diary";
    if (low == "inbox") return "Inbox";
    // Only the second folder decides Ideas, compared lowercased but without its leading digits
    // removed.
    if (low == "life") return folders.size() > 1 && lower_key(folders[1]) == "ideas" ? "Ideas" : "Life";
    return first.empty() ? "Other" : first;
}

// The rules are tried in order and the first match wins: a note of type "hub" in a "units" folder
// is a Hub, and anything in the Ideas group is a Concept whatever its type.
std::string layer_for(const std::string& name, const std::vector<std::string>& folders, const std::string& type_in,
                      const std::string& group) {
    std::string type = lower_key(type_in);
    std::vector<std::string> f;
    for (const auto& x : folders) f.push_back(lower_key(x));
    auto has = [&](std::initializer_list<std::string_view> names) {
        for (const auto& x : f)
            for (auto n : names)
                if (x == n) return true;
        return false;
    };
    auto type_is = [&](std::initializer_list<std::string_view> names) {
        for (auto n : names)
            if (type == n) return true;
        return false;
    };
    if (type == "idea" || group == "Ideas") return "Concepts";
    if (type_is({"hub", "class-hub"}) || ends_with(name, " Hub")) return "Hubs";
    if (type_is({"study-guide", "key-ideas", "extra", "unit-note"}) || has({"units", "study guides"}) ||
        ends_with(name, "(extra)"))
        return "Units";
    if (type_is({"calendar", "canvas-module", "canvas-page", "google-doc", "syllabus", "resource"}) ||
        has({"resources", "canvas modules", "canvas pages", "syllabus"}) || ends_with(name, "Calendar"))
        return "Canvas";
    if (type_is({"tasks", "assignment", "announcement"}) || has({"assignments", "announcements"}) ||
        name == "Canvas Tasks")
        return "Tasks & news";
    if (type_is({"diary", "daily", "weekly-review"}) || group == "Diary") return "Diary";
    // Notes matching no earlier rule take their layer from the group alone.
    if (group == "Life" || group == "Hobbies" || group == "Projects") return "Life";
    return "Other";
}

}  // namespace lf::atlas
