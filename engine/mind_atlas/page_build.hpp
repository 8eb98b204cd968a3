#pragma once
// The viewer page with the graph document put in as a data island.
#include <string>
#include <string_view>

#include "json.hpp"

namespace lf::atlas {

// Compact JSON that can sit inside a script element: "<" is written as \u003c (so neither
// "</script>" nor "<!--" can appear) and U+2028/U+2029 as escapes.
std::string island_json(const json& doc);

// The template with __BRAIN_DATA__ replaced by the document; unless bare, wrapped as a whole
// HTML document with `extra_head` in its head.
std::string build_html(const json& doc, bool bare, std::string_view extra_head = "",
                       std::string_view page_template = {});

}  // namespace lf::atlas
