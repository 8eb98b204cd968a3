#pragma once
// Reading a command's arguments before its body runs.
#include <string>
#include <string_view>

#include "json.hpp"
#include "result.hpp"

namespace lf::launcher {

// The string member `key`, or "invalid args `{key}` for command `{command}`: {reason}".
Result<std::string> arg_string(const json& args, std::string_view key, std::string_view command);
// The boolean member `key` (only a JSON boolean; not 0/1 or "true").
Result<bool> arg_bool(const json& args, std::string_view key, std::string_view command);

}  // namespace lf::launcher
