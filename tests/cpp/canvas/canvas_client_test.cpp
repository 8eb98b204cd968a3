// The Canvas client against the fake Canvas site: paging, retries and their waits, the token
// and where it goes, downloads.
#include <gtest/gtest.h>

#include "canvas_client.hpp"
#include "canvas_test_support.hpp"
#include "fake_canvas.hpp"
#include "sync_error.hpp"

namespace lf::canvas {
namespace {

namespace fs = std::filesystem;
using lf::test::FakeCanvas;

// The folder of routes and files the fake server answers from.
fs::path fixtures() { return fixtures_dir() / "canvas" / "client"; }

// Each test gets fresh folders, a fake server and a client whose base has a trailing slash. sleep
// is replaced in SetUp so retries record their waits in whole seconds instead of pausing: a 2000
// ms wait is stored as 2.
class CanvasClient : public ::testing::Test {
protected:
    SyncFolders f;
    FakeCanvas server{fixtures()};
    std::vector<long> waits;
    Canvas cv{f.config({}, server.base() + "/")};
    void SetUp() override {
        cv.sleep = [this](std::chrono::milliseconds s) { waits.push_back(static_cast<long>(s.count() / 1000)); };
    }
};

// One or two trailing slashes are both stripped, so the api address is the same for either
// spelling.
TEST_F(CanvasClient, BaseAndApiIgnoreTrailingSlashes) {
    EXPECT_EQ(cv.base(), server.base());
    EXPECT_EQ(cv.api(), server.base() + "/api/v1");
    Canvas plain(f.config({}, "https://school.example.edu"));
    Canvas slashes(f.config({}, "https://school.example.edu//"));
    EXPECT_EQ(plain.api(), slashes.api());
}

// The test expects all to follow each Link next target until a page answers 404, which ends paging
// without error. The first request gets per_page=100 after the caller's filter; later requests use
// the next link as given, so nothing is added twice. Every request carries the bearer token and no
// wait happens.
TEST_F(CanvasClient, AllFollowsNextLinksUnchangedUntil404) {
    json got = cv.all("/paged", {{"filter", "x"}});
    EXPECT_EQ(got, json::parse(R"([{"id":1},{"id":2},{"id":3}])"));
    auto reqs = server.requests_to("/api/v1/paged");
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].target, "/api/v1/paged?filter=x&per_page=100");
    EXPECT_EQ(reqs[1].target, "/api/v1/paged?page=2&per_page=100&filter=x");  // nothing added again
    EXPECT_EQ(reqs[2].target, "/api/v1/paged?page=3&per_page=100&filter=x");
    for (auto& r : reqs) EXPECT_EQ(r.authorization, "Bearer secret-token-123");
    EXPECT_TRUE(waits.empty());
}

// A caller's per_page replaces the default 100 rather than appearing alongside it.
TEST_F(CanvasClient, CallerPerPageIsKept) {
    cv.all("/object_list", {{"per_page", "10"}});
    EXPECT_EQ(server.requests_to("/api/v1/object_list").at(0).target, "/api/v1/object_list?per_page=10");
}

