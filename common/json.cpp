#include "json.hpp"

#include <unordered_set>
#include <vector>

#include "files.hpp"

namespace lf {

std::string_view skip_boms(std::string_view text) {
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    while (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());
    return text;
}

namespace {
struct DuplicateMember {};
}  // namespace

std::optional<json> parse_json(std::string_view text, bool refuse_duplicates, std::string* reason) {
    text = skip_boms(text);
    try {
        if (!refuse_duplicates) return json::parse(text.begin(), text.end());
        // One set of member names per open object; a name seen twice aborts the parse.
        std::vector<std::unordered_set<std::string>> open;
        json::parser_callback_t cb = [&](int, json::parse_event_t ev, json& parsed) {
            switch (ev) {
                case json::parse_event_t::object_start: open.emplace_back(); break;
                case json::parse_event_t::object_end: open.pop_back(); break;
                case json::parse_event_t::key:
                    if (!open.back().insert(parsed.get<std::string>()).second) throw DuplicateMember{};
                    break;
                default: break;
            }
            return true;
        };
        return json::parse(text.begin(), text.end(), cb);
    } catch (const DuplicateMember&) {
        if (reason) *reason = "an object names the same member twice";
    } catch (const json::exception& e) {
        if (reason) *reason = e.what();
    }
    return std::nullopt;
}

std::optional<json> parse_json(std::string_view text, bool refuse_duplicates) {
    return parse_json(text, refuse_duplicates, nullptr);
}

json read_json_object(const std::filesystem::path& path) {
    auto text = read_text_file(path);
    if (!text) return json::object();
    auto value = parse_json(*text);
    if (!value || !value->is_object()) return json::object();
    return std::move(*value);
}

std::string string_member(const json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::string dump_pretty(const json& value, std::string_view newline) {
    std::string out = value.dump(2, ' ', false, json::error_handler_t::replace);
    if (newline == "\n") return out;
    // Raw line breaks only appear between members: inside strings they are escaped.
    std::string converted;
    converted.reserve(out.size() + out.size() / 16);
    for (char c : out) {
        if (c == '\n') converted += newline;
        else converted += c;
    }
    return converted;
}

std::string dump_ascii(const json& value) {
    return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace lf
