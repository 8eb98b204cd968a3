/*
 * Checks incoming generate requests and cleans model output into fixed shapes.
 * read_generate_request checks the body in a set order and returns the first error answer it
 * meets; it also derives the allowance account from install_id or else from the peer.
 * normalize_result rebuilds each mode's result from scratch: it trims every string, caps it with
 * utf8_prefix and drops malformed entries instead of failing the whole result. The mode helpers
 * decide which model a request uses and whether its result is plain text.
 */
#include "generate.hpp"

#include <array>

#include "text.hpp"

namespace lf::service {

namespace {

// The nine modes known_mode accepts; text_mode and model_for each name a subset of them.
constexpr std::array<std::string_view, 9> kModes = {"summary",   "flashcards",   "quiz", "match",         "anki",
                                                    "synthesis", "experimental", "chat", "canvas_summary"};

// Only ASCII letters, digits, '-' and '_' pass; any other byte, including every byte of a
// multibyte UTF-8 character, rejects an install id.
bool is_account_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Trims before the emptiness check, so a value of only whitespace counts as missing, then cuts it
// to max_bytes with utf8_prefix.
std::optional<std::string> nonempty_string(const json& obj, const char* key, std::size_t max_bytes) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    std::string s = trim(it->get_ref<const std::string&>());
    if (s.empty()) return std::nullopt;
    return std::string(utf8_prefix(s, max_bytes));
}

}  // namespace

Model model_for(std::string_view mode) {
    return mode == "synthesis" || mode == "experimental" ? Model::sonnet : Model::haiku;
}

const char* model_name(Model m) { return m == Model::sonnet ? "sonnet" : "haiku"; }

bool known_mode(std::string_view mode) {
    for (auto m : kModes)
        if (m == mode) return true;
    return false;
}

bool text_mode(std::string_view mode) {
    return mode == "summary" || mode == "synthesis" || mode == "experimental" || mode == "chat" ||
           mode == "canvas_summary";
}

GenerateAnswer error_answer(int status, std::string_view code, std::string_view message) {
    GenerateAnswer a;
    a.status = status;
    a.body["error"] = std::string(code);
    a.body["message"] = std::string(message);
    return a;
}

std::variant<GenerateRequest, GenerateAnswer> read_generate_request(std::string_view body,
                                                                    std::string_view fallback_account) {
    // Invalid UTF-8 inside a string, a member named twice or nesting past the limit all fail here.
    auto doc = parse_json(body, true);
    if (!doc || !doc->is_object())
        return error_answer(400, "bad_request", "The request isn't a JSON object the service can read.");
    auto field = [&](const char* key) -> const json* {
        auto it = doc->find(key);
        return it == doc->end() ? nullptr : &*it;
    };
    // All three fields are type-checked before any value is read, so a missing title is reported
    // even when the mode is also unknown.
    for (const char* key : {"mode", "title", "content"}) {
        const json* v = field(key);
        if (!v || !v->is_string())
            return error_answer(400, "bad_request", std::string("The request needs \"") + key + "\" as text.");
    }
    GenerateRequest req;
    req.mode = (*doc)["mode"].get<std::string>();
    if (!known_mode(req.mode))
        return error_answer(400, "unknown_mode", "The service doesn't know that kind of request.");
    // The title is cut to max_title_bytes first and trimmed afterwards, so a too-long title is
    // shortened, never refused.
    req.title = trim(utf8_prefix((*doc)["title"].get_ref<const std::string&>(), max_title_bytes));
    const std::string& content = (*doc)["content"].get_ref<const std::string&>();
    // Unlike the title, content over the limit is refused with 413 rather than shortened; the size
    // counts bytes before trimming.
    if (content.size() > max_content_bytes)
        return error_answer(413, "too_large", "That note is too long to send at once. Try a shorter one.");
    if (content.find('\0') != std::string::npos)
        return error_answer(400, "bad_request", "The text holds a NUL character.");
    // Emptiness is judged on the trimmed text, but the request keeps the content untrimmed.
    if (trim(content).empty())
        return error_answer(422, "empty_content", "There's no text to work from. Add some to the note first.");
    req.content = content;
    // An install_id that is present but not a string, empty, over max_account_bytes or holding a
    // disallowed character gives a 400; it does not fall back to the peer.
    if (const json* id = field("install_id")) {
        if (!id->is_string() || id->get_ref<const std::string&>().empty() ||
            id->get_ref<const std::string&>().size() > max_account_bytes)
            return error_answer(400, "bad_request", "The install id isn't one the service can use.");
        for (char c : id->get_ref<const std::string&>())
            if (!is_account_char(c))
                return error_answer(400, "bad_request", "The install id isn't one the service can use.");
        // The "id:" and "peer:" prefixes keep an install id and a peer with the same text from
        // sharing one allowance.
        req.account = "id:" + id->get<std::string>();
    } else {
        req.account = "peer:" + std::string(fallback_account);
    }
    return req;
}