// Each case names a route, the waits in seconds, the request count and the outcome. A 401 is
// retried once after 3 s and then raised as the token error. A busy route waits 2, 4 and 6 s, four
// tries in all, before failing as a connection error. A bad request, a gateway timeout and a
// non-JSON body fail at once with no retry.
TEST_F(CanvasClient, RetriesAndWaits) {
    struct Case {
        const char* path;
        std::vector<long> waits;
        std::size_t requests;
        std::string outcome;  // "ok", "connection" or "token"
    };
    const std::vector<Case> cases = {
        {"/flaky401", {3}, 2, "ok"},           {"/always401", {3}, 2, "token"},
        {"/busy", {2, 4, 6}, 4, "connection"}, {"/busy_then_ok", {2, 4}, 3, "ok"},
        {"/bad_request", {}, 1, "connection"}, {"/gateway_timeout", {}, 1, "connection"},
        {"/not_json", {}, 1, "connection"},
    };
    // waits is cleared per case, but requests_to counts every request to a path, so each path
    // appears once in the table.
    for (const auto& c : cases) {
        waits.clear();
        std::string outcome = "ok";
        try {
            cv.one(c.path);
        } catch (const ConnectionFailure&) {
            outcome = "connection";
        } catch (const SyncError& e) {
            outcome = "token";
            EXPECT_EQ(std::string(e.what()),
                      "Canvas rejected your token (401). It has probably expired. Make a new one and update "
                      "canvas_config.json.");
        }
        EXPECT_EQ(outcome, c.outcome) << c.path;
        EXPECT_EQ(waits, c.waits) << c.path;
        EXPECT_EQ(server.requests_to(std::string("/api/v1") + c.path).size(), c.requests) << c.path;
    }
}

// 403 and 404 answers give nothing instead of throwing: one returns nullopt and all an empty
// array. A route that fails once with 401 still answers after its one retry.
TEST_F(CanvasClient, ForbiddenAndMissingAreEmpty) {
    EXPECT_EQ(cv.one("/forbidden"), std::nullopt);
    EXPECT_EQ(cv.one("/nowhere"), std::nullopt);
    EXPECT_EQ(cv.all("/forbidden"), json::array());
    EXPECT_EQ(cv.all("/object_list"), json::array());
    EXPECT_EQ(cv.one("/flaky401"), json::parse(R"({"ok":true})"));
}

// A server is started and destroyed to get a port with nothing listening. The new client needs its
// own sleep hook because SetUp only hooked cv; it tries four times with 2, 4 and 6 s between.
TEST_F(CanvasClient, UnreachableSiteFailsAfterFourTries) {
    int port;
    {
        FakeCanvas gone(fixtures());
        port = gone.port();
    }
    Canvas dead(f.config({}, "http://127.0.0.1:" + std::to_string(port)));
    dead.sleep = [this](std::chrono::milliseconds s) { waits.push_back(static_cast<long>(s.count() / 1000)); };
    EXPECT_THROW(dead.all("/courses"), ConnectionFailure);
    EXPECT_EQ(waits, (std::vector<long>{2, 4, 6}));
}

// The old file is longer than the download, so an exact match shows no tail of it remains. The
// redirect target, on localhost, gets no Authorization header, while the first request still
// carries the token.
TEST_F(CanvasClient, DownloadFollowsRedirectWithoutTheToken) {
    fs::path dest = f.root / "Resources" / "deep" / "hello.bin";
    lf::test::write_file(dest, "old contents that are longer than the new ones......................");
    cv.download(server.base() + "/files/1/download", dest);
    EXPECT_EQ(lf::test::read_file(dest), lf::test::read_file(fixtures() / "hello.bin"));
    auto first = server.requests_to("/files/1/download");
    auto raw = server.requests_to("/files/1/raw");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(first[0].authorization, "Bearer secret-token-123");
    EXPECT_FALSE(raw[0].has_authorization);
    EXPECT_EQ(raw[0].host.substr(0, 9), "localhost");
    EXPECT_EQ(raw[0].target, "/files/1/raw?sig=abc");
}

// server.other() is another host for the same server; a download started there sends no token even
// on the first request.
TEST_F(CanvasClient, TokenNeverGoesToAnotherHost) {
    fs::path dest = f.root / "direct.bin";
    cv.download(server.other() + "/files/1/raw", dest);
    EXPECT_FALSE(server.requests_to("/files/1/raw").at(0).has_authorization);
}

// A failed download must leave the existing file's contents as they were.
TEST_F(CanvasClient, FailedDownloadLeavesTheOldFile) {
    fs::path dest = f.root / "keep.bin";
    lf::test::write_file(dest, "keep me");
    EXPECT_THROW(cv.download(server.base() + "/files/2/download", dest), ConnectionFailure);
    EXPECT_EQ(lf::test::read_file(dest), "keep me");
}

