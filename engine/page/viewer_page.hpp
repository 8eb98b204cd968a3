#pragma once
// The viewer's pages, bundled at build time and carried inside the engine.
#include <string_view>

namespace lf::page {

// The viewer page: one HTML document holding the marker __BRAIN_DATA__ where the engine puts
// the graph document (as JSON that is safe inside a script element).
std::string_view viewer_template();

// The mini timer page.
std::string_view mini_timer_page();

}  // namespace lf::page
