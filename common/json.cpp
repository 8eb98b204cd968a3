/*
 * Parses JSON through nlohmann's SAX interface, using a DOM-building handler that also counts
 * nesting and, when asked, rejects repeated member names. Every failure becomes a reason text with
 * the parser's last-read input cut out. On top of that sit small helpers: reading a file's object
 * with any failure giving an empty object, fetching a string member, and writing pretty or
 * ASCII-escaped text.
 */
#include "json.hpp"

#include <unordered_set>
#include <vector>

#include "files.hpp"

namespace lf {

// Repeated marks are stripped too, so a text with two marks before "{}" comes out as "{}".
std::string_view skip_boms(std::string_view text) {
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    while (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());
    return text;
}

namespace {

struct DuplicateMember {};
struct TooDeep {};

// The DOM builder with a depth count and, when asked, one set of member names per open object.
// The parser itself keeps its own stack, so only the count stops deep input.
class CheckedSax : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    // The true passed to the base enables exceptions, so syntax faults throw json exceptions that
    // parse_json catches.
    CheckedSax(json& root, bool refuse_duplicates)
        : json_sax_dom_parser(root, true), refuse_duplicates_(refuse_duplicates) {}

    // Depth is checked before the base builds the container, so the 129th nested opener throws.
    bool start_object(std::size_t len) {
        enter();
        // Each open object gets its own name set, so the same key in sibling or nested objects is
        // allowed; only a repeat within one object fails.
        if (refuse_duplicates_) names_.emplace_back();
        return json_sax_dom_parser::start_object(len);
    }
    bool end_object() {
        --depth_;
        if (refuse_duplicates_) names_.pop_back();
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t len) {
        enter();
        return json_sax_dom_parser::start_array(len);
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }
    bool key(string_t& name) {
        // Names are compared byte for byte, and insert's second is false when the name is already
        // in the innermost object's set.
        if (refuse_duplicates_ && !names_.back().insert(name).second) throw DuplicateMember{};
        return json_sax_dom_parser::key(name);
    }

private:
    void enter() {
        if (++depth_ > max_json_depth) throw TooDeep{};
    }
    bool refuse_duplicates_;
    int depth_ = 0;
    std::vector<std::unordered_set<std::string>> names_;
};

}  // namespace

std::string json_error_text(const nlohmann::json::exception& e) {
    std::string text = e.what();
    if (auto close = text.find("] "); text.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
        text.erase(0, close + 2);
    if (auto last = text.find("; last read:"); last != std::string::npos) text.erase(last);
    return text;
}

std::optional<json> parse_json(std::string_view text, bool refuse_duplicates, std::string* reason) {
    text = skip_boms(text);
    try {
        json result;
        CheckedSax sax(result, refuse_duplicates);
        // The SAX parser stops on a fault by throwing (allow_exceptions is on).
        json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
        return result;
    } catch (const DuplicateMember&) {
        if (reason) *reason = "an object names the same member twice";
    } catch (const TooDeep&) {
        if (reason) *reason = "arrays and objects are nested more than " + std::to_string(max_json_depth) + " deep";
    } catch (const json::exception& e) {
        if (reason) *reason = json_error_text(e);
    }
    return std::nullopt;
}

std::optional<json> parse_json(std::string_view text, bool refuse_duplicates) {
    return parse_json(text, refuse_duplicates, nullptr);
}

// Duplicates are not refused here, so a file that repeats a member still loads.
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
    // The replace handler writes invalid UTF-8 inside strings as U+FFFD instead of throwing, so
    // dumping never fails on bad text.
    std::string out = value.dump(2, ' ', false, json::error_handler_t::replace);
    if (newline == "\n") return out;
    // Raw line breaks only appear between members: inside strings they are escaped.
    std::string converted;
    // Reserves one extra byte for every 16 as an estimate of how much longer longer line ends make
    // the text, such as "\r\n".
    converted.reserve(out.size() + out.size() / 16);
    for (char c : out) {
        if (c == '\n') converted += newline;
        else converted += c;
    }
    return converted;
}

// An indent of -1 gives the compact form with no line breaks at all.
std::string dump_ascii(const json& value) { return value.dump(-1, ' ', true, json::error_handler_t::replace); }

}  // namespace lf
