/*
 * Turns a generate request into a Messages API call and reads the answer back. messages_body
 * builds the system prompt from a shared preamble plus the mode's instructions and puts the note
 * in one user message. ask_claude sends it and maps transport failures and HTTP statuses to error
 * answers. result_from_reply turns the reply text into the mode's normalized result. For JSON
 * modes the request prefills the assistant turn with "{", so the reply lacks its opening brace and
 * result_from_reply puts it back before parsing.
 */
#include "claude.hpp"

#include <variant>

#include "http_client.hpp"
#include "text.hpp"

namespace lf::service {

namespace {

constexpr const char* kCommon =
    "You write study material for a student from the student's own class notes. Work only from the notes "
    "given; don't add facts they don't support. Write in the language of the notes.";

// Modes share prompts in pairs: canvas_summary uses the summary one and anki the flashcard one.
// Any other mode, which among the known modes means chat, gets the conversational prompt.
std::string instructions(std::string_view mode) {
    if (mode == "summary" || mode == "canvas_summary")
        return "Summarize the note in Markdown. Start with a line \"**Overview:** \" followed by two or three "
               "sentences, then a blank line, \"**Key points:**\" and up to seven short bullet points.";
    if (mode == "flashcards" || mode == "anki")
        return "Answer with only a JSON object {\"cards\": [{\"front\": \"...\", \"back\": \"...\"}]} holding 8 to 20 "
               "flashcards: a question or term on the front, a short answer on the back.";
    if (mode == "quiz")
        return "Answer with only a JSON object {\"questions\": [{\"q\": \"...\", \"options\": [\"...\", \"...\", "
               "\"...\", "
               "\"...\"], \"answer\": 0, \"why\": \"...\"}]} holding 5 to 10 multiple-choice questions with four "
               "options each; \"answer\" is the index of the right option and \"why\" explains it from the note.";
    if (mode == "match")
        return "Answer with only a JSON object {\"pairs\": [{\"term\": \"...\", \"definition\": \"...\"}]} holding 6 "
               "to "
               "12 key terms of the note with a short definition each.";
    if (mode == "synthesis")
        return "The material is several linked notes, each under a \"## [[name]]\" heading. In Markdown, explain how "
               "they connect: the ideas they share, how one builds on another, and the big picture they make.";
    if (mode == "experimental")
        return "The material is a note and its linked notes, each under a \"## [[name]]\" heading. In Markdown, point "
               "out what the first note is missing or leaves thin next to the others, terms it uses without "
               "explaining, and a few questions the student should be able to answer.";
    return "You are Ridur, a friendly study assistant. Answer the student's last message in the conversation, "
           "briefly and in Markdown, from the selected note.";
}

// Among the known modes this means flashcards, anki, quiz and match.
bool json_mode(std::string_view mode) { return !text_mode(mode); }

// The text of a Messages API answer's text blocks.
std::optional<std::string> reply_text(const json& answer) {
    // Joins the text of every block typed "text", in order, and skips all other blocks; a content
    // array with no text block gives an empty string, not nothing.
    auto content = answer.find("content");
    if (content == answer.end() || !content->is_array()) return std::nullopt;
    std::string text;
    for (const json& block : *content)
        if (block.is_object() && string_member(block, "type") == "text") text += string_member(block, "text");
    return text;
}

}  // namespace

json messages_body(const ClaudeSettings& settings, const GenerateRequest& req) {
    const Model m = model_for(req.mode);
    json body = json::object();
    body["model"] = m == Model::sonnet ? settings.sonnet_model : settings.haiku_model;
    // Example: synthesis (sonnet) gets 3000 tokens, quiz (haiku, JSON) 2500 and summary (haiku,
    // text) 1200.
    body["max_tokens"] = m == Model::sonnet ? 3000 : json_mode(req.mode) ? 2500 : 1200;
    body["system"] = std::string(kCommon) + "\n\n" + instructions(req.mode);
    json messages = json::array();
    // The title and note travel as the only user message, with the note placed between notes
    // markers.
    messages.push_back(
        json{{"role", "user"}, {"content", "Title: " + req.title + "\n\n<notes>\n" + req.content + "\n</notes>"}});
    // Starting the reply with "{" keeps the model to the JSON answer asked for.
    if (json_mode(req.mode)) messages.push_back(json{{"role", "assistant"}, {"content", "{"}});
    body["messages"] = std::move(messages);
    return body;
}

std::optional<json> result_from_reply(std::string_view mode, std::string_view reply) {
    // Text modes take the reply whole; normalize_result trims it and refuses one that is empty.
    if (text_mode(mode)) return normalize_result(mode, json{{"text", std::string(reply)}});
    // Example: a reply `"cards": [...]} Hope this helps` becomes `{"cards": [...]}` once the brace
    // is restored and everything after the last closing brace is cut.
    std::string text = "{" + std::string(reply);
    // Anything the model added after the object is left out.
    auto end = text.rfind('}');
    // A reply without any closing brace holds no object to parse.
    if (end == std::string::npos) return std::nullopt;
    text.resize(end + 1);
    auto parsed = parse_json(text);
    if (!parsed) return std::nullopt;
    return normalize_result(mode, *parsed);
}

ClaudeOutcome ask_claude(const ClaudeSettings& settings, const GenerateRequest& req) {
    ClaudeOutcome out;
    HttpRequest http;
    http.method = "POST";
    http.url = settings.base + "/v1/messages";
    http.headers = {
        {"Content-Type", "application/json"}, {"x-api-key", settings.key}, {"anthropic-version", "2023-06-01"}};
    http.body = messages_body(settings, req).dump();
    http.timeout = settings.timeout;
    // The key travels in a header: it must never follow a redirect anywhere.
    http.follow_redirects = false;
    // Caps the answer body at 4 << 20 = 4,194,304 bytes.
    http.max_body = 4 << 20;
    HttpClient client;
    client.user_agent = "Lumenfold-Service/1.0";
    auto sent = client.send(http);
    // No status was received: the caller gets 502 upstream_unreachable, and the log names only the
    // kind of failure.
    if (auto* e = std::get_if<HttpError>(&sent)) {
        out.failure = error_answer(502, "upstream_unreachable", "Claude couldn't be reached. Try again in a moment.");
        out.log = std::string("Claude unreachable (") +
                  (e->kind == HttpFailure::timeout     ? "time-out"
                   : e->kind == HttpFailure::too_large ? "answer too large"
                                                       : "connection") +
                  ")";
        return out;
    }
    const auto& resp = std::get<HttpResponse>(sent);
    out.log = "Claude answered " + std::to_string(resp.status);
    // Rate-limit and overload statuses 429, 529 and 503 all become a 503 busy answer; out.log
    // already holds the upstream status.
    if (resp.status == 429 || resp.status == 529 || resp.status == 503) {
        out.failure = error_answer(503, "busy", "Claude is busy right now. Try again in a moment.");
        return out;
    }
    // The user sees a plain 502 for a refused key; only the log line says the key was refused.
    if (resp.status == 401 || resp.status == 403) {
        out.failure =
            error_answer(502, "upstream_refused", "The Lumenfold server can't use Claude right now. Try again later.");
        out.log += " (the API key was refused)";
        return out;
    }
    // Any other status, for example 500, becomes 502 upstream_error.
    if (resp.status != 200) {
        out.failure = error_answer(502, "upstream_error", "Claude couldn't finish that. Try again in a moment.");
        return out;
    }
    auto parsed = parse_json(resp.body);
    // A body that isn't a JSON object, a reply without a content array, and a reply
    // normalize_result rejects all end in the same bad_answer failure.
    std::optional<std::string> reply = parsed && parsed->is_object() ? reply_text(*parsed) : std::nullopt;
    if (reply) out.result = result_from_reply(req.mode, *reply);
    if (!out.result) {
        out.failure = error_answer(502, "bad_answer",
                                   "Claude's answer came back in a shape the service couldn't use. Try again.");
        out.log += " (an answer without a usable result)";
    }
    return out;
}

}  // namespace lf::service
