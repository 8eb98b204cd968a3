// The service's HTTP side in this process: hostile requests, the generate operation with the
// offline writer and with Claude (a local stand-in for the Messages API), and the release.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hash.hpp"
#include "http_client.hpp"
#include "service_server.hpp"
#include "service_support.hpp"

namespace lf::service {
namespace {

using test::FakeMessagesApi;
using test::TempDir;
namespace fs = std::filesystem;

struct Reply {
    long status = 0;
    json body;
    std::string raw;
};

class Service : public ::testing::Test {
protected:
    std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5};
    std::unique_ptr<ServiceServer> server;
    std::vector<std::string> log;
    std::mutex log_mu;

    void start(ServiceOptions o = {}) {
        o.port = 0;
        server = std::make_unique<ServiceServer>(std::move(o), [this] { return now; });
        server->log = [this](const std::string& l) {
            std::lock_guard lock(log_mu);
            log.push_back(l);
        };
        auto st = server->start();
        ASSERT_TRUE(st.ok()) << st.error();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
    Reply send(const std::string& method, const std::string& path, std::optional<std::string> body = std::nullopt,
               std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}}) {
        HttpClient c;
        HttpRequest r;
        r.method = method;
        r.url = base() + path;
        r.body = std::move(body);
        r.headers = std::move(headers);
        r.timeout = std::chrono::seconds(60);
        auto got = c.send(r);
        if (!std::holds_alternative<HttpResponse>(got)) {
            ADD_FAILURE() << "no answer: " << std::get<HttpError>(got).text;
            return {};
        }
        auto& resp = std::get<HttpResponse>(got);
        auto parsed = parse_json(resp.body);
        return {resp.status, parsed ? *parsed : json(), resp.body};
    }
    Reply generate(const json& body) { return send("POST", "/api/generate", body.dump()); }
    std::string all_log() {
        std::lock_guard lock(log_mu);
        std::string s;
        for (auto& l : log) s += l + "\n";
        return s;
    }
};

const std::string kNote =
    "Osmosis: the diffusion of water across a membrane\nDiffusion: movement from high to low concentration\n"
    "Active transport: movement against a gradient using ATP\n\nCells keep their inside stable by moving "
    "materials across the membrane. Proteins in the membrane act as channels and pumps for ions.";

TEST_F(Service, HostileRequestsAreRefusedBeforeAnyWork) {
    ServiceOptions o;
    o.max_body = 64 * 1024;
    start(o);
    struct Case {
        std::string method, path;
        std::optional<std::string> body;
        std::vector<std::pair<std::string, std::string>> headers;
        long status;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"POST",
         "/api/generate",
         std::string(70 * 1024, ' '),
         {{"Content-Type", "application/json"}},
         413,
         "too_large"},
        {"POST", "/api/generate", "{}", {{"Content-Type", "text/plain"}}, 415, "unsupported_media_type"},
        {"POST",
         "/api/generate",
         std::string(100, '[') + std::string(100, ']'),
         {{"Content-Type", "application/json"}},
         400,
         "bad_request"},
        {"POST",
         "/api/generate",
         "{\"mode\":\"summary\",\"title\":\"t\",\"content\":\"\xff\xfe\"}",
         {{"Content-Type", "application/json"}},
         400,
         "bad_request"},
        {"POST",
         "/api/generate",
         R"({"mode":"summary","title":"t","content":42})",
         {{"Content-Type", "application/json"}},
         400,
         "bad_request"},
        {"POST",
         "/api/generate",
         R"({"mode":"essay","title":"t","content":"x"})",
         {{"Content-Type", "application/json"}},
         400,
         "unknown_mode"},
        {"POST",
         "/api/generate",
         std::nullopt,
         {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}},
         411,
         "length_required"},
        {"POST",
         "/api/generate",
         "{}",
         {{"Content-Type", "application/json"}, {"Host", "evil.example:80"}},
         403,
         "forbidden"},
        {"POST",
         "/api/generate",
         "{}",
         {{"Content-Type", "application/json"}, {"Sec-Fetch-Site", "cross-site"}},
         403,
         "forbidden"},
        {"GET", "/api/generate", std::nullopt, {}, 404, "not_found"},
        {"GET", "/etc/passwd", std::nullopt, {}, 404, "not_found"},
        {"GET", "/api/plugin-release", std::nullopt, {}, 404, "no_release"},
    };
    for (const auto& c : cases) {
        Reply r = send(c.method, c.path, c.body, c.headers);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.raw.substr(0, 200);
        EXPECT_EQ(r.body.value("error", ""), c.code) << r.raw.substr(0, 200);
    }
    // The service still answers after all of that.
    Reply fine = generate({{"mode", "flashcards"}, {"title", "Cells"}, {"content", kNote}});
    EXPECT_EQ(fine.status, 200) << fine.raw;
}