// The next target is found with quoted or unquoted rel and with or without spaces; a rel list
// without next, or an empty header, gives nothing. with_query encodes brackets, spaces as %20 and
// "&" as %26.
TEST(LinkHeader, NextTargetIsFound) {
    EXPECT_EQ(next_link(R"(<https://a/x?page=2>; rel="next", <https://a/x?page=9>; rel="last")"), "https://a/x?page=2");
    EXPECT_EQ(next_link(R"(<https://a/x?page=1>; rel="current",<https://a/x?page=2>;rel=next)"), "https://a/x?page=2");
    EXPECT_EQ(next_link(R"(<https://a/x?page=1>; rel="prev last")"), std::nullopt);
    EXPECT_EQ(next_link(""), std::nullopt);
    EXPECT_EQ(with_query("https://a/x", {{"include[]", "items"}, {"q", "a b&c"}}),
              "https://a/x?include%5B%5D=items&q=a%20b%26c");
}

}  // namespace
}  // namespace lf::canvas

namespace lf::canvas {
namespace {

TEST(CanvasAnswers, LoneSurrogateEscapesBecomeReplacementCharacters) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"lone high", R"({"t":"a\ud83d b"})", R"({"t":"a\uFFFD b"})"},
        {"lone high at the end", R"("x\uD83D")", R"("x\uFFFD")"},
        {"lone low", R"("\udc00x")", R"("\uFFFDx")"},
        {"two highs, then a pair", R"("\ud83d\ud83d\ude00")", R"("\uFFFD\ud83d\ude00")"},
        {"high before another escape", R"("\ud83d\n")", R"("\uFFFD\n")"},
        {"valid pair untouched", R"("\ud83e\uddec")", R"("\ud83e\uddec")"},
        {"escaped backslash is no escape", R"("\\ud83d")", R"("\\ud83d")"},
        {"other escapes untouched", R"("\u00e9\"\t")", R"("\u00e9\"\t")"},
        {"cut-off escape left for the parser", R"("\ud8)", R"("\ud8)"},
    };
    for (const auto& c : cases) EXPECT_EQ(repair_lone_surrogates(c.in), c.out) << c.name;
}

// Answers made at run time: a page with a lone surrogate, and answers nested 100,000 deep.
TEST(CanvasAnswers, LoneSurrogateIsReadAndDeepNestingIsABrokenAnswer) {
    // The routes are written at run time into a temporary site. 100,000 levels of nesting are
    // expected to be refused as ConnectionFailure, both as a whole answer to one and inside an
    // item read by all.
    lf::test::TempDir site;
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    json routes = {
        {"routes",
         {{{"path", "/api/v1/lone"}, {"responses", {{{"body", R"({"body": "<p>a\ud83d b</p>"})"}}}}},
          {{"path", "/api/v1/deep"}, {"responses", {{{"body", deep}}}}},
          {{"path", "/api/v1/deep_field"}, {"responses", {{{"body", R"([{"id": 1, "body": )" + deep + "}]"}}}}}}}};
    lf::test::write_file(site / "routes.json", routes.dump());
    FakeCanvas server(site.path());
    SyncFolders f;
    Canvas cv(f.config({}, server.base()));
    // Waits are ignored so the test never pauses.
    cv.sleep = [](std::chrono::milliseconds) {};
    auto page = cv.one("/lone");
    ASSERT_TRUE(page.has_value());
    // The repaired escape reaches the string as U+FFFD in UTF-8, the bytes EF BF BD.
    EXPECT_EQ((*page)["body"], "<p>a\xEF\xBF\xBD b</p>");
    EXPECT_THROW(cv.one("/deep"), ConnectionFailure);
    EXPECT_THROW(cv.all("/deep_field"), ConnectionFailure);
}

}  // namespace
}  // namespace lf::canvas
