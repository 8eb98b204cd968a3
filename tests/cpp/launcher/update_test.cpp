/*
 * Exercises check_updates against a FakeUpdateService that serves a release answer and the files
 * in a TempDir. offer() writes main.js, manifest.json and styles.css into that folder, builds a
 * release answer listing each file's URL and SHA-256 digest, and installs it on the service;
 * check() then runs the update check against the service's base. Tests assert the returned
 * summary, the exact error texts, the bytes that land in the plugin-cache folder and, through
 * downloads(), how many file requests the service saw. A rejected release must leave the cache
 * folder absent.
 */
#include "fake_update_service.hpp"
#include "hash.hpp"
#include "launcher_support.hpp"
#include "plugin.hpp"
#include "state.hpp"
#include "update_check.hpp"

namespace lf::test {
namespace {

using launcher::check_updates;
using launcher::parse_release;

class UpdateTest : public LauncherHome {
protected:
    // Declared before service, because service is built from this folder's path and members are
    // initialised in declaration order.
    TempDir files;
    FakeUpdateService service{files.path()};
    // Manifest text for version 1.2.0, used to plant a cached copy newer than an offer.
    std::string manifest_120 = R"({"id": "lumenfold", "name": "Lumenfold", "version": "1.2.0"})";

    fs::path cache() const { return home.data_folder() / "plugin-cache"; }

    // Puts the three files in the served folder and announces them.
    json offer(const std::string& version, std::map<std::string, std::string> content = {}) {
        // Any file the caller didn't supply gets a default body, and the default manifest repeats
        // the offered version.
        if (!content.count("main.js")) content["main.js"] = "console.log('new');";
        if (!content.count("manifest.json"))
            content["manifest.json"] = R"({"id": "lumenfold", "version": ")" + version + "\"}";
        if (!content.count("styles.css")) content["styles.css"] = ".new{}";
        // The answer is returned as well as served, so a test can tamper with it and serve it
        // again.
        json rel = {{"version", version}, {"files", json::object()}, {"sha256", json::object()}};
        for (auto& [name, body] : content) {
            write_file(files / name, body);
            // File URLs sit under the fake service's own base.
            rel["files"][name] = service.base() + "/files/" + name;
            rel["sha256"][name] = sha256_hex(body);
        }
        service.set_release(200, rel.dump());
        return rel;
    }
    int downloads() const {
        int n = 0;
        // Counts only requests that start with "GET /files/", so the release query itself is not
        // counted.
        for (const auto& r : service.requests()) n += r.rfind("GET /files/", 0) == 0;
        return n;
    }
    Result<json> check() { return check_updates(service.base()); }
    // An absent cache is the evidence that a rejected update wrote nothing.
    void expect_nothing_written() { EXPECT_FALSE(fs::exists(cache())) << "the cache was written"; }
};

// With the plugin installed into a vault at 1.0.0, an offer of 1.2.0 must be verified, cached and
// copied into the vault's plugin folder, and the base passed to check_updates must end up as
// apiBase in that folder's data.json.
TEST_F(UpdateTest, NewerReleaseIsVerifiedCachedInOrderAndAppliedToTheVault) {
    fs::path vault = make_vault("V");
    ok("install_plugin", {{"vaultPath", vault.string()}});
    offer("1.2.0");
    auto r = check();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r,
              json::parse(
                  R"({"currentVersion": "1.0.0", "latestVersion": "1.2.0", "updated": true, "appliedToVault": true})"));
    EXPECT_EQ(r->begin().key(), "currentVersion");
    EXPECT_EQ(read_file(cache() / "main.js"), "console.log('new');");
    EXPECT_EQ(read_file(vault / ".obsidian/plugins/lumenfold/styles.css"), ".new{}");
    EXPECT_EQ(json::parse(read_file(vault / ".obsidian/plugins/lumenfold/data.json"))["apiBase"], service.base());
    EXPECT_EQ(service.last_user_agent(), "Lumenfold-Launcher/1.0.0");
    // After the update, get_state reports the cached version.
    EXPECT_EQ(ok("get_state")["pluginVersion"], "1.2.0");
    // Written main.js, styles.css, then manifest.json: the manifest is newest of the three.
    EXPECT_LE(fs::last_write_time(cache() / "main.js"), fs::last_write_time(cache() / "styles.css"));
    EXPECT_LE(fs::last_write_time(cache() / "styles.css"), fs::last_write_time(cache() / "manifest.json"));

    // Right after, nothing newer is offered.
    auto again = check();
    // With 1.2.0 cached and 1.2.0 still offered, the second check reports no update and the new
    // current version.
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)["updated"], false);
    EXPECT_EQ((*again)["currentVersion"], "1.2.0");
}

