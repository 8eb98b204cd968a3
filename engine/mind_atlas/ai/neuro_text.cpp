// The assistant's pure pieces: the tool table, routing a typed message to a tool, the note
// text sent for each kind of tool, and results drawn as Markdown.
#include <algorithm>
#include <cmath>

#include "neuro.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace lf::atlas::ai {

const std::vector<NeuroTool> NEURO_TOOLS = {
    {"summary", "summary", Needs::note, "Ridur summary", "Reading the note"},
    {"flashcards", "flashcards", Needs::note, "Ridur flashcards", "Writing flashcards"},
    {"quiz", "quiz", Needs::note, "Ridur quiz", "Writing a quiz"},
    {"terms", "match", Needs::note, "Ridur key terms", "Pulling out the key terms"},
    {"anki", "anki", Needs::note, "Ridur Anki cards", "Writing Anki cards"},
    {"connect", "synthesis", Needs::linked, "Ridur deep dive", "Reading the linked notes"},
    {"gaps", "experimental", Needs::linked, "Ridur gap check", "Looking for gaps"},
    {"chat", "chat", Needs::nothing, "Ridur answer", "Thinking"},
};

// Scans NEURO_TOOLS in order and compares the whole id, case included. The pointer it returns aims
// into the static table, so it stays valid for the life of the program. An unknown id gives
// nullptr.
const NeuroTool* find_tool(std::string_view id) {
    for (const NeuroTool& t : NEURO_TOOLS)
        if (id == t.id) return &t;
    return nullptr;
}

