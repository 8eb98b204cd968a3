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
                      UrlCase{"lumenfold://other/index.html", nullptr}, UrlCase{"lumenfold://appx/index.html", nullptr},
                      UrlCase{"https://app/index.html", nullptr}, UrlCase{"file:///etc/passwd", nullptr},
                      UrlCase{"", nullptr}),
    [](const auto& info) { return "url" + std::to_string(info.index); });

TEST(LoopbackPages, OnlyThisComputersOwnServerIsAWindowsOrigin) {
    struct {
        const char* address;
        const char* origin;  // nullptr: refused
    } cases[] = {
        {"http://127.0.0.1:8765/", "http://127.0.0.1:8765"},
        {"http://127.0.0.1:8765/?app=webview", "http://127.0.0.1:8765"},
        {"http://127.0.0.1:8765/mini", "http://127.0.0.1:8765"},
        {"http://127.0.0.1:1", "http://127.0.0.1:1"},
        {"http://[::1]:9000/x", "http://[::1]:9000"},
        {"http://127.0.0.1:65536/", nullptr},
        {"http://127.0.0.1:0/", nullptr},
        {"http://127.0.0.1:/", nullptr},
        {"http://127.0.0.1/", nullptr},
        {"http://127.0.0.1:8765@evil.test/", nullptr},
        {"http://127.0.0.1:8765.evil.test/", nullptr},
        {"http://127.0.0.1.evil.test:8765/", nullptr},
        {"https://127.0.0.1:8765/", nullptr},
        {"http://localhost:8765/", nullptr},
        {"http://example.com/", nullptr},
        {"lumenfold://app/index.html", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto origin = loopback_origin(c.address);
        if (c.origin) {
            ASSERT_TRUE(origin.has_value()) << c.address;
            EXPECT_EQ(*origin, c.origin);
        } else {
            EXPECT_FALSE(origin.has_value()) << c.address << " gave " << origin.value_or("");
        }
    }

    struct {
        const char* url;
        bool inside;
    } urls[] = {{"http://127.0.0.1:8765", true},          {"http://127.0.0.1:8765/", true},
                {"http://127.0.0.1:8765/mini?x#y", true}, {"http://127.0.0.1:8765?app=webview", true},
                {"http://127.0.0.1:87650/", false},       {"http://127.0.0.1:8765@evil.test/", false},
                {"http://127.0.0.1:876/", false},         {"about:blank", false}};
    for (const auto& u : urls) EXPECT_EQ(within_origin("http://127.0.0.1:8765", u.url), u.inside) << u.url;
    EXPECT_FALSE(within_origin("", "http://127.0.0.1:8765/"));
}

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
