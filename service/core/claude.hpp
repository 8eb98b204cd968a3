#pragma once
// Anthropic's Messages API behind the generate modes: the prompt for each mode, the request,
// and the reply read back into the result shapes callers rely on.
#include <chrono>
#include <optional>
#include <string>

#include "generate.hpp"

namespace lf::service {

struct ClaudeSettings {
    std::string base = "https://api.anthropic.com";
    // Held here only; never logged, answered or put in an error text.
    std::string key;
    std::string haiku_model = "claude-3-5-haiku-20241022";
    std::string sonnet_model = "claude-sonnet-4-20250514";
    std::chrono::milliseconds timeout{100'000};
};

// The Messages API request body for a generate request.
json messages_body(const ClaudeSettings& settings, const GenerateRequest& req);

// The mode's result from the model's reply text (for the card, quiz and pair modes a JSON
// object after the "{" the request starts the reply with); nothing when it has no usable shape.
std::optional<json> result_from_reply(std::string_view mode, std::string_view reply);

struct ClaudeOutcome {
    std::optional<json> result;
    // When there is no result: the answer to send back.
    GenerateAnswer failure;
    // One line for the service's log (status and kind, never the key or the note).
    std::string log;
};

ClaudeOutcome ask_claude(const ClaudeSettings& settings, const GenerateRequest& req);

}  // namespace lf::service
