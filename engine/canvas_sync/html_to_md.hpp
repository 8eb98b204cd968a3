#pragma once
// Canvas HTML (pages, syllabi, descriptions) to the Markdown kept in notes.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lf::canvas {

struct Link {
    std::string text;
    std::string target;
    bool operator==(const Link&) const = default;
};

struct Markdown {
    std::string text;
    std::vector<Link> links;  // in document order
};

// Keeps headings, paragraphs, lists, emphasis, links, image hints, embedded frames and
// simple tables; drops scripts, styles and layout. Site-relative targets ("/...") are
// completed with `base`.
Markdown html_to_md(std::string_view html, std::string_view base);

}  // namespace lf::canvas
