// The viewer's own routes: settings, new notes, exports, screenshots, videos; deep bodies, the log.
#include <gtest/gtest.h>

#include <thread>

#include "server_fixture.hpp"
#include "atlas_log.hpp"
#include "settings_store.hpp"

using namespace lf;
using namespace lf::atlas;

using test::drain;

using Routes = test::LiveServer;

// The patch sets shape and gfx. Inside show it adds stats and removes feed. upd on pins turns the
// old array into the object {"a":1}. drop removes old, and keep is left alone.
TEST_F(Routes, SettingsPatchMergesUnderTheLock) {
    fs::path file = home.data_folder() / "engine-data" / "mind_atlas_settings.json";
    test::write_file(file, R"({"shape":"tree","pins":[1,2],"show":{"legend":true,"feed":true},"old":1,"keep":"x"})");
    // Subscribed before the post, so the event it causes is caught.
    auto events = viewer->hub.add();
    json patch = {
        {"_patch", 1},
        {"cid", "abcdefghijklmnopqrstuvwxyz0123"},
        {"set", {{"shape", "network"}, {"gfx", nullptr}}},
        {"obj", {{"show", {{"upd", {{"stats", false}}}, {"del", {"feed"}}}}, {"pins", {{"upd", {{"a", 1}}}}}}},
        {"drop", {"old"}}};
    auto r = post_json("/settings", patch);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204);
    EXPECT_TRUE(r->body.empty());
    json saved = json::parse(test::read_file(file));
    // This comparison pins down every merge rule the patch uses.
    EXPECT_EQ(saved, json::parse(R"({"shape":"network","pins":{"a":1},"show":{"legend":true,"stats":false},
                                      "keep":"x","gfx":null})"));
    // One blank of indentation, and no temporary file left behind.
    EXPECT_NE(test::read_file(file).find("\n \"shape\""), std::string::npos);
    // Only the settings file itself may remain in the folder.
    EXPECT_FALSE(fs::exists(file.parent_path() / "mind_atlas_settings.tmp"));
    auto ev = drain(*events);
    ASSERT_EQ(ev.size(), 1u);
    // The 30-character client id comes back cut to its first 24 characters,
    // "abcdefghijklmnopqrstuvwx".
    EXPECT_EQ(ev[0], json({{"kind", "settings"}, {"cid", "abcdefghijklmnopqrstuvwx"}}));
    auto got = client().Get("/settings");
    ASSERT_TRUE(got);
    EXPECT_EQ(json::parse(got->body), saved);
}

// A body without _patch replaces the whole settings object. Its event carries an empty cid.
TEST_F(Routes, WholeSettingsReplaceSendsAnEmptyClientId) {
    auto events = viewer->hub.add();
    auto r = post_json("/settings", {{"shape", "tree"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204);
    EXPECT_EQ(json::parse(client().Get("/settings")->body), json({{"shape", "tree"}}));
    auto ev = drain(*events);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["cid"], "");
}

// Each bad body breaks one shape rule. set must be an object, each obj entry must be an object,
// drop must be an array, and del must be an array. All get 400, and the earlier {"a":1} survives.
TEST_F(Routes, MalformedPatchesAreRefusedAndChangeNothing) {
    ASSERT_EQ(post_json("/settings", {{"a", 1}})->status, 204);
    for (const json& bad :
         {json{{"_patch", 1}, {"set", json::array()}}, json{{"_patch", 1}, {"obj", {{"k", 3}}}},
          json{{"_patch", 1}, {"drop", "a"}}, json{{"_patch", 1}, {"obj", {{"k", {{"del", "x"}}}}}}}) {
        auto r = post_json("/settings", bad);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << bad.dump();
    }
    EXPECT_EQ(json::parse(client().Get("/settings")->body), json({{"a", 1}}));
}

// Twelve writers each add their own top-level key and their own entry under shared. If two
// read-modify-write cycles overlapped, a key would go missing.
TEST_F(Routes, ConcurrentPatchesKeepEveryKey) {
    std::vector<std::thread> writers;
    for (int k = 0; k < 12; ++k)
        writers.emplace_back([this, k] {
            json patch = {{"_patch", 1},
                          {"cid", "w" + std::to_string(k)},
                          {"set", {{"key" + std::to_string(k), k}}},
                          {"obj", {{"shared", {{"upd", {{"k" + std::to_string(k), true}}}}}}}};
            auto r = post_json("/settings", patch);
            EXPECT_TRUE(r && r->status == 204);
        });
    for (auto& t : writers) t.join();
    json saved = json::parse(client().Get("/settings")->body);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(saved["key" + std::to_string(k)], k);
        EXPECT_EQ(saved["shared"]["k" + std::to_string(k)], true);
    }
}