namespace {

// Pairs a tool id from NEURO_TOOLS with the pattern that selects it.
struct Route {
    const char* tool;
    Regex pattern;
};

// Tried in order; the first found wins.
const std::vector<Route>& routes() {
    // Built once, on the first call, as a function-local static. Order decides overlaps: "make
    // anki flashcards" goes to anki, not flashcards, and "quiz me on key terms" goes to quiz, not
    // terms. Summary comes last, so "overview of the quiz" gives quiz.
    static const std::vector<Route> table = [] {
        std::vector<Route> r;
        r.push_back({"anki", Regex(R"(\banki\b)")});
        r.push_back({"gaps", Regex(R"(\b(gaps?|what am i missing|missing pieces|what'?s missing|blind spots?)\b)")});
        r.push_back(
            {"connect",
             Regex(R"(\b(connect (these|the|my|linked|all)( \w+)? notes|synthes\w*|deep dive|big picture|)"
                   R"(tie (it|them|these) together|how do (these|they|the|my) notes (link|relate|fit|connect))\b)")});
        r.push_back({"flashcards", Regex(R"(\b(flash ?cards?|make (me )?(some )?cards)\b)")});
        r.push_back({"quiz", Regex(R"(\b(quiz|test me|practice questions?|mcqs?|multiple choice)\b)")});
        r.push_back({"terms", Regex(R"(\b(key terms?|vocab\w*|definitions?|glossary)\b)")});
        r.push_back({"summary", Regex(R"(\b(summari[sz]e|summary|tl;?dr|recap|overview|sum (it|this) up)\b)")});
        return r;
    }();
    return table;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, "é" is the
// bytes C3 A9 and counts as 1.
std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// A member as text: strings as they are, numbers written out, anything else nothing.
std::string text_of(const json& v) {
    // A number is written with json's dump, so 3 gives "3" and 2.5 gives "2.5". Booleans, null,
    // arrays and objects give "".
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return "";
}
std::string member_text(const json& obj, const char* key) {
    if (!obj.is_object()) return "";
    auto it = obj.find(key);
    return it == obj.end() ? std::string() : text_of(*it);
}
// Returns a pointer into `obj`, so it is valid only while `obj` lives. A member that is present
// but not an array counts as absent.
const json* member_list(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it != obj.end() && it->is_array() ? &*it : nullptr;
}
// Whitespace-only text counts as blank, as judged by trim.
bool blank(const std::string& s) { return trim(s).empty(); }

// The first four options are lettered A to D. Later ones use their 1-based number, so index 4
// gives "5".
std::string option_label(std::size_t k) {
    return k < 4 ? std::string(1, static_cast<char>('A' + k)) : std::to_string(k + 1);
}

// The right option's index when `answer` is a whole number within the options (a missing one
// counts as 0), else -1.
long right_index(const json& q, std::size_t options) {
    auto it = q.find("answer");
    if (it == q.end()) return options > 0 ? 0 : -1;
    double v = 0;
    // Signed and unsigned integers are checked apart. A negative signed value then gives -1
    // instead of wrapping, and a huge unsigned value is range-checked without being narrowed.
    if (it->is_number_integer() || it->is_number_unsigned()) {
        if (it->is_number_unsigned()) {
            auto u = it->get<std::uint64_t>();
            return u < options ? static_cast<long>(u) : -1;
        }
        auto i = it->get<std::int64_t>();
        return i >= 0 && static_cast<std::uint64_t>(i) < options ? static_cast<long>(i) : -1;
    }
    // Strings, booleans and other non-numbers give -1.
    if (!it->is_number_float()) return -1;
    v = it->get<double>();
    // A float counts only when it is a whole number in range. With 4 options, 2.0 gives 2, while
    // 2.5, -1.0, 4.0 and NaN all give -1.
    if (!std::isfinite(v) || v != std::floor(v) || v < 0 || v >= static_cast<double>(options)) return -1;
    return static_cast<long>(v);
}

struct Card {
    std::string front, back;
};
// Keeps only cards whose front and back are both non-blank. Non-object entries read as blank, so
// they drop out. A missing or non-array "cards" gives an empty list.
std::vector<Card> cards_of(const json& result) {
    std::vector<Card> out;
    if (const json* list = member_list(result, "cards"))
        for (const json& c : *list) {
            Card card{member_text(c, "front"), member_text(c, "back")};
            if (!blank(card.front) && !blank(card.back)) out.push_back(std::move(card));
        }
    return out;
}

// An answer of -1 means no valid right option.
struct Question {
    std::string q, why;
    std::vector<std::string> options;
    long answer = -1;
};
// Keeps only questions that have non-blank text and an "options" array, which may be empty. An
// option that is neither a string nor a number becomes "".
std::vector<Question> questions_of(const json& result) {
    std::vector<Question> out;
    if (const json* list = member_list(result, "questions"))
        for (const json& e : *list) {
            if (!e.is_object()) continue;
            const json* opts = member_list(e, "options");
            Question q{member_text(e, "q"), member_text(e, "why"), {}, -1};
            if (blank(q.q) || !opts) continue;
            for (const json& o : *opts) q.options.push_back(text_of(o));
            // Worked out after the options are gathered, because the range check needs their
            // count.
            q.answer = right_index(e, q.options.size());
            out.push_back(std::move(q));
        }
    return out;
}

struct Pair {
    std::string term, definition;
};
// Only the term must be non-blank; the definition may be empty.
std::vector<Pair> pairs_of(const json& result) {
    std::vector<Pair> out;
    if (const json* list = member_list(result, "pairs"))
        for (const json& p : *list) {
            Pair pair{member_text(p, "term"), member_text(p, "definition")};
            if (!blank(pair.term)) out.push_back(std::move(pair));
        }
    return out;
}

// Gives a heading that wiki-links the note name, followed by at most `chars` code points of its
// text.
std::string part(const std::string& name, std::string_view text, std::size_t chars) {
    return "## [[" + name + "]]\n" + cut_chars(text, chars);
}

}  // namespace

std::string route_message(std::string_view message) {
    // The patterns are all lower-case, so lowering first lets "Make ANKI Cards" match.
    std::string low = to_lower(message);
    for (const Route& r : routes())
        if (r.pattern.contains(low)) return r.tool;
    return "chat";
}

std::string linked_content(const NamedText& note, const std::vector<NamedText>& linked) {
    constexpr std::size_t kNoteChars = 16000, kMaxLinked = 10, kLinkedMin = 500, kShareMin = 1500;
    // The main note keeps up to 16000 code points. `used` counts what was actually kept.
    std::size_t used = std::min(count_chars(note.text), kNoteChars);
    std::string out = part(note.name, note.text, kNoteChars);
    if (linked.empty()) return out;
    // Each linked note's share is the budget left after the main note, split over at most 10 notes
    // and never below 1500. With used = 4000 and 3 linked notes, each share is (NEURO_MAX - 4000)
    // / 3, or 1500 if that is smaller. Short notes that are skipped later still count in the
    // divisor.
    std::size_t each = std::max(kShareMin, (NEURO_MAX - used) / std::min(kMaxLinked, linked.size()));
    std::size_t taken = 0;
    for (const NamedText& l : linked) {
        // Checked before each part is added, so the last part added can end past NEURO_MAX.
        if (taken == kMaxLinked || used >= NEURO_MAX) break;
        std::size_t len = count_chars(l.text);
        // Notes of 500 code points or fewer are skipped and don't count toward the limit of 10.
        if (len <= kLinkedMin) continue;
        out += "\n\n" + part(l.name, l.text, each);
        used += std::min(len, each);
        ++taken;
    }
    return out;
}

std::string chat_content(const NamedText* note, const json& history, const std::string& message) {
    constexpr std::size_t kNoteChars = 24000, kTurns = 8, kTurnChars = 1500;
    // With no note selected, a fixed line stands where the note would be.
    std::string out = note ? part(note->name, note->text, kNoteChars) : "(No note is selected.)";
    out += "\n\n<conversation>\n";
    if (history.is_array()) {
        // Keeps the last 8 entries of the history. With 12 entries, turns 4 to 11 are used.
        // Entries skipped below still use up places in that window.
        std::size_t from = history.size() > kTurns ? history.size() - kTurns : 0;
        for (std::size_t k = from; k < history.size(); ++k) {
            const json& turn = history[k];
            if (!turn.is_object()) continue;
            std::string role = member_text(turn, "role");
            if (role != "you" && role != "neuro") continue;
            out += (role == "you" ? "Student: " : "Ridur: ") + cut_chars(member_text(turn, "text"), kTurnChars);
            out += "\n\n";
        }
    }
    // An empty message is sent as "Hi", so the conversation always ends with a turn from the
    // student.
    out += "Student: " + (message.empty() ? std::string("Hi") : message) + "\n</conversation>";
    return out;
}

std::string neuro_markdown(std::string_view tool, const json& result) {
    std::string out;
    // Adds the separator only between items, so the output never starts with one.
    auto separate = [&out](const char* between) {
        if (!out.empty()) out += between;
    };
    if (tool == "flashcards" || tool == "anki") {
        for (const Card& c : cards_of(result)) {
            separate("\n\n");
            out += "**Q:** " + c.front + "\n**A:** " + c.back;
        }
        return out;
    }
    if (tool == "quiz") {
        std::size_t number = 0;
        for (const Question& q : questions_of(result)) {
            separate("\n\n");
            // Questions are numbered from 1 in the order they were kept, so questions that were
            // dropped leave no gaps.
            out += "**" + std::to_string(++number) + ". " + q.q + "**\n";
            for (std::size_t k = 0; k < q.options.size(); ++k) out += option_label(k) + ". " + q.options[k] + "\n";
            // With answer 1 and options {"x", "y"}, this gives "B. y". An invalid answer gives
            // "?".
            std::string right = q.answer >= 0 ? option_label(static_cast<std::size_t>(q.answer)) + ". " +
                                                    q.options[static_cast<std::size_t>(q.answer)]
                                              : "?";
            std::string why = trim(q.why);
            // Adds the explanation after ". " only when it is not blank after trimming.
            out += "\n_Answer: " + right + (why.empty() ? "" : ". " + why) + "_";
        }
        return out;
    }
    if (tool == "terms") {
        for (const Pair& p : pairs_of(result)) {
            separate("\n");
            out += "- **" + p.term + "**: " + p.definition;
        }
        return out;
    }
    // Every other tool, chat included, shows the result's "text" member, trimmed.
    return trim(member_text(result, "text"));
}

// Applies the same filters as neuro_markdown but gives back JSON with a single key per tool. A
// quiz answer of -1 becomes null, and "why" and "text" stay untrimmed.
json clean_result(std::string_view tool, const json& result) {
    if (tool == "flashcards" || tool == "anki") {
        json cards = json::array();
        for (const Card& c : cards_of(result)) cards.push_back({{"front", c.front}, {"back", c.back}});
        return json{{"cards", cards}};
    }
    if (tool == "quiz") {
        json list = json::array();
        for (const Question& q : questions_of(result))
            list.push_back({{"q", q.q},
                            {"options", q.options},
                            {"answer", q.answer >= 0 ? json(q.answer) : json(nullptr)},
                            {"why", q.why}});
        return json{{"questions", list}};
    }
    if (tool == "terms") {
        json list = json::array();
        for (const Pair& p : pairs_of(result)) list.push_back({{"term", p.term}, {"definition", p.definition}});
        return json{{"pairs", list}};
    }
    return json{{"text", member_text(result, "text")}};
}

}  // namespace lf::atlas::ai
