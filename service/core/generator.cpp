/*
 * Sends each request to the offline writer when no API key is set, or else to Claude behind the
 * daily allowance, and writes one log line per outcome through note. The allowance is taken before
 * the call and given back when Claude yields no result, so only successful answers use it up.
 */
#include "generator.hpp"

#include "offline_writer.hpp"

namespace lf::service {

Generator::Generator(GeneratorSettings settings, Clock clock)
    : settings_(std::move(settings)),
      allowances_(settings_.haiku_per_day, settings_.sonnet_per_day, std::move(clock)) {}

GenerateAnswer Generator::generate(std::string_view body, std::string_view peer) {
    auto read = read_generate_request(body, peer);
    // A refused body is logged by its error code alone, never by its content.
    if (auto* refused = std::get_if<GenerateAnswer>(&read)) {
        note("generate refused: " + refused->body["error"].get<std::string>());
        return *refused;
    }
    return generate(std::get<GenerateRequest>(read));
}

GenerateAnswer Generator::generate(const GenerateRequest& req) {
    GenerateAnswer a;
    // Offline answers never touch the allowance, and they report "offline" as the model.
    if (!uses_claude()) {
        auto result = offline_result(req);
        if (!result) {
            note("generate " + req.mode + " offline: nothing to work from");
            return error_answer(
                422, "nothing_found",
                "This note doesn't have enough text for that yet. Add a few sentences or terms and try again.");
        }
        note("generate " + req.mode + " offline");
        a.body["result"] = std::move(*result);
        a.body["model"] = "offline";
        return a;
    }
    const Model m = model_for(req.mode);
    if (!allowances_.take(req.account, m)) {
        note("generate " + req.mode + ": daily allowance used up");
        a = m == Model::sonnet
                ? error_answer(429, "sonnet_limit", "You've used today's deep dives. They refill tomorrow.")
                : error_answer(429, "haiku_limit", "You've used today's AI answers. They refill tomorrow.");
        // The 429 answer carries the account's current usage along with the error.
        a.body["usage"] = allowances_.usage(req.account).to_json();
        return a;
    }
    ClaudeOutcome got = ask_claude(settings_.claude, req);
    note("generate " + req.mode + " " + model_name(m) + ": " + got.log);
    if (!got.result) {
        // The answer is given back before usage is read, so the reported counts no longer include
        // the failed request.
        allowances_.give_back(req.account, m);
        a = got.failure;
        a.body["usage"] = allowances_.usage(req.account).to_json();
        return a;
    }
    a.body["result"] = std::move(*got.result);
    a.body["model"] = model_name(m);
    a.body["usage"] = allowances_.usage(req.account).to_json();
    return a;
}

}  // namespace lf::service