TEST_F(Service, WithoutAKeyEveryModeAnswersOfflineInItsShape) {
    start();
    EXPECT_EQ(send("GET", "/api/status").body, (json{{"ok", true}, {"writer", "offline"}, {"releases", false}}));
    const std::string linked =
        "## [[Cells]]\n" + kNote + "\n\n## [[Pumps]]\nPumps use ATP to move ions across the membrane.";
    struct Case {
        const char* mode;
        std::string content;
        const char* member;
    };
    const Case cases[] = {
        {"summary", kNote, "text"},
        {"canvas_summary", kNote, "text"},
        {"flashcards", kNote, "cards"},
        {"anki", kNote, "cards"},
        {"quiz", kNote, "questions"},
        {"match", kNote, "pairs"},
        {"synthesis", linked, "text"},
        {"experimental", linked, "text"},
        {"chat", "## [[Cells]]\n" + kNote + "\n\n<conversation>\nStudent: what do pumps move?\n</conversation>",
         "text"}};
    for (const auto& c : cases) {
        Reply r = generate({{"mode", c.mode}, {"title", "Cells"}, {"content", c.content}});
        ASSERT_EQ(r.status, 200) << c.mode << " " << r.raw;
        EXPECT_EQ(r.body["model"], "offline");
        ASSERT_TRUE(r.body["result"].contains(c.member)) << c.mode << " " << r.raw;
        EXPECT_EQ(normalize_result(c.mode, r.body["result"]), r.body["result"]) << c.mode;
        EXPECT_FALSE(r.body.contains("usage")) << "no allowance is counted offline";
    }
    Reply nothing = generate({{"mode", "match"}, {"title", "Cells"}, {"content", "Just one line of text here."}});
    EXPECT_EQ(nothing.status, 422);
    EXPECT_EQ(nothing.body["error"], "nothing_found");
    EXPECT_FALSE(nothing.body["message"].get<std::string>().empty());
}

class ClaudeService : public Service {
protected:
    FakeMessagesApi api;
    const std::string key = "sk-ant-secret-key-42";
    void start_with(int haiku, int sonnet) {
        ServiceOptions o;
        o.generator.claude.key = key;
        o.generator.claude.base = api.base();
        o.generator.haiku_per_day = haiku;
        o.generator.sonnet_per_day = sonnet;
        start(std::move(o));
    }
    json ask(const char* mode, const char* id = "install1") {
        return {{"mode", mode}, {"title", "Cells"}, {"content", kNote}, {"install_id", id}};
    }
};

