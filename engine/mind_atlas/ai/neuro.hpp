#pragma once
// AI notes and the Ridur study assistant: which tool a message asks for, what note text goes
// to the generation service, how its answer is checked and drawn as Markdown, and how a result
// becomes a new note in the vault's "Lumenfold" folder. The service itself is outside.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brain.hpp"
#include "json.hpp"

namespace lf::atlas::ai {

// What a tool works from.
enum class Needs { nothing, note, linked };

struct NeuroTool {
    const char* id;
    const char* mode;  // the service's mode
    Needs needs;
    const char* label;
    const char* busy;  // what the page shows while it runs
};

// Every tool, in the table's order.
extern const std::vector<NeuroTool> NEURO_TOOLS;
// The tool of that id, or null.
const NeuroTool* find_tool(std::string_view id);
// The tool a typed message asks for: the first routing pattern found in the lower-cased
// message, else "chat".
std::string route_message(std::string_view message);

// Note text per request, in characters.
inline constexpr std::size_t NEURO_MAX = 40000;

// The note text a linked-notes tool sends: the note, then up to ten linked notes of more than
// 500 characters (in the order given), each cut to a share of what room is left.
struct NamedText {
    std::string name, text;
};
std::string linked_content(const NamedText& note, const std::vector<NamedText>& linked);
// The chat's content: the selected note (or a line saying there is none) and the conversation.
// `history` is the page's list of turns ({role, text}); only the last eight count.
std::string chat_content(const NamedText* note, const json& history, const std::string& message);

// The result as Markdown (cards, quiz, terms, or the text), "" when it holds nothing.
std::string neuro_markdown(std::string_view tool, const json& result);
// The result with only what the page may draw: the entries of the mode's list that
// neuro_markdown would show, every field as text, so a hostile answer can't trip the page.
json clean_result(std::string_view tool, const json& result);

// --- The generation service ---

// One answer of the service: a result object, or an error code and the sentence to show.
struct ServiceAnswer {
    bool ok = false;
    json result = json::object();
    json usage;  // null, or the four usage counts the page shows
    std::string code;
    std::string message;
    bool allowance_used_up() const { return code == "haiku_limit" || code == "sonnet_limit"; }
};

inline constexpr const char* OFFLINE_MESSAGE = "Can't reach the Lumenfold server. Check your internet connection.";
inline constexpr const char* NO_MESSAGE = "Claude couldn't finish that. Try again in a moment.";
// The most bytes of an answer read; a longer one is a failed request.
inline constexpr std::size_t MAX_ANSWER_BYTES = 4 * 1024 * 1024;

// LUMENFOLD_API, else "apiBase" of lumenfold.config.json beside the engine program or in its
// parent folder; trailing slashes removed; "" when none (the service counts as offline).
std::string service_base(const fs::path& program);
// The anonymous id of this install (`ai_install_id` in the engine data folder, shared with
// the Canvas sync's summaries), made once.
std::string install_id();

// Reads one answer of the service: status and body bytes. Never throws.
ServiceAnswer read_answer(long status, std::string_view body);
// POST <base>/api/generate with mode, title, content and the install id. Never throws.
ServiceAnswer ask_service(const std::string& base, const std::string& mode, const std::string& title,
                          const std::string& content,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(120000));

// --- Result notes ---

// The file name for a note called `note` with this label and copy number (1: no number):
// unsafe characters blanked, trimmed, at most 80 characters ("Note" if empty) and short enough
// in bytes that the name and a temporary sibling's suffix fit the file system's limit.
std::string result_file_name(std::string_view note, std::string_view label, int copy);

// Writes the result note into "Lumenfold" at the vault root, never over an existing file, and
// gives its vault-relative path. Throws Refusal (400) with the reason when it can't.
std::string save_ai_note(Brain& brain, const std::string& note_name, const std::string& label, const std::string& mode,
                         const std::string& body, const std::string& credit);

// --- The two routes' work: (answer object, HTTP status) ---

std::pair<json, int> ai_note(Brain& brain, const json& body);
std::pair<json, int> neuro(Brain& brain, const json& body);

}  // namespace lf::atlas::ai
