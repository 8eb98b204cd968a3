// The named commands a window's page may call, and the page-side object that names them as
// methods: a name is registered once, and positional arguments arrive under the table's keys.
#include <gtest/gtest.h>

#include "bridge_protocol.hpp"
#include "desktop.hpp"
#include "process.hpp"
#include "test_support.hpp"

namespace lf::desktop {
namespace {

// An application with no windows, for commands that never reach one.
class NoWindows final : public App {
public:
    int run() override { return 0; }
    void quit() override {}
    bool emit(std::string_view, const json&) override { return false; }
    bool post(std::function<void()>) override { return false; }
    Status open_window(WindowSettings) override { return fail("no windows here"); }
    bool close_window(std::string_view) override { return false; }
    bool has_window(std::string_view) const override { return false; }
    bool minimize_window(std::string_view) override { return false; }
    bool zoom_window(std::string_view) override { return false; }
    bool drag_window(std::string_view) override { return false; }
};

CommandHandler answer(json value) {
    return [value](App&, const json&, Reply reply) { reply(value); };
}

TEST(CommandSet, RefusesADuplicateNameAndKeepsTheFirst) {
    CommandSet set;
    ASSERT_TRUE(set.add({"close_window", answer("first")}));
    Status again = set.add({"close_window", answer("second")});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "The bridge command `close_window` is already registered.");
    // Names are exact: another letter case is another command.
    EXPECT_TRUE(set.add({"Close_Window", answer("other")}));

    struct Bad {
        BridgeCommand command;
        const char* message;
    };
    for (const Bad& bad : {Bad{{"", answer(1)}, "A bridge command needs a name."},
                           Bad{{"zoom_window", nullptr}, "The bridge command `zoom_window` has no body."}}) {
        Status s = set.add(bad.command);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error(), bad.message);
    }
    ASSERT_EQ(set.commands().size(), 2u);

    // The kept entry is the first one; an unknown name is answered, not dropped.
    std::vector<Result<json>> answers;
    auto collect = [&](Result<json> r) { answers.push_back(std::move(r)); };
    NoWindows app;
    set.call(app, "close_window", json::object(), collect);
    set.call(app, "zoom_window", json::object(), collect);
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(*answers[0], "first");
    ASSERT_FALSE(answers[1]);
    EXPECT_EQ(answers[1].error(), "unknown command `zoom_window`");
}

TEST(ScriptNames, OnlyPlainIdentifiersNameTheBridgeObject) {
    for (const char* good : {"mindAtlasBridge", "_x", "$b2"}) EXPECT_TRUE(is_script_name(good)) << good;
    for (const char* bad : {"", "2x", "a-b", "a.b", "a b", "x');alert(1);('", "\xc3\xa9"})
        EXPECT_FALSE(is_script_name(bad)) << bad;
}

// The host script with a bridge object, run in node with a stand-in message channel.
TEST(HostScript, BridgeObjectMethodsCallTheTableByNameWithPositionalArguments) {
    HostScriptOptions options;
    options.script_object = "mindAtlasBridge";
    options.methods = {{"close_window", {}},
                       {"open_external", {"url"}},
                       {"pair", {"first", "second"}},
                       {"odd \"name\" </script>", {}}};
    lf::test::TempDir dir;
    const std::string prelude = R"JS(
globalThis.window = globalThis;
const posted = [];
window.webkit = { messageHandlers: { lumenfold: { postMessage: (text) => posted.push(JSON.parse(text)) } } };
)JS";
    const std::string body = R"JS(
(async () => {
  const api = window.mindAtlasBridge;
  const out = { methods: Object.keys(api), frozen: Object.isFrozen(api) };
  const a = api.close_window();
  const b = api.open_external('obsidian://open?vault=V');
  api.pair('one');
  api['odd "name" </script>']();
  window.__lumenfoldNative.settle(1, true, true);
  window.__lumenfoldNative.settle(2, false, 'no');
  out.a = await a;
  out.b = await b.then(() => 'resolved', (e) => e);
  out.posted = posted.filter((m) => m.kind === 'invoke');
  console.log(JSON.stringify(out));
})();
)JS";
    lf::test::write_file(dir / "harness.js", prelude + host_script(options) + body);
    auto run = run_process({LF_NODE, (dir / "harness.js").string()});
    ASSERT_TRUE(run) << run.error();
    ASSERT_EQ(run->exit_code, 0) << run->err;
    auto out = parse_json(run->out);
    ASSERT_TRUE(out) << run->out;

    EXPECT_EQ((*out)["methods"], json::parse(R"(["close_window","open_external","pair","odd \"name\" </script>"])"));
    EXPECT_TRUE((*out)["frozen"].get<bool>());
    EXPECT_EQ((*out)["a"], true);
    EXPECT_EQ((*out)["b"], "no");
    const json& posted = (*out)["posted"];
    ASSERT_EQ(posted.size(), 4u);
    // What the page sent is what native code reads: the table's keys, a missing one left out.
    PageMessage open = parse_page_message(posted[1].dump());
    EXPECT_EQ(open.name, "open_external");
    EXPECT_EQ(open.args, json::parse(R"({"url":"obsidian://open?vault=V"})"));
    EXPECT_EQ(parse_page_message(posted[2].dump()).args, json::parse(R"({"first":"one"})"));
    EXPECT_EQ(parse_page_message(posted[0].dump()).args, json::object());
    EXPECT_EQ(parse_page_message(posted[3].dump()).name, "odd \"name\" </script>");
}

}  // namespace
}  // namespace lf::desktop