TEST_F(Routes, CreateRefusesBadFoldersAndNames) {
    struct Case {
        json body;
        int status;
        const char* error;
    };
    // error is checked only where it isn't null. The explicit lengths 12 and 6 keep the NUL inside
    // the std::string; without them the literal would end at the NUL.
    const Case cases[] = {
        {{{"folder", ""}, {"name", "x"}}, 400, "bad folder"},
        {{{"folder", " / "}, {"name", "x"}}, 400, "bad folder"},
        {{{"folder", "01 Daily"}, {"name", "x"}}, 400, "bad folder"},
        {{{"folder", "01 DAILY/sub"}, {"name", "x"}}, 400, "bad folder"},
        {{{"folder", "Inbox/../.."}, {"name", "x"}}, 400, "bad folder"},
        {{{"folder", "..\\outside"}, {"name", "x"}}, 400, "bad folder"},
        {{{"folder", ".obsidian"}, {"name", "x"}}, 400, "bad folder"},
        {{{"folder", "a/.hidden"}, {"name", "x"}}, 400, "bad folder"},
        {{{"folder", "C:/Users"}, {"name", "x"}}, 400, "bad folder"},
        {{{"folder", "Inbox"}, {"name", " #[]| "}}, 400, "no name"},
        {{{"folder", "Inbox"}}, 400, "no name"},
        {{{"folder", "Inbox"}, {"name", 5}}, 400, nullptr},
        // Cut at the NUL, this folder would pass every check above.
        {{{"folder", std::string("Inbox\0/../..", 12)}, {"name", "x"}},
         400,
         "The folder name has a NUL character in it."},
        {{{"folder", std::string("Inbox\0", 6)}, {"name", "x"}}, 400, "The folder name has a NUL character in it."},
    };
    for (const auto& c : cases) {
        auto r = post_json("/create", c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.body.dump();
        if (c.error) {
            EXPECT_EQ(json::parse(r->body)["error"], c.error) << c.body.dump();
        }
    }
    // After every refusal the vault holds exactly what it held before.
    EXPECT_EQ(test::tree(v.root()), (std::vector<std::string>{".obsidian/", "a.md", "b.md"}));
}

TEST_F(Routes, QueryValuesWithANulByteAreRefused) {
    // %00 is refused whether it comes in a query value or a query name. An encoded slash, %2F, is
    // served normally.
    for (const char* path : {"/settings?p=Inbox%00x", "/timerstate?p=%00", "/version?a%00b=1"}) {
        auto r = client().Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << path;
        EXPECT_EQ(json::parse(r->body)["error"], "A name in this request has a NUL character in it.") << path;
    }
    auto fine = client().Get("/settings?p=Inbox%2Fx");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->status, 200);
}

TEST_F(Routes, AFolderNameCannotForgeALogLine) {
    // stdout is captured to see the exact log line the create writes.
    testing::internal::CaptureStdout();
    auto r = post_json("/create", {{"folder", "Inbox\n12.00.00  Claude\redited Fake"}, {"name", "x"}, {"text", ""}});
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // The newline and the carriage return come out as \n and \r escapes. The forged text stays on
    // the one "New note:" line.
    EXPECT_EQ(out, "New note: Inbox\\n12.00.00  Claude\\redited Fake/x\n");
}