std::optional<json> normalize_result(std::string_view mode, const json& result) {
    if (!result.is_object()) return std::nullopt;
    json out = json::object();
    if (text_mode(mode)) {
        // Text results are capped at 200,000 bytes.
        auto t = nonempty_string(result, "text", 200'000);
        if (!t) return std::nullopt;
        out["text"] = *t;
        return out;
    }
    if (mode == "flashcards" || mode == "anki") {
        auto cards = result.find("cards");
        if (cards == result.end() || !cards->is_array()) return std::nullopt;
        json list = json::array();
        // A card without both a non-empty front and a non-empty back is skipped; the result fails
        // only when no card is left.
        for (const json& c : *cards) {
            if (!c.is_object()) continue;
            auto front = nonempty_string(c, "front", 2000), back = nonempty_string(c, "back", 4000);
            if (front && back) list.push_back(json{{"front", *front}, {"back", *back}});
        }
        if (list.empty()) return std::nullopt;
        out["cards"] = std::move(list);
        return out;
    }
    if (mode == "quiz") {
        auto qs = result.find("questions");
        if (qs == result.end() || !qs->is_array()) return std::nullopt;
        json list = json::array();
        for (const json& q : *qs) {
            if (!q.is_object()) continue;
            auto text = nonempty_string(q, "q", 2000);
            auto opts = q.find("options");
            auto ans = q.find("answer");
            if (!text || opts == q.end() || !opts->is_array() || ans == q.end() || !ans->is_number_integer()) continue;
            json options = json::array();
            for (const json& o : *opts)
                if (o.is_string() && !trim(o.get_ref<const std::string&>()).empty())
                    options.push_back(std::string(utf8_prefix(trim(o.get_ref<const std::string&>()), 1000)));
            // Comparing with opts->size() drops the whole question when any option was blank or
            // not a string, so the answer index still points at the option it was written for.
            // Example: options ["a", "", "c"] keep 2 of 3, so the question is skipped.
            if (options.size() != opts->size() || options.size() < 2 || options.size() > 4) continue;
            long long a = ans->get<long long>();
            // Example: with three options, an answer of 3 or -1 is out of range and the question
            // is dropped.
            if (a < 0 || a >= static_cast<long long>(options.size())) continue;
            auto why = q.find("why");
            // A missing or non-string "why" becomes an empty string; it does not reject the
            // question.
            std::string why_text = why != q.end() && why->is_string() ? trim(why->get_ref<const std::string&>()) : "";
            list.push_back(json{{"q", *text},
                                {"options", std::move(options)},
                                {"answer", a},
                                {"why", std::string(utf8_prefix(why_text, 2000))}});
        }
        if (list.empty()) return std::nullopt;
        out["questions"] = std::move(list);
        return out;
    }
    if (mode == "match") {
        auto pairs = result.find("pairs");
        if (pairs == result.end() || !pairs->is_array()) return std::nullopt;
        json list = json::array();
        for (const json& p : *pairs) {
            if (!p.is_object()) continue;
            auto term = nonempty_string(p, "term", 500), def = nonempty_string(p, "definition", 2000);
            if (term && def) list.push_back(json{{"term", *term}, {"definition", *def}});
        }
        // Match needs at least two usable pairs, while cards and questions need only one.
        if (list.size() < 2) return std::nullopt;
        out["pairs"] = std::move(list);
        return out;
    }
    // Any mode not handled above yields no result.
    return std::nullopt;
}

}  // namespace lf::service
