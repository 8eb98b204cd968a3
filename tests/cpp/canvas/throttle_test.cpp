// The Canvas client under Canvas's rate limit and at a distance: a throttle is not a hidden
// section, pauses grow and stay within the run's budget, requests are paced as the bucket runs
// low, and independent calls go out over at most four connections at once.
#include <gtest/gtest.h>

#include <mutex>

#include "canvas_client.hpp"
#include "canvas_test_support.hpp"
#include "fake_canvas.hpp"
#include "sync_error.hpp"

namespace lf::canvas {
namespace {

namespace fs = std::filesystem;
using lf::test::FakeCanvas;
using lf::test::RateLimit;

const char* const kThrottleBody = "403 Forbidden (Rate Limit Exceeded)\n";

json throttled(int times) {
    json out = json::array();
    for (int i = 0; i < times; ++i) out.push_back({{"status", 403}, {"body", kThrottleBody}});
    return out;
}

// A small site: /api/v1/item/<n> answers {"n": n}; other routes are added per test.
class Throttle : public ::testing::Test {
protected:
    SyncFolders f;
    lf::test::TempDir site;
    std::unique_ptr<FakeCanvas> server;
    std::unique_ptr<Canvas> cv;
    std::mutex mu;
    std::vector<long> waits;  // milliseconds

    void start(json routes) {
        for (int n = 0; n < 12; ++n)
            routes.push_back(
                {{"path", "/api/v1/item/" + std::to_string(n)}, {"responses", json::array({{{"body", {{"n", n}}}}})}});
        lf::test::write_file(site.path() / "routes.json", json{{"routes", routes}}.dump());
        server = std::make_unique<FakeCanvas>(site.path());
        cv = std::make_unique<Canvas>(f.config({}, server->base()));
        cv->sleep = [this](std::chrono::milliseconds ms) {
            std::lock_guard<std::mutex> lock(mu);
            waits.push_back(static_cast<long>(ms.count()));
        };
    }
};

TEST_F(Throttle, ARateLimitRefusalIsRetriedWithGrowingPausesAndAHiddenSectionIsNot) {
    json then_ok = throttled(2);
    then_ok.push_back({{"body", {{"ok", true}}}});
    json list_then_throttled = json::array(
        {{{"headers", {{"Link", "<{base}/api/v1/list?page=2>; rel=\"next\""}}}, {"body", json::array({1, 2})}}});
    start(json::array({
        {{"path", "/api/v1/hidden"},
         {"responses", json::array({{{"status", 403}, {"body", "{\"status\":\"unauthorized\"}"}}})}},
        {{"path", "/api/v1/busy"}, {"responses", then_ok}},
        {{"path", "/api/v1/never"}, {"responses", throttled(1)}},
        {{"path", "/api/v1/list"}, {"query", {{"page", "2"}}}, {"responses", throttled(1)}},
        {{"path", "/api/v1/list"}, {"responses", list_then_throttled}},
    }));

    // A section hidden from students stays "absent", at once.
    EXPECT_EQ(cv->one("/hidden"), std::nullopt);
    EXPECT_TRUE(waits.empty());

    EXPECT_EQ(cv->one("/busy"), json::parse(R"({"ok":true})"));
    EXPECT_EQ(waits, (std::vector<long>{1000, 2000}));

    // Still refused after six growing pauses: a failure of its own kind, never "absent".
    waits.clear();
    EXPECT_THROW(cv->one("/never"), Throttled);
    EXPECT_EQ(waits, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 32000}));
    EXPECT_EQ(server->requests_to("/api/v1/never").size(), 7u);

    // A list whose later page is throttled is not handed on half-gathered.
    waits.clear();
    EXPECT_THROW(cv->all("/list"), Throttled);
}

TEST_F(Throttle, AllThrottleWaitsOfARunStayWithinItsBudget) {
    start(json::array({{{"path", "/api/v1/never"}, {"responses", throttled(1)}}}));
    cv->throttle_budget = std::chrono::milliseconds(5000);
    EXPECT_THROW(cv->one("/never"), Throttled);
    EXPECT_EQ(waits, (std::vector<long>{1000, 2000, 2000}));
    // The budget is the run's: a later throttled call gives up without waiting.
    waits.clear();
    EXPECT_THROW(cv->one("/never"), Throttled);
    EXPECT_TRUE(waits.empty());
}

TEST_F(Throttle, RequestsArePacedOnceTheBucketRunsLow) {
    start(json::array());
    server->set_rate_limit(RateLimit{100, 10, 0});  // ten requests, never refilled
    std::vector<std::size_t> waits_before;
    for (int n = 0; n < 10; ++n) {
        waits_before.push_back(waits.size());
        EXPECT_EQ(cv->one("/item/" + std::to_string(n)), json({{"n", n}}));
    }
    // Reported levels 90, 80 ... 0; the highest seen is 90, so below 27 (after the eighth
    // answer) each request waits, longer as the bucket empties.
    for (int n = 0; n < 9; ++n) EXPECT_EQ(waits_before[n], 0u) << "request " << n;
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_GT(waits[0], 0);
    EXPECT_GT(waits[1], waits[0]);
    EXPECT_EQ(server->throttled(), 0);
}

TEST_F(Throttle, IndependentCallsGoOutAtMostFourAtOnceAndAreKept) {
    start(json::array());
    server->set_latency(std::chrono::milliseconds(300));
    std::vector<CanvasCall> calls;
    for (int n = 0; n < 10; ++n) calls.push_back({false, "/item/" + std::to_string(n), {}});
    cv->prefetch(calls);
    EXPECT_EQ(server->requests().size(), 10u);
    EXPECT_LE(server->most_at_once(), Canvas::connections);
    EXPECT_GE(server->most_at_once(), 2);
    // Answered from memory, as often as asked, until dropped.
    for (int round = 0; round < 2; ++round)
        for (int n = 0; n < 10; ++n) EXPECT_EQ(cv->one("/item/" + std::to_string(n)), json({{"n", n}}));
    EXPECT_EQ(server->requests().size(), 10u);
    cv->drop_prefetched();
    server->set_latency(std::chrono::milliseconds(0));
    EXPECT_EQ(cv->one("/item/3"), json({{"n", 3}}));
    EXPECT_EQ(server->requests().size(), 11u);
}

TEST_F(Throttle, AFailedCallInABatchKeepsNothingAndTheThrottleIsNamed) {
    json then_bad = json::array({{{"status", 400}, {"body", "{}"}}});
    start(json::array({
        {{"path", "/api/v1/bad"}, {"responses", then_bad}},
        {{"path", "/api/v1/never"}, {"responses", throttled(1)}},
    }));
    cv->throttle_retries = 1;
    std::vector<CanvasCall> calls = {{false, "/item/1", {}}, {false, "/bad", {}}, {false, "/never", {}}};
    // The throttle is what the course is reported for, whichever failed first.
    EXPECT_THROW(cv->prefetch(calls), Throttled);
    const std::size_t sent = server->requests().size();
    EXPECT_EQ(cv->one("/item/1"), json({{"n", 1}}));
    EXPECT_EQ(server->requests().size(), sent + 1);
    EXPECT_THROW(cv->prefetch({{false, "/bad", {}}}), ConnectionFailure);
}

}  // namespace
}  // namespace lf::canvas
