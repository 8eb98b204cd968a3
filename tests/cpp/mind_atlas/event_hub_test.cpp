// The event hub: bounded queues, a page that falls behind is cut off, never silently skipped.
#include <gtest/gtest.h>

#include <thread>

#include "event_hub.hpp"

using namespace lf;
using namespace lf::atlas;

TEST(Hub, AFullQueueEndsThatStreamInsteadOfSkippingEvents) {
    Hub hub;
    int cuts = 0;
    auto slow = hub.add([&] { ++cuts; });
    auto keeping_up = hub.add();
    std::string msg;
    std::vector<int> seen;
    for (int k = 0; k < 1200; ++k) {
        hub.send(json{{"n", k}});
        ASSERT_EQ(Hub::next(*keeping_up, std::chrono::milliseconds(1), msg), Hub::Wait::message);
        seen.push_back(json::parse(msg)["n"].get<int>());
    }
    EXPECT_EQ(seen.size(), 1200u);
    EXPECT_EQ(seen.back(), 1199);
    EXPECT_EQ(cuts, 1);  // once, at the 1,001st event
    // What was queued is not handed out after the cut: the page reloads the whole graph anyway.
    EXPECT_EQ(Hub::next(*slow, std::chrono::milliseconds(1), msg), Hub::Wait::overflowed);
    EXPECT_EQ(hub.client_count(), 1u);
}

TEST(Hub, QueuedBytesAreBoundedToo) {
    Hub hub;
    int cuts = 0;
    auto slow = hub.add([&] { ++cuts; });
    std::string big(1 << 20, 'x');
    for (int k = 0; k < 3; ++k) hub.send_text(big);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(slow->bytes, 3u << 20);
    hub.send_text(big);  // a fourth MiB and more passes the bound
    hub.send_text("y");
    EXPECT_EQ(cuts, 1);
    std::string msg;
    EXPECT_EQ(Hub::next(*slow, std::chrono::milliseconds(1), msg), Hub::Wait::overflowed);
}

TEST(Hub, ReadingKeepsAQueueBelowItsBound) {
    Hub hub;
    int cuts = 0;
    auto c = hub.add([&] { ++cuts; });
    std::string msg;
    for (int round = 0; round < 5; ++round) {
        for (int k = 0; k < 1000; ++k) hub.send(json{{"n", k}});
        for (int k = 0; k < 1000; ++k) ASSERT_EQ(Hub::next(*c, std::chrono::milliseconds(1), msg), Hub::Wait::message);
    }
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(c->bytes, 0u);
}

TEST(Hub, ClosingTheHubWakesWaitingStreams) {
    Hub idle;
    auto c = idle.add();
    std::string msg;
    EXPECT_EQ(Hub::next(*c, std::chrono::milliseconds(5), msg), Hub::Wait::timeout);
    std::thread closer([&] { idle.close_all(); });
    EXPECT_EQ(Hub::next(*c, std::chrono::seconds(10), msg), Hub::Wait::closed);
    closer.join();
    // A stream that opens after the close ends at once.
    auto late = idle.add();
    EXPECT_EQ(Hub::next(*late, std::chrono::seconds(10), msg), Hub::Wait::closed);
}

TEST(Hub, NonAsciiTextIsSentAsIs) {
    Hub hub;
    auto c = hub.add();
    hub.send(json{{"name", "Café ü"}});
    std::string msg;
    ASSERT_EQ(Hub::next(*c, std::chrono::milliseconds(1), msg), Hub::Wait::message);
    EXPECT_EQ(msg, "{\"name\":\"Café ü\"}");
}