TEST_F(ClaudeService, ModesReachTheMessagesApiWithTheKeyInAHeaderAndAnswerInShape) {
    start_with(10, 10);
    api.answer({FakeMessagesApi::text(R"("cards": [{"front": "Osmosis", "back": "Water diffusion"}]})")});
    Reply cards = generate(ask("flashcards"));
    ASSERT_EQ(cards.status, 200) << cards.raw;
    EXPECT_EQ(cards.body["result"], json::parse(R"({"cards": [{"front": "Osmosis", "back": "Water diffusion"}]})"));
    EXPECT_EQ(cards.body["model"], "haiku");
    EXPECT_EQ(cards.body["usage"],
              json::parse(R"({"haikuUsed": 1, "haikuLimit": 10, "sonnetUsed": 0, "sonnetLimit": 10})"));

    api.answer({FakeMessagesApi::text("The notes connect through the membrane.")});
    Reply syn = generate(ask("synthesis"));
    ASSERT_EQ(syn.status, 200) << syn.raw;
    EXPECT_EQ(syn.body["result"]["text"], "The notes connect through the membrane.");
    EXPECT_EQ(syn.body["model"], "sonnet");

    auto seen = api.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/v1/messages");
    EXPECT_EQ(seen[0].api_key, key);
    EXPECT_EQ(seen[0].version, "2023-06-01");
    EXPECT_EQ(seen[0].parsed()["model"], ClaudeSettings{}.haiku_model);
    EXPECT_EQ(seen[1].parsed()["model"], ClaudeSettings{}.sonnet_model);
    EXPECT_EQ(send("GET", "/api/status").body["writer"], "claude");
}

TEST_F(ClaudeService, DailyAllowancesGiveHaikuAndSonnetLimitsUntilTheNextDay) {
    start_with(2, 1);
    api.answer({FakeMessagesApi::text("**Overview:** ok")});
    EXPECT_EQ(generate(ask("summary")).status, 200);
    EXPECT_EQ(generate(ask("chat")).status, 200);
    Reply over = generate(ask("summary"));
    EXPECT_EQ(over.status, 429);
    EXPECT_EQ(over.body["error"], "haiku_limit");
    EXPECT_EQ(over.body["usage"]["haikuUsed"], 2);
    EXPECT_EQ(generate(ask("summary", "install2")).status, 200) << "another install has its own allowance";
    EXPECT_EQ(generate(ask("experimental")).status, 200) << "the larger model counts apart";
    Reply deep = generate(ask("synthesis"));
    EXPECT_EQ(deep.status, 429);
    EXPECT_EQ(deep.body["error"], "sonnet_limit");
    const std::size_t calls = api.seen().size();
    EXPECT_EQ(calls, 4u) << "a refused request never reaches the model";
    now += std::chrono::hours(24);
    EXPECT_EQ(generate(ask("summary")).status, 200);
    EXPECT_EQ(generate(ask("synthesis")).status, 200);
}

TEST_F(ClaudeService, ModelFailuresBecomeCodesGiveTheAllowanceBackAndNeverShowTheKey) {
    start_with(5, 5);
    struct Case {
        FakeMessagesApi::Answer answer;
        long status;
        const char* code;
    };
    const Case cases[] = {
        {{500, R"({"type":"error","error":{"type":"api_error","message":"boom"}})", {}}, 502, "upstream_error"},
        {{529, R"({"type":"error","error":{"type":"overloaded_error","message":"busy"}})", {}}, 503, "busy"},
        {{429, R"({"type":"error"})", {}}, 503, "busy"},
        {{401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})", {}},
         502,
         "upstream_refused"},
        {FakeMessagesApi::text("no JSON here"), 502, "bad_answer"},
        {{200, "<html>proxy</html>", {}}, 502, "bad_answer"},
        {{307, "", {{"Location", "http://127.0.0.1:9/steal"}}}, 502, "upstream_error"},
    };
    for (const auto& c : cases) {
        api.answer({c.answer});
        Reply r = generate(ask("quiz"));
        EXPECT_EQ(r.status, c.status) << c.code << " " << r.raw;
        EXPECT_EQ(r.body["error"], c.code) << r.raw;
        EXPECT_EQ(r.body["usage"]["haikuUsed"], 0) << "a failed answer costs nothing";
        EXPECT_EQ(r.raw.find(key), std::string::npos);
    }
    EXPECT_EQ(all_log().find(key), std::string::npos) << all_log();
    EXPECT_NE(all_log().find("the API key was refused"), std::string::npos) << all_log();
}

