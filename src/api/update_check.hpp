#pragma once
// Checks the update service for a newer plugin, verifies it, keeps it and applies it.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json.hpp"
#include "result.hpp"

namespace lf::launcher {

struct Release {
    std::string version;
    std::map<std::string, std::string> files;   // plugin file name -> address
    std::map<std::string, std::string> sha256;  // plugin file name -> hex digest
};

// Nothing when the text is not a usable release answer.
std::optional<Release> parse_release(std::string_view body);

// Same length and equal without regard to letter case.
bool digest_matches(std::string_view computed, std::string_view announced);

// The whole update check against the service at `base`.
Result<json> check_updates(const std::string& base);

}  // namespace lf::launcher
