#pragma once
// Answers generate requests: from Claude when an API key is set (within each account's daily
// allowances), else from the offline writer.
#include <functional>
#include <string>
#include <string_view>

#include "allowance.hpp"
#include "claude.hpp"
#include "generate.hpp"

namespace lf::service {

struct GeneratorSettings {
    ClaudeSettings claude;  // an empty key: the offline writer answers
    int haiku_per_day = 60;
    int sonnet_per_day = 10;
};

class Generator {
public:
    explicit Generator(
        GeneratorSettings settings, Clock clock = [] { return std::chrono::system_clock::now(); });

    // A whole request body from `peer` (the account when the body names none).
    GenerateAnswer generate(std::string_view body, std::string_view peer);
    GenerateAnswer generate(const GenerateRequest& req);

    bool uses_claude() const { return !settings_.claude.key.empty(); }
    // One line per answer (mode, model, outcome); never the note, the key or the account.
    std::function<void(const std::string&)> log;

private:
    void note(const std::string& line) {
        if (log) log(line);
    }
    GeneratorSettings settings_;
    Allowances allowances_;
};

}  // namespace lf::service