TEST_F(Service, UnreachableModelIsACodeNotAHang) {
    ServiceOptions o;
    o.generator.claude.key = "k";
    o.generator.claude.base = "http://127.0.0.1:9";
    start(std::move(o));
    Reply r = generate({{"mode", "summary"}, {"title", "t"}, {"content", kNote}});
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.body["error"], "upstream_unreachable");
}

class Releases : public Service {
protected:
    TempDir folder;
    void put(const std::string& name, const std::string& bytes) {
        test::write_file(folder / (name + ".new"), bytes);
        fs::rename(folder / (name + ".new"), folder / name);
    }
    void offer(const std::string& version, const std::string& js) {
        put("main.js", js);
        put("styles.css", ".x{}");
        put("manifest.json", R"({"id": "lumenfold", "version": ")" + version + "\"}");
    }
    void start_here() {
        ServiceOptions o;
        o.releases = folder.path();
        start(std::move(o));
    }
};

TEST_F(Releases, TheReleaseNamesContentAddressedFilesUnderTheAddressAsked) {
    start_here();
    EXPECT_EQ(send("GET", "/api/plugin-release").status, 404) << "an empty folder offers nothing";
    offer("2.0.0", "console.log(2)");
    Reply rel = send("GET", "/api/plugin-release");
    ASSERT_EQ(rel.status, 200) << rel.raw;
    EXPECT_EQ(rel.body["version"], "2.0.0");
    const std::string digest = sha256_hex("console.log(2)");
    EXPECT_EQ(rel.body["sha256"]["main.js"], digest);
    const std::string url = rel.body["files"]["main.js"];
    EXPECT_EQ(url, base() + "/api/plugin-files/" + digest + "/main.js");
    Reply file = send("GET", url.substr(base().size()));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.raw, "console.log(2)");

    // A newer release replaces it; a download of the older one that already began still works.
    offer("2.1.0", "console.log(21)");
    EXPECT_EQ(send("GET", "/api/plugin-release").body["version"], "2.1.0");
    EXPECT_EQ(send("GET", url.substr(base().size())).raw, "console.log(2)");
    for (const std::string& bad : std::vector<std::string>{
             "/api/plugin-files/" + digest + "/styles.css", "/api/plugin-files/" + digest + "/../manifest.json",
             "/api/plugin-files/abc/main.js", "/api/plugin-files/" + std::string(64, 'a') + "/main.js"})
        EXPECT_EQ(send("GET", bad).status, 404) << bad;
}

TEST_F(Releases, AFolderThatIsntTheReleaseIsRefusedAndLogged) {
    start_here();
    struct Case {
        std::string manifest, main_js;
        bool fifo = false;
    };
    const Case cases[] = {
        {R"({"id": "other", "version": "1.0.0"})", "x"},
        {R"({"id": "lumenfold"})", "x"},
        {"not json", "x"},
        {R"({"id": "lumenfold", "version": "1.0.0"})", ""},
        {R"({"id": "lumenfold", "version": "1.0.0"})", std::string(5'242'881, 'x')},
        {R"({"id": "lumenfold", "version": "1.0.0"})", "x", true},
    };
    for (const auto& c : cases) {
        fs::remove(folder / "main.js");
        if (c.fifo) ASSERT_EQ(::mkfifo((folder / "main.js").c_str(), 0600), 0);
        else put("main.js", c.main_js);
        put("styles.css", ".x{}");
        put("manifest.json", c.manifest);
        Reply r = send("GET", "/api/plugin-release");
        EXPECT_EQ(r.status, 503) << c.manifest << " " << r.raw;
        EXPECT_EQ(r.body["error"], "release_unusable");
    }
    EXPECT_NE(all_log().find("the release folder can't be offered"), std::string::npos);
}

