// The router between page calls and the command table: where each command runs, how answers
// and failures come back, and that progress events precede the answer.
#include "command_router.hpp"
#include "post_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace lf::launcher {
namespace {

using namespace std::chrono_literals;

// One FIFO standing in for the window thread: posted answers and delivered events share it,
// as they do in the real window layer.
class FakeWindow final : public EventSink {
public:
    desktop::TaskPool::Post poster() { return queue_.poster(); }
    bool emit(std::string_view event, const json& payload) override {
        std::string line = std::string(event) + " " + payload.dump();
        return queue_.push([this, line] { log.push_back(line); });
    }
    int drain_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        return queue_.drain_until(done, limit);
    }
    std::vector<std::string> log;  // touched only on the test ("window") thread

private:
    desktop::test::PostQueue queue_;
};

struct Fixture {
    FakeWindow window;
    desktop::TaskPool pool{2, window.poster()};
    CommandTable table;
    std::thread::id quick_thread, slow_thread;

    Fixture() {
        table.add({"quick", RunsOn::window_thread, [this](const json& args, CommandContext&) -> Result<json> {
                       quick_thread = std::this_thread::get_id();
                       return json{{"echo", args}};
                   }});
        table.add({"slow", RunsOn::background, [this](const json& args, CommandContext& ctx) -> Result<json> {
                       slow_thread = std::this_thread::get_id();
                       for (int p : {5, 15, 100})
                           ctx.events.emit("install-progress", json{{"percent", p}, {"label", "step"}});
                       return json{{"vault", args.at("vaultPath")}};
                   }});
        table.add({"refuses", RunsOn::background,
                   [](const json&, CommandContext&) -> Result<json> { return fail("Choose your vault first."); }});
        table.add({"throws_odd", RunsOn::window_thread, [](const json&, CommandContext&) -> Result<json> {
                       throw 42;  // not a standard exception
                   }});
        table.add({"throws_odd_later", RunsOn::background,
                   [](const json&, CommandContext&) -> Result<json> { throw "text"; }});
    }
};

TEST(CommandRouter, QuickCommandsAnswerAtOnceOnTheWindowThread) {
    Fixture f;
    CommandRouter router(f.table, f.window, f.pool);
    std::optional<Result<json>> answer;
    router.handle("quick", json{{"a", 1}}, [&](Result<json> r) { answer.emplace(std::move(r)); });
    ASSERT_TRUE(answer.has_value()) << "a quick command answers before handle returns";
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ(answer->value(), json::parse(R"({"echo":{"a":1}})"));
    EXPECT_EQ(f.quick_thread, std::this_thread::get_id());
}

TEST(CommandRouter, LongCommandsRunOnThePoolAndReportProgressBeforeTheAnswer) {
    Fixture f;
    CommandRouter router(f.table, f.window, f.pool);
    std::optional<Result<json>> answer;
    router.handle("slow", json{{"vaultPath", "/v"}}, [&](Result<json> r) {
        f.window.log.push_back("answer");
        answer.emplace(std::move(r));
    });
    EXPECT_FALSE(answer.has_value()) << "the window thread is not held up by a long command";
    f.window.drain_until([&] { return answer.has_value(); });
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ(answer->value(), json::parse(R"({"vault":"/v"})"));
    EXPECT_NE(f.slow_thread, std::this_thread::get_id());
    EXPECT_EQ(f.window.log, (std::vector<std::string>{R"(install-progress {"percent":5,"label":"step"})",
                                                      R"(install-progress {"percent":15,"label":"step"})",
                                                      R"(install-progress {"percent":100,"label":"step"})", "answer"}));
}

TEST(CommandRouter, FailuresReachThePageAsOneMessage) {
    struct Case {
        const char* command;
        std::string message;
    } cases[] = {
        {"refuses", "Choose your vault first."},  {"throws_odd", kUnexpectedFailure},
        {"throws_odd_later", kUnexpectedFailure}, {"Quick", "unknown command `Quick`"},  // names are case-sensitive
        {"nope", "unknown command `nope`"},
    };
    Fixture f;
    CommandRouter router(f.table, f.window, f.pool);
    for (const Case& c : cases) {
        std::optional<Result<json>> answer;
        router.handle(c.command, json::object(), [&](Result<json> r) { answer.emplace(std::move(r)); });
        f.window.drain_until([&] { return answer.has_value(); });
        ASSERT_TRUE(answer.has_value()) << c.command;
        ASSERT_FALSE(answer->ok()) << c.command;
        EXPECT_EQ(answer->error(), c.message) << c.command;
    }
}

}  // namespace
}  // namespace lf::launcher