// With no remembered vault, the update still fills the cache but appliedToVault is false. A
// remembered vault that lacks the plugin is left untouched too: its tree stays just .obsidian/.
TEST_F(UpdateTest, NoVaultOrAVaultWithoutThePluginIsLeftAlone) {
    offer("1.2.0");
    auto r = check();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["updated"], true);
    EXPECT_EQ((*r)["appliedToVault"], false);

    fs::path vault = make_vault("NoPlugin");
    launcher::save_state({vault.string(), "NoPlugin"}).ok();
    // Clearing the cache brings the current version back to 1.0.0, so 1.2.0 counts as newer again
    // and this check really updates.
    fs::remove_all(cache());
    r = check();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["appliedToVault"], false);
    EXPECT_EQ(tree(vault), std::vector<std::string>{".obsidian/"});
}

// An offer equal to the current version counts as nothing newer, so no file is fetched.
TEST_F(UpdateTest, NothingNewerMeansNoDownload) {
    offer("1.0.0");
    auto r = check();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(
        *r, json::parse(
                R"({"currentVersion": "1.0.0", "latestVersion": "1.0.0", "updated": false, "appliedToVault": false})"));
    EXPECT_EQ(downloads(), 0);

    // An older offer than the cached copy reports the cached version, not the offer.
    write_file(cache() / "manifest.json", manifest_120);
    write_file(cache() / "main.js", "x");
    write_file(cache() / "styles.css", "y");
    // 1.1.0 is newer than 1.0.0 but older than the cached 1.2.0, so the cached copy wins and
    // nothing is downloaded.
    offer("1.1.0");
    r = check();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["currentVersion"], "1.2.0");
    EXPECT_EQ((*r)["latestVersion"], "1.2.0");
    EXPECT_EQ(downloads(), 0);
}

// A 404 means there is no release and counts as no update. Any other non-200 status, a redirect
// included, is a server error that quotes the status. A 200 whose body isn't a valid release
// answer, such as an HTML page or a file URL given as a number, is an unreadable answer.
TEST_F(UpdateTest, ReleaseAnswerOutcomes) {
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> error;  // nullopt: a no-update answer
    };
    const std::vector<Case> cases = {
        {404, "", std::nullopt},
        {500, "oops", "The update server answered with an error (500). Try again later."},
        {301, "", "The update server answered with an error (301). Try again later."},
        {200, "<html><body>Welcome</body></html>",
         "The server sent an answer the launcher couldn't read. Try again in a moment."},
        {200, R"({"version": "2.0.0", "files": {"main.js": 5}})",
         "The server sent an answer the launcher couldn't read. Try again in a moment."},
    };
    for (const auto& c : cases) {
        service.set_release(c.status, c.body);
        auto r = check();
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.status;
            EXPECT_EQ(r.error(), *c.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ((*r)["updated"], false);
        }
    }
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails and
    // gives the can't-reach message.
    auto down = check_updates("http://127.0.0.1:1");
    ASSERT_FALSE(down.ok());
    EXPECT_EQ(down.error(), "Can't reach the Lumenfold server. Check your internet connection and try again.");
    expect_nothing_written();
}

// Each case takes a valid offer, breaks one thing in the answer and serves it again. The check
// must fail with that case's message and leave the cache absent.
TEST_F(UpdateTest, BadFilesRejectTheWholeUpdateBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::function<void(json&)> tamper;
        std::string error;
    };
    const std::string base = service.base();
    // "base followed by letters" appends a digit to the port, so a file URL must match the base up
    // to a path boundary and not just begin with the same text. A digest cut to 63 characters is
    // reported as a mismatch, not as a missing checksum.
    const std::vector<Case> cases = {
        {"missing styles", [](json& r) { r["files"].erase("styles.css"); }, "The update is missing styles.css."},
        {"other host",
         [&](json& r) {
             // Keeps the service's port but swaps the host for localhost, so only the host differs
             // from the base.
             r["files"]["main.js"] = "http://localhost:" + base.substr(base.rfind(':') + 1) + "/files/main.js";
         },
         "The update points to a server the launcher doesn't trust, so it was skipped."},
        {"base followed by letters", [&](json& r) { r["files"]["main.js"] = base + "0/files/main.js"; },
         "The update points to a server the launcher doesn't trust, so it was skipped."},
        {"no checksum", [](json& r) { r["sha256"].erase("manifest.json"); },
         "The update has no checksum for manifest.json."},
        {"wrong checksum", [](json& r) { r["sha256"]["styles.css"] = std::string(64, '0'); },
         "styles.css didn't match its checksum, so the update was skipped."},
        {"checksum cut short",
         [](json& r) { r["sha256"]["main.js"] = r["sha256"]["main.js"].get<std::string>().substr(0, 63); },
         "main.js didn't match its checksum, so the update was skipped."},
    };
    for (const auto& c : cases) {
        json rel = offer("1.2.0");
        c.tamper(rel);
        service.set_release(200, rel.dump());
        auto r = check();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        expect_nothing_written();
    }
    // The missing file is noticed after the two before it were fetched.
    json rel = offer("1.2.0");
    rel["files"].erase("styles.css");
    service.set_release(200, rel.dump());
    int before = downloads();
    EXPECT_FALSE(check().ok());
    // main.js and manifest.json are fetched before styles.css is found missing. Even so, nothing
    // reaches the cache.
    EXPECT_EQ(downloads() - before, 2);
}

