/*
 * Checks one named member of a command's JSON argument object and gives it back typed, or gives a
 * message naming the key, the command and the reason it was refused. Both public readers go
 * through one shared check, which describes an offending value by its JSON kind.
 */
#include "args.hpp"

namespace lf::launcher {

namespace {

// Wording for error messages: 5 gives "integer `5`", true gives "boolean `true`", and a string is
// dumped in quotes, with invalid UTF-8 replaced instead of thrown on.
std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

// expected is compared as text, so only "a string" and "a boolean" can pass; any other wording
// makes every value fail the check.
Result<const json*> member(const json& args, std::string_view key, std::string_view command, const char* expected) {
    auto bad = [&](const std::string& reason) {
        return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason);
    };
    // A non-object, such as null, gives "invalid args `k` for command `c`: invalid type: null,
    // expected a map".
    if (!args.is_object()) return bad("invalid type: " + describe(args) + ", expected a map");
    auto it = args.find(key);
    if (it == args.end()) return bad("missing field `" + std::string(key) + "`");
    bool ok = (std::string_view(expected) == "a string" && it->is_string()) ||
              (std::string_view(expected) == "a boolean" && it->is_boolean());
    if (!ok) return bad("invalid type: " + describe(*it) + ", expected " + expected);
    return &*it;
}

}  // namespace

Result<std::string> arg_string(const json& args, std::string_view key, std::string_view command) {
    auto m = member(args, key, command, "a string");
    if (!m) return fail(m.error());
    return (*m)->get<std::string>();
}

Result<bool> arg_bool(const json& args, std::string_view key, std::string_view command) {
    auto m = member(args, key, command, "a boolean");
    if (!m) return fail(m.error());
    return (*m)->get<bool>();
}

}  // namespace lf::launcher
