#pragma once
// The HTML standard's named character references (generated table, sorted by name).
#include <cstddef>
#include <optional>
#include <string_view>

namespace lf::canvas {

struct HtmlEntity {
    const char* name;  // without the leading "&"; legacy forms also appear without ";"
    const char* text;  // UTF-8
};

extern const HtmlEntity kHtmlEntities[];
extern const std::size_t kHtmlEntityCount;

}  // namespace lf::canvas
