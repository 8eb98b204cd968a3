// The study timer's routes: the last published state, the mini window's buttons, and the
// feature's state kept apart from the core server.
#include <gtest/gtest.h>

#include "server_fixture.hpp"

using namespace lf;
using namespace lf::atlas;
using test::drain;

using StudyTimer = test::LiveServer;

TEST_F(StudyTimer, StateIsKeptAndBroadcast) {
    // The hub client is added before any post so the broadcast from the first POST lands in its
    // queue, and drain then empties that queue for the count below.
    auto events = viewer->hub.add();
    // Before anything is posted the route answers an empty object, not a record with six null
    // keys.
    EXPECT_EQ(json::parse(client().Get("/timerstate")->body), json::object());
    // "extra" is sent but is absent from want below, so unknown keys are dropped, while the known
    // keys that were not sent (note, focus, brk) come back as null.
    auto r = post_json("/timerstate", {{"left", 1500}, {"mode", "focus"}, {"running", true}, {"extra", 1}});
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body), json({{"ok", true}}));
    json want = {{"left", 1500},    {"mode", "focus"},  {"running", true},
                 {"note", nullptr}, {"focus", nullptr}, {"brk", nullptr}};
    auto got = client().Get("/timerstate");
    EXPECT_EQ(got->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(json::parse(got->body), want);
    // Exactly one event for the one POST; the GET requests broadcast nothing.
    auto ev = drain(*events);
    ASSERT_EQ(ev.size(), 1u);
    // The broadcast is the stored record with kind "timer" merged in, so it carries seven keys
    // where the GET answer carries six.
    json sent = {{"kind", "timer"}};
    sent.update(want);
    EXPECT_EQ(ev[0], sent);
    // A later record replaces the whole of the earlier one.
    ASSERT_EQ(post_json("/timerstate", {{"mode", "break"}})->status, 200);
    // left and running were set by the first post but are null again, since this post sent only
    // mode.
    EXPECT_EQ(json::parse(client().Get("/timerstate")->body), json({{"left", nullptr},
                                                                    {"mode", "break"},
                                                                    {"running", nullptr},
                                                                    {"note", nullptr},
                                                                    {"focus", nullptr},
                                                                    {"brk", nullptr}}));
}

TEST_F(StudyTimer, CommandsPassOnlyKnownWords) {
    auto events = viewer->hub.add();
    // Five commands go out, three known words, one unknown word and one that isn't a string; every
    // one is acknowledged the same way.
    for (const json& cmd : {json("toggle"), json("explode"), json("reset"), json(5), json("hello")}) {
        auto r = post_json("/timercmd", {{"cmd", cmd}});
        ASSERT_TRUE(r);
        EXPECT_EQ(json::parse(r->body), json({{"ok", true}}));
    }
    auto ev = drain(*events);
    // Only toggle, reset and hello reach the hub, in the order sent; explode and the number 5 are
    // dropped without the sender being told.
    ASSERT_EQ(ev.size(), 3u);
    // A passed command is broadcast as just kind "timercmd" and the word itself.
    EXPECT_EQ(ev[0], json({{"kind", "timercmd"}, {"cmd", "toggle"}}));
    EXPECT_EQ(ev[1]["cmd"], "reset");
    EXPECT_EQ(ev[2]["cmd"], "hello");
}

TEST_F(StudyTimer, EachViewerKeepsItsOwnState) {
    ServerOptions o;
    o.port = test::free_port();
    o.start_watcher = false;
    // A second viewer over the same Brain on its own port, with the watcher off since only its
    // routes are used.
    Viewer other(*brain, o);
    ASSERT_TRUE(other.start());
    // post_json goes to the fixture's viewer, not to other.
    ASSERT_EQ(post_json("/timerstate", {{"left", 60}})->status, 200);
    httplib::Client c("127.0.0.1", other.port());
    // The other viewer still answers the empty object, so the posted record lives in one viewer
    // only.
    EXPECT_EQ(json::parse(c.Get("/timerstate")->body), json::object());
    other.stop();
}

TEST(StudyTimerStart, RoutesOfAFeatureThatHasNotStartedAnswer503) {
    test::TempHome home;
    test::VaultDir v;
    Brain b(v.root());
    b.full_scan();
    ServerOptions o;
    o.port = test::free_port();
    o.start_watcher = false;
    // With extensions not run, the timer feature never starts, and its route still answers instead
    // of failing to connect.
    o.run_extensions = false;
    Viewer viewer(b, o);
    ASSERT_TRUE(viewer.start());
    httplib::Client c("127.0.0.1", viewer.port());
    auto r = c.Get("/timerstate");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    // The 503 carries a JSON body with a readable error message.
    EXPECT_EQ(json::parse(r->body)["error"], "That part of Mind Atlas hasn't started.");
    viewer.stop();
}

TEST(RouteRegistry, APathClaimedTwiceFailsNamingBothModules) {
    struct Case {
        std::function<void(RouteTable&)> first, second;
        const char* message;
    };
    // Each case claims one route twice from two modules; the second shows that a JSON post and a
    // raw post on the same path are the same POST route, and the third that a prefix route is
    // named with a trailing "*".
    const Case cases[] = {
        {[](RouteTable& r) { r.get("/timerstate", [](Call&) {}); },
         [](RouteTable& r) { r.get("/timerstate", [](Call&) {}); },
         "The route GET /timerstate is registered by both \"timer\" and \"calendar\"."},
        {[](RouteTable& r) { r.post_json("/x", 10, [](Call&) {}); },
         [](RouteTable& r) { r.post_raw("/x", "video/webm", 10, [](Call&) {}); },
         "The route POST /x is registered by both \"timer\" and \"calendar\"."},
        {[](RouteTable& r) { r.get_prefix("/pdfjs/", [](Call&) {}); },
         [](RouteTable& r) { r.get_prefix("/pdfjs/", [](Call&) {}); },
         "The route GET /pdfjs/* is registered by both \"timer\" and \"calendar\"."},
    };
    for (const auto& c : cases) {
        RouteTable t;
        t.install("timer", c.first);
        try {
            // This install must throw; reaching ADD_FAILURE means it didn't.
            t.install("calendar", c.second);
            ADD_FAILURE() << c.message;
        } catch (const std::logic_error& e) {
            // The message names the method, the path and both modules, first the one that already
            // holds the route.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The same path under another method is another route.
    RouteTable t;
    t.install("timer", [](RouteTable& r) { r.get("/timerstate", [](Call&) {}); });
    EXPECT_NO_THROW(t.install("other", [](RouteTable& r) { r.post_json("/timerstate", 10, [](Call&) {}); }));
    // The POST route is found by path even though a GET route has the same path.
    EXPECT_NE(t.find_post("/timerstate"), nullptr);
}