TEST_F(UpdateTest, UpperCaseDigestsMatch) {
    json rel = offer("1.2.0");
    for (auto& [name, sum] : rel["sha256"].items()) {
        std::string s = sum.get<std::string>();
        // Upper-cases every hex digest; the check must still pass, so digests are compared without
        // regard to case.
        for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        sum = s;
    }
    service.set_release(200, rel.dump());
    auto r = check();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["updated"], true);
}

// 5,242,880 is 5 × 1024 × 1024 bytes. A main.js of exactly that size is accepted and cached whole.
// One byte more is refused, and so is an empty styles.css, with the same message.
TEST_F(UpdateTest, SizeLimitIsFiveMebibytes) {
    offer("1.2.0", {{"main.js", std::string(5'242'880, 'a')}});
    auto r = check();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(fs::file_size(cache() / "main.js"), 5'242'880u);
    // Cleared so that the final expect_nothing_written judges only the two refused offers.
    fs::remove_all(cache());

    offer("1.3.0", {{"main.js", std::string(5'242'881, 'a')}});
    r = check();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The update file has an unexpected size, so it was skipped.");
    offer("1.3.0", {{"styles.css", ""}});
    r = check();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The update file has an unexpected size, so it was skipped.");
    expect_nothing_written();
}

TEST_F(UpdateTest, DownloadStatusAndForeignManifests) {
    offer("1.2.0");
    // The release answer is fine but the manifest download fails, and the error quotes that file's
    // HTTP status.
    service.fail_file("manifest.json", 404);
    auto r = check();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Couldn't download the update (404).");
    service.fail_file("manifest.json", 503);
    r = check();
    EXPECT_EQ(r.error(), "Couldn't download the update (503).");

    TempDir other;
    FakeUpdateService fresh{other.path()};
    for (const auto& [manifest, label] : std::vector<std::pair<std::string, std::string>>{
             {R"({"id": "lumenfold", "version": "1.2"})", "version named another way"},
             {R"({"id": "other", "version": "1.2.0"})", "another id"},
             {"not json", "not json"}}) {
        // Each pass serves valid main.js and styles.css with correct digests, but the manifest is
        // wrong. It either names version "1.2" against the answer's "1.2.0", carries another id,
        // or isn't JSON. Each is refused by its content after download.
        json rel = {{"version", "1.2.0"}, {"files", json::object()}, {"sha256", json::object()}};
        for (auto [name, body] :
             std::map<std::string, std::string>{{"main.js", "m"}, {"manifest.json", manifest}, {"styles.css", "s"}}) {
            write_file(other / name, body);
            rel["files"][name] = fresh.base() + "/files/" + name;
            rel["sha256"][name] = sha256_hex(body);
        }
        fresh.set_release(200, rel.dump());
        auto res = check_updates(fresh.base());
        ASSERT_FALSE(res.ok()) << label;
        EXPECT_EQ(res.error(), "The downloaded update doesn't look like Lumenfold, so it was skipped.") << label;
    }
    expect_nothing_written();
}

// A usable answer needs a string version and a files object; sha256 may be absent or an object,
// and extra members and unknown file names are allowed. A null digest, a duplicated member, or a
// top level that isn't an object makes the answer unusable.
TEST(ReleaseAnswer, ShapeRules) {
    struct Case {
        const char* body;
        bool usable;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"version": "1.2.0", "files": {}})", true},
             {R"({"version": "1.2.0", "files": {}, "sha256": {}, "notes": [1]})", true},
             {R"({"version": "1.2.0", "files": {"other.txt": "x"}})", true},
             {R"({"files": {}})", false},
             {R"({"version": 1, "files": {}})", false},
             {R"({"version": "1", "files": []})", false},
             {R"({"version": "1", "files": {}, "sha256": {"main.js": null}})", false},
             {R"({"version": "1", "version": "2", "files": {}})", false},
             {R"({"version": "1", "files": {}, "files": {}})", false},
             {R"([])", false},
         })
        EXPECT_EQ(parse_release(c.body).has_value(), c.usable) << c.body;
}

}  // namespace
}  // namespace lf::test
