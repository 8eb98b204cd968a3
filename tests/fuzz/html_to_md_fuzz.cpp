// Any bytes through the HTML converter: no crash, no sanitizer report, and output that keeps
// the converter's own promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html_to_md.hpp"
#include "text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view html(reinterpret_cast<const char*>(data), size);
    auto md = lf::canvas::html_to_md(html, "https://school.example.edu");
    // Never three line ends in a row, never a no-break space, never white space at the ends.
    if (md.text.find("\n\n\n") != std::string::npos) std::abort();
    if (md.text.find("\xc2\xa0") != std::string::npos) std::abort();
    if (!md.text.empty() && lf::trim(md.text) != md.text) std::abort();
    // Valid UTF-8 in gives valid UTF-8 out.
    if (lf::is_valid_utf8(html) && !lf::is_valid_utf8(md.text)) std::abort();
    for (const auto& link : md.links)
        if (link.target.empty()) std::abort();
    return 0;
}
