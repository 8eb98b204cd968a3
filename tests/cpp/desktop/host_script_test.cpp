// The host script that native code injects into the page, run for real in node with a stand-in
// for the web view's message channel: calls go out as messages native code can read, answers
// and events come back through the scripts native code builds.
#include <gtest/gtest.h>

#include "bridge_protocol.hpp"
#include "process.hpp"
#include "test_support.hpp"

namespace lf::desktop {
namespace {

json run_in_node(const std::string& body) {
    lf::test::TempDir dir;
    const std::string prelude = R"JS(
globalThis.window = globalThis;
const posted = [];
window.webkit = { messageHandlers: { lumenfold: { postMessage: (text) => posted.push(JSON.parse(text)) } } };
)JS";
    lf::test::write_file(dir / "harness.js", prelude + host_script(true) + body);
    auto run = run_process({LF_NODE, (dir / "harness.js").string()});
    if (!run) throw std::runtime_error(run.error());
    if (run->exit_code != 0) throw std::runtime_error("node failed: " + run->err);
    auto parsed = parse_json(run->out);
    if (!parsed) throw std::runtime_error("node printed no JSON: " + run->out);
    return *parsed;
}

TEST(HostScript, CarriesCallsAnswersAndEventsBothWays) {
    const json tricky = json::parse(R"({"text":"quote\" back\\ </script> \u2028 line\nsep é 🧠"})");
    const std::string body =
        "(async () => {\n"
        "  const host = window.__lumenfoldHost;\n"
        "  const got = [];\n"
        "  const off = host.listen('install-progress', (p) => got.push(p));\n"
        "  host.listen('install-progress', () => { throw new Error('a broken listener'); });\n"
        "  const p1 = host.invoke('get_state', {});\n"
        "  const p2 = host.invoke('install_plugin', { vaultPath: '/v' });\n"
        "  const p3 = host.dialog({ type: 'open', directory: true, multiple: false, title: 'Pick' });\n"
        "  const p4 = host.invoke('list_vaults');\n"
        "  const out = { posted: posted.slice() };\n" +
        settle_script(1, true, tricky) + "\n" + settle_script(2, false, json("Couldn't write /v: Permission denied")) +
        "\n" + settle_script(3, true, nullptr) + "\n" + settle_script(4, true, json(std::string("bad \xff byte"))) +
        "\n" + event_script("install-progress", json::parse(R"({"percent":5,"label":"Checking the vault folder"})")) +
        "\n" + "  off();\n" +
        event_script("install-progress", json::parse(R"({"percent":15,"label":"Creating the plugin folder"})")) + "\n" +
        settle_script(1, true, json("too late")) + "\n" +
        "  out.r1 = await p1;\n"
        "  out.r2 = await p2.then(() => 'resolved', (e) => ({ rejected: e, type: typeof e }));\n"
        "  out.r3 = await p3;\n"
        "  out.r4 = await p4;\n"
        "  out.got = got;\n"
        "  out.traces = posted.filter((m) => m.kind === 'trace').map((m) => m.text);\n"
        "  out.frozen = Object.isFrozen(host);\n"
        "  console.log(JSON.stringify(out));\n"
        "})();\n";
    json out = run_in_node(body);

    // What the page sent is what native code reads.
    ASSERT_EQ(out["posted"].size(), 4u);
    PageMessage first = parse_page_message(out["posted"][0].dump());
    EXPECT_EQ(first.kind, PageMessage::Kind::invoke);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.name, "get_state");
    PageMessage install = parse_page_message(out["posted"][1].dump());
    EXPECT_EQ(install.kind, PageMessage::Kind::invoke);
    EXPECT_EQ(install.args, json::parse(R"({"vaultPath":"/v"})"));
    PageMessage picker = parse_page_message(out["posted"][2].dump());
    EXPECT_EQ(picker.kind, PageMessage::Kind::open_folder);
    EXPECT_EQ(picker.title, "Pick");
    PageMessage no_args = parse_page_message(out["posted"][3].dump());
    EXPECT_EQ(no_args.kind, PageMessage::Kind::invoke) << "a call without arguments sends an empty object";

    // Answers arrive unchanged, errors as the bare message string, a second settle is ignored.
    EXPECT_EQ(out["r1"], tricky);
    EXPECT_EQ(out["r2"]["rejected"], "Couldn't write /v: Permission denied");
    EXPECT_EQ(out["r2"]["type"], "string");
    EXPECT_TRUE(out["r3"].is_null());
    EXPECT_EQ(out["r4"], "bad \xEF\xBF\xBD byte");

    // The event reached the listener; after unlistening it no longer does, and a throwing
    // listener does not keep the others from their events.
    EXPECT_EQ(out["got"], json::parse(R"([{"percent":5,"label":"Checking the vault folder"}])"));
    EXPECT_EQ(out["traces"], json::parse(R"(["settled 1 ok","settled 2 error","settled 3 ok","settled 4 ok",
        "delivered install-progress 1","delivered install-progress 0"])"));
    EXPECT_TRUE(out["frozen"].get<bool>());
}

}  // namespace
}  // namespace lf::desktop
