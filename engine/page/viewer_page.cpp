/*
 * Hands out the two bundled pages, each looked up by its file name among the embedded viewer page
 * files.
 */
#include "viewer_page.hpp"

namespace lf::embedded {
std::string_view viewer_page_files(std::string_view name);
}

namespace lf::page {
std::string_view viewer_template() { return embedded::viewer_page_files("viewer.html"); }
std::string_view mini_timer_page() { return embedded::viewer_page_files("mini.html"); }
}  // namespace lf::page