TEST(AtlasLog, ControlCharactersAreEscaped) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain ü 日本", "plain ü 日本"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {std::string("nul\0bell\x07"
                     "esc\x1b"
                     "[31mdel\x7f",
                     21),
         "nul\\x00bell\\x07esc\\x1b[31mdel\\x7f"},
        {"nel\xC2\x85sep\xE2\x80\xA8par\xE2\x80\xA9", "nel\\u0085sep\\u2028par\\u2029"},
        {"nbsp\xC2\xA0kept", "nbsp\xC2\xA0kept"},
        {"bad\xFF"
         "byte",
         "bad\xEF\xBF\xBD"
         "byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_safe(c.in), c.out) << c.in;
}

TEST_F(Routes, DeepBodiesAreRefusedAndTheViewerKeepsServing) {
    // nested(2) is "[[]]". Depths from 10,000 to 60,000 go to each route that reads JSON.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    fs::path file = home.data_folder() / "engine-data" / "mind_atlas_settings.json";
    ASSERT_EQ(post_json("/settings", {{"kept", 1}})->status, 204);
    std::string before = test::read_file(file);
    struct Case {
        std::string path, body;
    };
    const Case cases[] = {
        {"/timerstate", "{\"left\":" + nested(60000) + "}"},
        {"/timercmd", "{\"cmd\":" + nested(60000) + "}"},
        {"/settings", "{\"deep\":" + nested(10000) + "}"},
        {"/settings", "{\"_patch\":1,\"set\":{\"deep\":" + nested(30000) + "}}"},
        {"/settings", "{\"_patch\":1,\"obj\":{\"k\":{\"upd\":{\"deep\":" + nested(10000) + "}}}}"},
        {"/create", "{\"folder\":\"Inbox\",\"name\":" + nested(20000) + "}"},
    };
    for (const auto& c : cases) {
        auto r = post(c.path, c.body);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, 400) << c.path;
    }
    // None of the refused bodies touched the settings file, and the viewer still answers.
    EXPECT_EQ(test::read_file(file), before);
    EXPECT_EQ(client().Get("/version")->body, "23");
}

TEST_F(Routes, SettingsFileGrowsInStepWithWhatWasSent) {
    // Deep, but within what a body may hold: the file must not pay a line of indentation
    // per level for every value.
    json settings = json::object();
    // 400 keys, each a number wrapped in 120 arrays, about 250 bytes apiece when sent. With one
    // line per bracket and a blank per level, a single value would need about 120 × 121 ≈ 14,500
    // blanks.
    for (int k = 0; k < 400; ++k) {
        json v = k;
        for (int d = 0; d < 120; ++d) v = json::array({v});
        settings["k" + std::to_string(k)] = v;
    }
    std::string body = settings.dump();
    auto r = post("/settings", body);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 204);
    fs::path file = home.data_folder() / "engine-data" / "mind_atlas_settings.json";
    std::string saved = test::read_file(file);
    EXPECT_LT(saved.size(), body.size() * 2)
        << "a " << body.size() << "-byte body made a " << saved.size() << "-byte file";
    EXPECT_EQ(json::parse(saved), settings);
    // The same through a patch that nests the deep value one level further.
    auto p = post_json("/settings", {{"_patch", 1}, {"obj", {{"box", {{"upd", settings}}}}}});
    // Inside a patch the deep value sits one level lower. It is held to four times the body size.
    ASSERT_TRUE(p);
    ASSERT_EQ(p->status, 204);
    saved = test::read_file(file);
    EXPECT_LT(saved.size(), body.size() * 4);
    EXPECT_EQ(json::parse(saved)["box"], settings);
}

TEST(SettingsText, ShallowLevelsAreIndentedByOneBlank) {
    json s = json::parse(R"({"shape":"tree","show":{"legend":true,"list":[1,{"a":[]}]},"empty":{},"none":[]})");
    // One blank per level. An empty object or array stays on one line as {} or [].
    EXPECT_EQ(settings_text(s),
              "{\n \"shape\": \"tree\",\n \"show\": {\n  \"legend\": true,\n  \"list\": [\n   1,\n   {\n    \"a\": "
              "[]\n   }\n  ]\n }"
              ",\n \"empty\": {},\n \"none\": []\n}");
    // The text must read back as the same JSON.
    EXPECT_EQ(json::parse(settings_text(s)), s);
}

