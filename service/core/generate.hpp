#pragma once
// The generate operation shared by the service and anything that answers its requests itself:
// reading a request, the modes and which model each needs, the result shapes callers rely on,
// and the error answers.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json.hpp"

namespace lf::service {

enum class Model { haiku, sonnet };

// The deep-dive modes read several notes and need the larger model.
Model model_for(std::string_view mode);
const char* model_name(Model m);
bool known_mode(std::string_view mode);

// Modes whose result is {"text": ...}.
bool text_mode(std::string_view mode);

// The most bytes of a title and of a content taken from a request.
inline constexpr std::size_t max_title_bytes = 600;
inline constexpr std::size_t max_content_bytes = 400'000;
// The account id a caller may send with its request.
inline constexpr std::size_t max_account_bytes = 128;

struct GenerateRequest {
    std::string mode, title, content;
    // Who the daily allowance is counted for: the caller's install id, else the peer.
    std::string account;
};

struct GenerateAnswer {
    int status = 200;
    json body = json::object();
};

// {"error": code, "message": message}.
GenerateAnswer error_answer(int status, std::string_view code, std::string_view message);

// Reads a request body: a JSON object (depth-limited, no member named twice, valid UTF-8) with
// string members "mode", "title", "content" and an optional "install_id". A bad body gives the
// error answer to send.
std::variant<GenerateRequest, GenerateAnswer> read_generate_request(std::string_view body,
                                                                    std::string_view fallback_account);

// The result in the shape callers read for its mode, keeping only well-formed entries (cards
// with both sides, questions with two to four options and an answer index among them, pairs
// with both members); nothing when no usable entry is left.
std::optional<json> normalize_result(std::string_view mode, const json& result);

}  // namespace lf::service
