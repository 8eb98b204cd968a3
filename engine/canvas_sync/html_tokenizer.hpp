#pragma once
// A tolerant, event-driven HTML tokenizer. It never fails: anything it cannot read as markup
// is text. Tags are neither balanced nor implied; each is reported as it stands.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lf::canvas {

using HtmlAttributes = std::vector<std::pair<std::string, std::string>>;

class HtmlHandler {
public:
    virtual ~HtmlHandler() = default;
    // Names are lower-cased (ASCII); attribute values and text arrive with character
    // references decoded. A self-closing tag is a start tag followed by its end tag.
    virtual void start_tag(const std::string& name, const HtmlAttributes& attrs) = 0;
    virtual void end_tag(const std::string& name) = 0;
    virtual void text(const std::string& text) = 0;
};

// Feeds every event of the fragment to the handler. Comments, declarations and processing
// instructions give no event; the contents of script and style are raw text (no tags inside).
void tokenize_html(std::string_view html, HtmlHandler& handler);

// Decodes named and numeric character references. In attribute values a legacy reference
// without ";" followed by a letter, digit or "=" stays as written, as browsers do.
std::string decode_entities(std::string_view text, bool in_attribute = false);

// The value of the first attribute with this name, if any.
const std::string* find_attr(const HtmlAttributes& attrs, std::string_view name);

}  // namespace lf::canvas
