/*
 * Turns the graph document into the viewer page. island_json dumps the document as compact JSON
 * and escapes what could end or confuse a script element. build_html splits the template at the
 * body marker, puts that JSON in place of the data marker in the body part, and returns either
 * head and body joined as they are or a whole HTML document around them.
 */
#include "page_build.hpp"

#include "viewer_page.hpp"

namespace lf::atlas {

std::string island_json(const json& doc) {
    // Invalid UTF-8 is replaced instead of throwing; non-ASCII stays raw, so U+2028 and U+2029
    // have to be found as the bytes E2 80 A8 and E2 80 A9.
    std::string raw = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(raw.size() + raw.size() / 64);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
                   (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
            out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Skips the two continuation bytes already written as the escape.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string build_html(const json& doc, bool bare, std::string_view extra_head, std::string_view page_template) {
    std::string_view tpl = page_template.empty() ? page::viewer_template() : page_template;
    // What comes before the body marker (title, icon, style) belongs in the head: outside it
    // the icon link is ignored and every load asks for /favicon.ico.
    constexpr std::string_view body_marker = "<!--@BODY@-->";
    std::string_view head_part;
    std::string_view body_part = tpl;
    if (auto b = tpl.find(body_marker); b != std::string_view::npos) {
        head_part = tpl.substr(0, b);
        body_part = tpl.substr(b + body_marker.size());
        // Drops one newline right after the marker.
        if (!body_part.empty() && body_part.front() == '\n') body_part.remove_prefix(1);
    }
    std::string body(body_part);
    constexpr std::string_view marker = "__BRAIN_DATA__";
    // Only the first data marker is replaced.
    if (auto k = body.find(marker); k != std::string::npos) body.replace(k, marker.size(), island_json(doc));
    // Without a body marker head_part is empty and the whole template is treated as body.
    if (bare) return std::string(head_part) + body;
    std::string html;
    html.reserve(head_part.size() + body.size() + 256 + extra_head.size());
    html +=
        "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover\">\n";
    html += extra_head;
    html += head_part;
    html += "</head>\n<body>\n";
    html += body;
    html += "\n</body>\n</html>\n";
    return html;
}

}  // namespace lf::atlas
