// The real `LumenfoldEngine canvas` program and its phone alerts: a refused token ends the run
// with its problem line and one "Canvas sync problem" alert at the stand-in push server; the
// AI service's address reaches the program through LUMENFOLD_API.
#include "course_run_support.hpp"
#include "fake_ai.hpp"

namespace lf::test {
namespace {

// AlertRun adds two fake HTTP services to CanvasRun. push receives whatever the engine posts as an
// alert. ai is built with the single reply from FakeService::summary, whose overview text the
// summary test later finds in the written note. Each service records the posts it gets across
// every run in the test.
class AlertRun : public CanvasRun {
protected:
    FakeService push;
    FakeService ai{{FakeService::summary("**Overview:** Pages about cells.")}};

    // A site of the given routes, written here, and a configuration pointing at it.
    void serve(const json& routes, json settings) {
        fs::create_directories(site);
        write_file(site / "routes.json", json{{"routes", routes}}.dump());
        canvas = std::make_unique<FakeCanvas>(site);
        fs::create_directories(vault);
        fs::create_directories(data);
        json cfg = {{"canvas_url", canvas->base()},
                    {"token", "e2e-SECRET-token"},
                    {"vault", vault.string()},
                    {"ntfy_topic", "lf-run"},
                    {"ntfy_url", push.base()}};
        // Keys in settings add to or replace the defaults. For example {"summarize": true} is
        // added, and a given "ntfy_topic" would replace "lf-run".
        for (auto& [k, v] : settings.items()) cfg[k] = v;
        write_file(data / "canvas_config.json", cfg.dump(2));
    }
    // The engine with the test's private home, New York time, and these variables added.
    Outcome sync_with(const Environment& extra = {}) {
        RunOptions run;
        run.env = Environment{{"HOME", home.string()},
                              {"XDG_CONFIG_HOME", (home / ".config").string()},
                              {"LUMENFOLD_HOME", lumenfold.string()},
                              {"TZ", "America/New_York"},
                              {"PATH", "/usr/bin:/bin"}};
        for (const auto& [k, v] : extra) (*run.env)[k] = v;
        run.timeout = std::chrono::seconds(120);
        // The engine is run as a separate process with a two-minute limit.
        auto r = run_process({engine().string(), "canvas"}, run);
        // If the process could not be run, the test is marked failed and a default Outcome comes
        // back. The later checks then fail instead of reading a missing result.
        if (!r) ADD_FAILURE() << r.error();
        // stdout and stderr are joined into one text, so a line is found whichever stream the
        // engine wrote it to.
        return r ? Outcome{r->exit_code, r->out + r->err} : Outcome{};
    }
    // One route that always gives the same answer. For example answer("/api/v1/courses", 401, b)
    // gives {"path": "/api/v1/courses", "responses": [{"status": 401, "body": b}]}.
    static json answer(const std::string& path, int status, json body) {
        return {{"path", path}, {"responses", json::array({{{"status", status}, {"body", std::move(body)}}})}};
    }
};

// The course list, the first request of a sync, is refused with 401. The run must exit with status
// 1, print the problem after "PROBLEM: ", and post one alert whose message is that same sentence,
// at priority 4.
TEST_F(AlertRun, RefusedTokenSendsOneProblemAlert) {
    serve(json::array({answer("/api/v1/courses", 401, {{"errors", json::array({{{"message", "Invalid token"}}})}})}),
          json::object());
    auto r = sync_with();
    const std::string problem =
        "Canvas rejected your token (401). It has probably expired. Make a new one and update canvas_config.json.";
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("PROBLEM: " + problem), std::string::npos) << r.out;
    auto posts = push.posts();
    ASSERT_EQ(posts.size(), 1u) << r.out;
    EXPECT_EQ(posts[0].json(),
              (json{{"topic", "lf-run"}, {"title", "Canvas sync problem"}, {"message", problem}, {"priority", 4}}));
    // The configured token must never appear in the alert body.
    EXPECT_EQ(posts[0].body.find("e2e-SECRET"), std::string::npos);

    // Without a topic there is no alert, only the problem line.
    write_file(data / "canvas_config.json", json{{"canvas_url", canvas->base()},
                                                 {"token", "e2e-SECRET-token"},
                                                 {"vault", vault.string()},
                                                 {"ntfy_url", push.base()}}
                                                .dump(2));
    // Same site, same refusal, but no ntfy_topic. push.posts() still counts the first run's post,
    // so a count of 1 means this run posted nothing.
    r = sync_with();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(push.posts().size(), 1u);
}

// A course with one page and summaries on, the AI service found only through LUMENFOLD_API. File
// downloads are off, so only the page request chain is served.
TEST_F(AlertRun, SummariesGoToTheServiceNamedByTheEnvironment) {
    const std::string text(400, 'x');
    serve(json::array({
              answer("/api/v1/courses", 200, json::array({{{"id", 7}, {"name", "Bio"}}})),
              answer("/api/v1/courses/7/pages", 200, json::array({{{"url", "cells"}, {"title", "Cells"}}})),
              answer("/api/v1/courses/7/pages/cells", 200,
                     {{"url", "cells"},
                      {"title", "Cells"},
                      {"body", "<p>Cells " + text + "</p>"},
                      {"html_url", "{base}/courses/7/pages/cells"},
                      {"updated_at", "2024-03-01T12:00:00Z"}}),
          }),
          {{"summarize", true}, {"download_files", false}});
    // The address is given with a trailing slash, yet the post must arrive at "/api/generate"
    // without a doubled slash.
    auto r = sync_with({{"LUMENFOLD_API", ai.base() + "/"}});
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(ai.posts().size(), 1u) << r.out;
    EXPECT_EQ(ai.posts()[0].path, "/api/generate");
    // The title sent for summarizing is the course name, " - ", then the page title.
    EXPECT_EQ(ai.posts()[0].json()["title"], "Bio - Cells");
    EXPECT_NE(read_file(vault / "School/Bio/Canvas Pages/Bio - Cells.md").find("**Overview:** Pages about cells."),
              std::string::npos);
    EXPECT_NE(r.out.find("  summarized: Bio - Cells\nSummaries written: 1\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace lf::test
