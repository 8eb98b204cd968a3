// Which addresses map to page files: only plain paths under the page's own address.
#include "page_files.hpp"

#include <gtest/gtest.h>

namespace lf::desktop {
namespace {

struct UrlCase {
    const char* url;
    const char* file;  // nullptr: refused
};

class PageUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(PageUrls, MapToFilesOrAreRefused) {
    const UrlCase& c = GetParam();
    auto file = page_file_from_url(c.url);
    if (c.file) {
        ASSERT_TRUE(file.has_value()) << c.url;
        EXPECT_EQ(*file, c.file);
    } else {
        EXPECT_FALSE(file.has_value()) << c.url << " gave " << file.value_or("");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageUrls,
    ::testing::Values(UrlCase{"lumenfold://app/index.html", "index.html"}, UrlCase{"lumenfold://app/", "index.html"},
                      UrlCase{"lumenfold://app/app.js?v=2", "app.js"},
                      UrlCase{"lumenfold://app/index.html#top", "index.html"},
                      UrlCase{"lumenfold://app/fonts/a.woff2", "fonts/a.woff2"},
                      UrlCase{"lumenfold://app/../secret", nullptr}, UrlCase{"lumenfold://app/a/../../b", nullptr},
                      UrlCase{"lumenfold://app/%2e%2e/b", nullptr}, UrlCase{"lumenfold://app/a//b", nullptr},
                      UrlCase{"lumenfold://app/./index.html", nullptr}, UrlCase{"lumenfold://app/a\\..\\b", nullptr},
                      UrlCase{"lumenfold://other/index.html", nullptr},
                      UrlCase{"lumenfold://appx/index.html", nullptr},
                      UrlCase{"https://app/index.html", nullptr}, UrlCase{"file:///etc/passwd", nullptr},
                      UrlCase{"", nullptr}),
    [](const auto& info) { return "url" + std::to_string(info.index); });

TEST(PageFiles, ContentTypesFollowTheExtension) {
    struct {
        const char* file;
        const char* type;
    } cases[] = {{"index.html", "text/html; charset=utf-8"},
                 {"app.js", "text/javascript; charset=utf-8"},
                 {"style.css", "text/css; charset=utf-8"},
                 {"icon.png", "image/png"},
                 {"mark.svg", "image/svg+xml"},
                 {"notes.html.bak", "application/octet-stream"},
                 {"js", "application/octet-stream"}};
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.file), c.type) << c.file;
}

}  // namespace
}  // namespace lf::desktop