TEST(ServiceOptionsTest, CommandLineTable) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // "" when accepted
    };
    const Case cases[] = {
        {{}, ""},
        {{"--bind", "0.0.0.0", "--port", "9000"}, ""},
        {{"--bind", "localhost"}, "--bind takes an IPv4 address such as 127.0.0.1."},
        {{"--port", "70000"}, "--port takes a number from 0 to 65535."},
        {{"--port"}, "--port needs a value."},
        {{"--public-base", "ftp://x"}, "--public-base takes an http or https address."},
        {{"--anthropic-base", "http://api.example.com"},
         "The Anthropic address must be an https address (plain http only to 127.0.0.1)."},
        {{"--anthropic-base", "http://127.0.0.1:5000"}, ""},
        {{"--verbose"}, "Unknown option --verbose. Run lumenfold-service --help."},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"lumenfold-service"};
        for (auto& a : c.args) argv.push_back(a.c_str());
        auto r = read_options(static_cast<int>(argv.size()), argv.data(), [](const char*) { return std::nullopt; });
        if (c.error.empty()) EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        else {
            ASSERT_FALSE(r.ok()) << c.error;
            EXPECT_EQ(r.error(), c.error);
        }
    }
    const char* argv[] = {"lumenfold-service"};
    auto env_key = read_options(1, argv, [](const char* n) -> std::optional<std::string> {
        return std::string(n) == "ANTHROPIC_API_KEY" ? std::optional<std::string>(" sk-env ") : std::nullopt;
    });
    ASSERT_TRUE(env_key.ok());
    EXPECT_EQ(env_key->generator.claude.key, "sk-env");
    EXPECT_EQ(env_key->bind, "127.0.0.1") << "loopback unless told otherwise";
}

TEST(ServiceOptionsTest, ConfigurationFileTable) {
    TempDir dir;
    const fs::path file = dir / "service.json";
    struct Case {
        std::string text;
        fs::perms mode;
        std::string error_part;  // "" when accepted
    };
    const auto owner = fs::perms::owner_read | fs::perms::owner_write;
    const Case cases[] = {
        {R"({"api_key": "sk-1", "haiku_per_day": 5, "sonnet_per_day": 0})", owner, ""},
        {R"({"api_key": "sk-1"})", owner | fs::perms::group_read, "can be read or changed by other users"},
        {R"({"api_key": "sk-1"})", owner | fs::perms::others_read, "can be read or changed by other users"},
        {R"({"api_key": "sk-1", "haiku_per_day": -1})", owner, "must be a whole number"},
        {R"({"api_key": "sk-1", "colour": "red"})", owner, "doesn't know"},
        {R"({"api_key": 12})", owner, "must be text"},
        {R"({"api_key": "sk-1", "anthropic_base": "http://evil.example"})", owner, "must be an https address"},
        {"{\"api_key\": \"sk-1-in-broken-json", owner, "isn't a JSON object"},
    };
    for (const auto& c : cases) {
        test::write_file(file, c.text);
        fs::permissions(file, c.mode);
        std::vector<const char*> argv = {"lumenfold-service", "--config", file.c_str()};
        auto r = read_options(3, argv.data(), [](const char*) { return std::nullopt; });
        if (c.error_part.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->generator.claude.key, "sk-1");
            EXPECT_EQ(r->generator.haiku_per_day, 5);
            EXPECT_EQ(r->generator.sonnet_per_day, 0);
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
        EXPECT_EQ(r.error().find("sk-1"), std::string::npos) << "the key is never quoted: " << r.error();
    }
    // A link or a FIFO in place of the file is refused without waiting.
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    std::vector<const char*> argv = {"lumenfold-service", "--config", file.c_str()};
    auto fifo = read_options(3, argv.data(), [](const char*) { return std::nullopt; });
    ASSERT_FALSE(fifo.ok());
    EXPECT_NE(fifo.error().find("isn't a regular file"), std::string::npos) << fifo.error();
}

}  // namespace
}  // namespace lf::service
