// POST /ai (a summary or flashcards of one note, saved as a new note) and POST /neuro (a turn
// of the Ridur assistant, or saving one of its answers). Service failures come back as
// sentences for the page; no note is written for a failed or empty answer.
#include <algorithm>

#include "atlas_log.hpp"
#include "history/note_ops.hpp"
#include "neuro.hpp"
#include "process.hpp"
#include "server.hpp"
#include "text.hpp"

namespace lf::atlas::ai {

namespace {

// kBody counts bytes of the request; the other limits count characters through cut_chars.
// kShortNote is the fewest characters a note needs before it is worth summarising.
constexpr std::size_t kBody = 200000, kPathChars = 600, kMessageChars = 2000, kSaveChars = 200000, kSourceChars = 200,
                      kShortNote = 200;
constexpr const char* kUnknown = "Unknown request.";

// A missing or null member reads as "". Any other non-string is refused with 400. Invalid UTF-8
// bytes are dropped.
std::string text_member(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return "";
    if (!it->is_string()) throw Refusal(400, std::string("\"") + key + "\" must be text.");
    return drop_invalid_utf8(it->get<std::string>());
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is the bytes C3 A9,
// which counts as 1.
std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Runs of white space (line breaks too) become one blank.
std::string collapse_space(std::string_view s) {
    std::string out;
    bool gap = false;
    for (char32_t c : utf8_to_u32(s)) {
        bool space = c == U' ' || (c >= 9 && c <= 13) || c == 0x85 || c == 0xA0 || c == 0x2028 || c == 0x2029 ||
                     c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
        if (space) {
            // A gap is only remembered after some text and only written before later text. So
            // leading and trailing space vanish: "  a \n\t b  " becomes "a b".
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        append_utf8(out, c);
    }
    return out;
}

std::string last_segment(std::string_view rel) {
    std::string s(rel);
    // The ".md" check ignores case: "Folder/Topic.MD" gives "Topic". A path with no slash is
    // returned whole.
    if (s.size() >= 3 && ascii_lower(s.substr(s.size() - 3)) == ".md") s.resize(s.size() - 3);
    auto slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

// The address is read again on each call, from the variable or the config files.
std::string base() { return service_base(current_executable()); }

json failure(const std::string& message) { return json{{"error", message}}; }

std::string cards_markdown(const json& result) { return neuro_markdown("flashcards", result); }

// What the page sends about its selected note, looked up under the model's lock.
struct Selected {
    std::string name, path;
    std::vector<std::string> linked;  // paths, by lower-cased name
};
std::optional<Selected> selected_note(Brain& brain, const std::string& p) {
    // A blank path, an unknown name or a node that isn't live all mean no selection.
    if (trim(p).empty()) return std::nullopt;
    std::lock_guard<std::recursive_mutex> g(brain.lock);
    auto it = brain.index.find(lower_key(trim(p)));
    // The lookup key is the trimmed, lower-cased path.
    if (it == brain.index.end() || !brain.is_live(it->second)) return std::nullopt;
    const Node& n = brain.nodes[it->second];
    // Everything needed is copied while the lock is held, so the note files are read later without
    // it.
    Selected s{n.n, n.p, {}};
    std::vector<std::pair<std::string, std::string>> nb;
    for (int j : brain.nbrs(it->second))
        if (brain.is_live(j)) nb.emplace_back(lower_key(brain.nodes[j].n), brain.nodes[j].p);
    // Neighbours are sorted by lower-cased name (then path) and dead ones are skipped. This order
    // decides which linked notes are read first when room runs out.
    std::sort(nb.begin(), nb.end());
    for (auto& [key, path] : nb) s.linked.push_back(std::move(path));
    return s;
}

json chat_reply(const std::string& text) { return json{{"reply", text}, {"tool", "chat"}}; }

std::pair<json, int> save_answer(Brain& brain, const json& body) {
    // Empty markdown, or an unknown tool id, gets 400 before anything is written.
    std::string markdown = cut_chars(trim(text_member(body, "markdown")), kSaveChars);
    const NeuroTool* tool = find_tool(text_member(body, "tool"));
    if (markdown.empty() || !tool) return {failure("There's nothing to save."), 400};
    // The source is flattened to one line so it stays inside the single [[ ]] link of the credit.
    std::string source = trim(collapse_space(cut_chars(text_member(body, "source"), kSourceChars)));
    std::string credit = source.empty() ? "_Written by Ridur._"
                                        : "_Written by Ridur from [[" + source + "]]. Check it against your notes._";
    // Without a source, the result note is named after "Ridur".
    std::string rel = save_ai_note(brain, source.empty() ? "Ridur" : source, tool->label, tool->mode, markdown, credit);
    return {json{{"ok", true}, {"name", last_segment(rel)}}, 200};
}

}  // namespace

std::pair<json, int> ai_note(Brain& brain, const json& body) {
    std::string mode = text_member(body, "mode");
    // Only these two modes are accepted; the mode also picks the label and the Markdown rendering.
    if (mode != "summary" && mode != "flashcards") return {failure(kUnknown), 400};
    std::string p = cut_chars(text_member(body, "p"), kPathChars);
    auto file = note_file(brain, p);
    auto text = note_text(brain, p);
    // The trimmed text needs at least kShortNote characters; anything shorter or unreadable gets
    // 400.
    if (!file || !text || count_chars(trim(*text)) < kShortNote)
        return {failure("Select a note with a few paragraphs in it first."), 400};
    std::string name = last_segment(file->rel);

    // The note text is cut to NEURO_MAX characters before sending.
    ServiceAnswer a = ask_service(base(), mode, name, cut_chars(*text, NEURO_MAX));
    // An allowance code gives 429; any other failure, including offline, gives 502, and no note is
    // written.
    if (!a.ok) return {failure(a.message), a.allowance_used_up() ? 429 : 502};
    std::string markdown = mode == "summary" ? neuro_markdown("summary", a.result) : cards_markdown(a.result);
    if (markdown.empty()) return {failure("Claude's answer came back empty. Try again."), 502};
    std::string rel = save_ai_note(brain, name, mode == "summary" ? "AI summary" : "AI flashcards", mode, markdown,
                                   "_Written by Claude from [[" + name + "]]. Check it against the original._");
    return {json{{"ok", true}, {"name", last_segment(rel)}}, 200};
}

std::pair<json, int> neuro(Brain& brain, const json& body) {
    auto save = body.find("save");
    // Any save value other than null or false (true, 1 or a string) goes to saving instead of a
    // new turn.
    if (save != body.end() && !save->is_null() && *save != false) return save_answer(brain, body);

    // The message is flattened and cut before routing, so routing sees the same text the service
    // gets.
    std::string message = cut_chars(collapse_space(text_member(body, "message")), kMessageChars);
    std::string named = text_member(body, "tool");
    // A tool named by the page wins over routing the typed message.
    std::string tool_id = named.empty() ? route_message(message) : named;
    const NeuroTool* tool = find_tool(tool_id);
    if (!tool) return {failure(kUnknown), 400};

    auto sel = selected_note(brain, cut_chars(text_member(body, "p"), kPathChars));
    std::optional<std::string> text;
    if (sel) text = note_text(brain, sel->path);
    // A selected note whose text can't be read counts as no selection in the steps below.
    if (!text) sel.reset();

    // These checks answer as a 200 chat turn, not an error, so the page shows them as the
    // assistant speaking.
    if (tool->needs != Needs::nothing && !sel)
        return {chat_reply("Click a note in the brain first, then ask me again. I'll work from that note."), 200};
    // Unlike ai_note, the count here is of the untrimmed text. `sel` is known to be set here, so
    // `*text` holds a value.
    if (tool->needs == Needs::note && count_chars(*text) < kShortNote)
        return {chat_reply("[[" + sel->name +
                           "]] is quite short. Add a few paragraphs to it, or pick a longer note, and I can do more "
                           "with it."),
                200};
    if (tool->needs == Needs::linked && sel->linked.empty())
        return {chat_reply("[[" + sel->name +
                           "]] isn't linked to any other notes yet. Link it to related notes with [[ ]] and I can "
                           "connect them."),
                200};

    std::string content;
    if (tool->needs == Needs::note) {
        content = cut_chars(*text, NEURO_MAX);
    } else if (tool->needs == Needs::linked) {
        // Only as many linked notes are read as can be sent: ten of more than 500 characters.
        std::vector<NamedText> linked;
        std::size_t long_ones = 0;
        for (const std::string& path : sel->linked) {
            // Short notes read before the tenth long one are kept and never count. For example,
            // three short notes then ten long ones means 13 notes are read. Unreadable notes are
            // skipped.
            if (long_ones == 10) break;
            auto t = note_text(brain, path);
            if (!t) continue;
            if (count_chars(*t) > 500) ++long_ones;
            linked.push_back({last_segment(path), std::move(*t)});
        }
        // The share of each depends on how many notes are linked, read or not.
        std::vector<NamedText> all(sel->linked.size());
        // Read notes take the first places; the remaining places keep an empty name and text.
        for (std::size_t k = 0; k < linked.size(); ++k) all[k] = std::move(linked[k]);
        content = linked_content({sel->name, *text}, all);
    } else {
        // Chat runs with or without a selected note; a missing history is passed as null.
        NamedText note{sel ? sel->name : "", text ? *text : ""};
        auto history = body.find("history");
        content = chat_content(sel ? &note : nullptr, history != body.end() ? *history : json(nullptr), message);
    }

    // The service gets the selected note's name as the title, or "Chat".
    ServiceAnswer a = ask_service(base(), tool->mode, sel ? sel->name : "Chat", content);
    // Service failures come back with status 200 as a failed chat turn that still carries usage,
    // so the page can show the counts.
    if (!a.ok) return {json{{"reply", a.message}, {"tool", "chat"}, {"failed", true}, {"usage", a.usage}}, 200};
    std::string markdown = neuro_markdown(tool->id, a.result);
    if (markdown.empty())
        return {json{{"reply", "My answer came back empty. Try asking again."},
                     {"tool", "chat"},
                     {"failed", true},
                     {"usage", a.usage}},
                200};
    log_line(std::string("Ridur ") + tool->id + ": " + (sel ? sel->name : "chat"));
    json answer = {{"reply", markdown},    {"tool", tool->id}, {"markdown", markdown}, {"source", sel ? sel->name : ""},
                   {"label", tool->label}, {"usage", a.usage}};
    std::string_view id = tool->id;
    // Only these four tools also send a cleaned result for the page to draw as structured items;
    // the others send only Markdown.
    if (id == "flashcards" || id == "anki" || id == "quiz" || id == "terms")
        answer["result"] = clean_result(id, a.result);
    return {answer, 200};
}

namespace {

void post_ai(Call& c) {
    auto [answer, status] = ai_note(c.viewer.brain, c.body);
    c.send_json(answer, status, "application/json");
}

void post_neuro(Call& c) {
    auto [answer, status] = neuro(c.viewer.brain, c.body);
    c.send_json(answer, status, "application/json");
}

// Both routes take JSON bodies of up to kBody bytes.
const RouteModule ai_routes("ai", [](RouteTable& t) {
    t.post_json("/ai", kBody, post_ai);
    t.post_json("/neuro", kBody, post_neuro);
});

}  // namespace

}  // namespace lf::atlas::ai