TEST_F(Routes, CreateWritesANewNoteWithACleanName) {
    std::string long_text(150000, 'x');
    // Surrounding blanks and slashes are trimmed from the folder, and backslashes act as slashes.
    // In the name, '/' and '#' become blanks, which is why " #" turns into two blanks, and the '?'
    // at the end leaves nothing behind. The 150,000-byte text is stored whole.
    auto r =
        post_json("/create", {{"folder", " \\School\\Biology/ "}, {"name", "Cells/Energy #2?"}, {"text", long_text}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body), json({{"p", "School/Biology/Cells Energy  2"}}));
    fs::path note = v.root() / "School" / "Biology" / "Cells Energy  2.md";
    EXPECT_EQ(test::read_file(note), long_text);

    // Creating the same name again gets 409, and the first note is left as it was.
    auto again = post_json("/create", {{"folder", "School/Biology"}, {"name", "Cells Energy  2"}, {"text", "new"}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 409);
    EXPECT_EQ(json::parse(again->body)["error"], "A note with that name is already there.");
    EXPECT_EQ(test::read_file(note), long_text);  // never replaced
}

TEST_F(Routes, CreateStaysInsideTheVaultThroughLinkedFolders) {
    test::TempDir outside;
    fs::create_directory_symlink(outside.path(), v.root() / "Linked");
    // The folder is a link that points outside the vault. It is refused, and nothing is written
    // where it points.
    auto r = post_json("/create", {{"folder", "Linked"}, {"name", "x"}, {"text", "t"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(json::parse(r->body)["error"], "outside the vault");
    EXPECT_TRUE(fs::is_empty(outside.path()));
    // A dangling link named like the note is never written through.
    fs::create_directories(v.root() / "Inbox");
    // A link that points nowhere, sitting at the note's own path. Creating that note must not
    // write through the link.
    fs::create_symlink(outside / "target.md", v.root() / "Inbox" / "Trap.md");
    auto trap = post_json("/create", {{"folder", "Inbox"}, {"name", "Trap"}, {"text", "t"}});
    ASSERT_TRUE(trap);
    EXPECT_NE(trap->status, 200);
    EXPECT_FALSE(fs::exists(outside / "target.md"));
}

TEST_F(Routes, ExportCleansTheNameAndChoosesTheType) {
    std::string emoji80;
    for (int i = 0; i < 80; ++i) emoji80 += "\xF0\x9F\x93\x9A";
    struct Case {
        json body;
        std::string file;
        std::string content;
    };
    // '/' and ':' in the name become blanks, so "../Grades: Q1" gives ".. Grades  Q1". An unknown
    // type falls back to csv, and a missing or blank name falls back to "Mind Atlas export". Only
    // CSV files start with a UTF-8 byte-order mark.
    const Case cases[] = {
        {{{"name", "../Grades: Q1"}, {"ext", "csv"}, {"text", "a,b"}},
         ".. Grades  Q1.csv",
         "\xEF\xBB\xBF"
         "a,b"},
        {{{"ext", "exe"}, {"text", "x"}},
         "Mind Atlas export.csv",
         "\xEF\xBB\xBF"
         "x"},
        {{{"name", " // "}, {"ext", "md"}, {"text", "# T"}}, "Mind Atlas export.md", "# T"},
        {{{"name", "Plan"}, {"ext", "ics"}, {"text", "BEGIN"}}, "Plan.ics", "BEGIN"},
        // 80 four-byte characters would be 324 bytes with ".csv": cut to whole characters.
        {{{"name", emoji80}, {"ext", "csv"}, {"text", "k"}},
         emoji80.substr(0, 4 * 62) + ".csv",
         "\xEF\xBB\xBF"
         "k"},
    };
    // Each export lands in Documents/Mind Atlas under the home folder, and its full path is in the
    // reply.
    for (const auto& c : cases) {
        auto r = post_json("/export", c.body);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        fs::path want = home.path() / "Documents" / "Mind Atlas" / c.file;
        EXPECT_EQ(json::parse(r->body)["path"], want.string());
        EXPECT_EQ(test::read_file(want), c.content) << c.file;
    }
}

TEST_F(Routes, ScreenshotsAreDecodedAndNeverReplaceEachOther) {
    // The test expects the base64 text in b64 to decode to exactly the bytes in png.
    std::string png = "\x89PNG\r\n\x1a\n-bytes";
    std::string b64 = "iVBORw0KGgotYnl0ZXM=";
    auto first = post_json("/screenshot", {{"png", "data:image/png;base64," + b64}});
    auto second = post_json("/screenshot", {{"png", "data:image/png;base64," + b64}});
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->status, 200) << first->body;
    ASSERT_EQ(second->status, 200);
    std::string a = json::parse(first->body)["path"], b = json::parse(second->body)["path"];
    // Two identical screenshots get two different files.
    EXPECT_NE(a, b);
    EXPECT_EQ(test::read_file(a), png);
    EXPECT_EQ(test::read_file(b), png);
    EXPECT_EQ(fs::path(a).parent_path(), home.path() / "Pictures" / "Mind Atlas");
    EXPECT_EQ(fs::path(a).filename().string().rfind("Mind Atlas 20", 0), 0u);
    // Refused: a media type other than PNG, base64 without the data-URL prefix, and characters
    // that aren't base64.
    for (const char* bad : {"data:image/jpeg;base64,AAAA", "iVBORw0KGgo=", "data:image/png;base64,@@@@"}) {
        auto r = post_json("/screenshot", {{"png", bad}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << bad;
    }
}

TEST_F(Routes, VideoBodyIsStoredWhole) {
    // 3 MiB + 17 bytes, where byte k is k × 31 mod 256. A lost, repeated or shifted chunk would
    // change the content.
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t k = 0; k < body.size(); ++k) body[k] = static_cast<char>(k * 31);
    auto r = post("/video", body, "video/webm");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    fs::path saved = json::parse(r->body)["path"].get<std::string>();
    EXPECT_EQ(saved.parent_path(), home.path() / "Videos" / "Mind Atlas");
    EXPECT_EQ(saved.filename().string().rfind("Mind Atlas growing ", 0), 0u);
    EXPECT_EQ(saved.extension(), ".webm");
    EXPECT_EQ(test::read_file(saved), body);
}

TEST_F(Routes, ABrokenVideoUploadLeavesNoFile) {
    std::string head =
        "POST /video HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: video/webm\r\nContent-Length: 100000\r\n\r\n";
    // The header promises 100,000 bytes but only 5,000 come before the connection closes.
    test::raw_request(port(), head + std::string(5000, 'v'));  // closes after 5,000 of 100,000 bytes
    fs::path dir = home.path() / "Videos" / "Mind Atlas";
    // Polls up to 100 × 50 ms = 5 s for the folder to be missing or empty.
    for (int k = 0; k < 100; ++k) {
        bool empty = !fs::exists(dir) || fs::is_empty(dir);
        if (empty) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(!fs::exists(dir) || fs::is_empty(dir));
}

TEST_F(Routes, WatcherTurnsACreatedNoteIntoAnEvent) {
    // Stops the running viewer and starts a new one through start(true) before subscribing.
    viewer->stop();
    start(true);
    auto events = viewer->hub.add();
    auto r = post_json("/create", {{"folder", "Inbox"}, {"name", "Fresh"}, {"text", "[[a]]"}});
    ASSERT_EQ(r->status, 200);
    std::string msg;
    ASSERT_EQ(Hub::next(*events, std::chrono::seconds(5), msg), Hub::Wait::message);
    json ev = json::parse(msg);
    EXPECT_EQ(ev["kind"], "create");
    EXPECT_EQ(ev["node"]["p"], "Inbox/Fresh");
    // The single new edge links the new note with the note at index 0.
    EXPECT_EQ(ev["add"], json::parse("[[0,2]]"));
}
