// Whole runs against the lumenfold-service program: the launcher's update check finds, verifies
// and applies a newer plugin from its release folder, and a Canvas sync writes summaries the
// service wrote.
#include <gtest/gtest.h>

#include "course_run_support.hpp"
#include "hash.hpp"
#include "launcher_support.hpp"
#include "offline_writer.hpp"
#include "service_support.hpp"
#include "text.hpp"
#include "update_check.hpp"

namespace lf::test {
namespace {

std::vector<std::string> clean_env(const fs::path& home) {
    return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(), "PATH=/usr/bin:/bin"};
}

class ServiceUpdate : public LauncherHome {
protected:
    TempDir releases;
    TempDir run;
    void offer(const std::string& version, const std::string& main_js) {
        // Replaced the way a release is published: whole files renamed into place.
        auto put = [&](const std::string& name, const std::string& bytes) {
            write_file(releases / (name + ".new"), bytes);
            fs::rename(releases / (name + ".new"), releases / name);
        };
        put("main.js", main_js);
        put("styles.css", ".lf-modal{color:#8b5cf6}");
        put("manifest.json", R"({"id": "lumenfold", "name": "Lumenfold", "version": ")" + version + "\"}");
    }
};

TEST_F(ServiceUpdate, TheLaunchersCheckFindsVerifiesAndAppliesTheNewerPlugin) {
    fs::path vault = make_vault("Biology");
    ok("install_plugin", {{"vaultPath", vault.string()}});
    ServiceProcess service(built_program("lumenfold-service"), {"--port", "0", "--releases", releases.path().string()},
                           run / "service.log", clean_env(run.path()));
    ASSERT_TRUE(service.running()) << service.output();

    // An empty release folder offers nothing: not an error for the launcher.
    auto nothing = launcher::check_updates(service.base());
    ASSERT_TRUE(nothing.ok()) << nothing.error();
    EXPECT_EQ((*nothing)["updated"], false);

    offer("1.4.0", "console.log('1.4.0');");
    auto r = launcher::check_updates(service.base());
    ASSERT_TRUE(r.ok()) << r.error() << "\n" << service.output();
    EXPECT_EQ(*r,
              json::parse(
                  R"({"currentVersion": "1.0.0", "latestVersion": "1.4.0", "updated": true, "appliedToVault": true})"));
    const fs::path plugin = vault / ".obsidian/plugins/lumenfold";
    for (const char* name : {"main.js", "styles.css", "manifest.json"}) {
        EXPECT_EQ(read_file(plugin / name), read_file(releases / name)) << name;
        EXPECT_EQ(read_file(home.data_folder() / "plugin-cache" / name), read_file(releases / name)) << name;
    }
    EXPECT_EQ(json::parse(read_file(plugin / "data.json"))["apiBase"], service.base());
    EXPECT_EQ(ok("get_state")["pluginVersion"], "1.4.0");

    // Again: nothing newer. Then a newer one published while the service runs.
    EXPECT_EQ((*launcher::check_updates(service.base()))["updated"], false);
    offer("1.5.0", "console.log('1.5.0');");
    auto again = launcher::check_updates(service.base());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ((*again)["latestVersion"], "1.5.0");
    EXPECT_EQ(read_file(plugin / "main.js"), "console.log('1.5.0');");
    EXPECT_EQ(service.stop(), 0) << "SIGTERM ends the service cleanly\n" << service.output();
}

TEST_F(ServiceUpdate, AReleaseThatIsntThePluginIsNeverOffered) {
    fs::path vault = make_vault("Biology");
    ok("install_plugin", {{"vaultPath", vault.string()}});
    const std::string before = read_file(vault / ".obsidian/plugins/lumenfold/main.js");
    write_file(releases / "main.js", "evil()");
    write_file(releases / "styles.css", "x{}");
    write_file(releases / "manifest.json", R"({"id": "other-plugin", "version": "9.0.0"})");
    ServiceProcess service(built_program("lumenfold-service"), {"--port", "0", "--releases", releases.path().string()},
                           run / "service.log", clean_env(run.path()));
    ASSERT_TRUE(service.running()) << service.output();
    auto r = launcher::check_updates(service.base());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The update server answered with an error (503). Try again later.");
    EXPECT_EQ(read_file(vault / ".obsidian/plugins/lumenfold/main.js"), before);
    EXPECT_NE(service.output().find("manifest.json doesn't name the lumenfold plugin"), std::string::npos)
        << service.output();
}

TEST(ServiceProgram, RefusesAConfigurationOthersCanReadAndNeverPrintsTheKey) {
    TempDir dir;
    const std::string key = "sk-ant-test-0123456789";
    write_file(dir / "service.json", json{{"api_key", key}}.dump());
    fs::permissions(dir / "service.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ServiceProcess open(built_program("lumenfold-service"),
                        {"--port", "0", "--config", (dir / "service.json").string()}, dir / "open.log",
                        clean_env(dir.path()));
    EXPECT_FALSE(open.running());
    EXPECT_EQ(open.stop(), 2);
    EXPECT_NE(open.output().find("can be read or changed by other users"), std::string::npos) << open.output();
    EXPECT_EQ(open.output().find(key), std::string::npos);

    fs::permissions(dir / "service.json", fs::perms::owner_read | fs::perms::owner_write);
    ServiceProcess ok(built_program("lumenfold-service"), {"--port", "0", "--config", (dir / "service.json").string()},
                      dir / "ok.log", clean_env(dir.path()));
    ASSERT_TRUE(ok.running()) << ok.output();
    EXPECT_NE(ok.output().find("answers from Claude"), std::string::npos);
    EXPECT_EQ(ok.output().find(key), std::string::npos);
}

// A Canvas sync whose summaries come from the running service.
class ServiceSync : public CanvasRun {};

TEST_F(ServiceSync, SummariesOfTheSyncComeFromTheServiceAndFromTheNote) {
    start("two_courses", {{"course_map", {{"biology", "Bio"}}}, {"skip_courses", {"homeroom"}}, {"summarize", true}});
    // The cells page gets a text long enough to summarize.
    const std::string page =
        "<h2>Cell membranes</h2><p>The <strong>plasma membrane</strong> surrounds every cell and controls what "
        "enters and leaves it. It is built from a phospholipid bilayer with proteins floating in it.</p>"
        "<p>Small molecules such as oxygen cross the membrane by diffusion, moving from high to low "
        "concentration without any energy from the cell. Water crosses by osmosis through channel proteins.</p>"
        "<ul><li>Osmosis: the diffusion of water across a semipermeable membrane</li>"
        "<li>Active transport: movement against a gradient that uses ATP</li></ul>"
        "<p>Active transport pumps such as the sodium-potassium pump keep the cell's ion balance steady.</p>";
    json routes = json::parse(read_file(site / "routes.json"));
    for (auto& r : routes["routes"])
        if (r["path"] == "/api/v1/courses/101/pages/cells")
            for (auto& answer : r["responses"]) answer["body"]["body"] = page;
    write_file(site / "routes.json", routes.dump());
    canvas = std::make_unique<FakeCanvas>(site);
    json cfg = json::parse(read_file(data / "canvas_config.json"));
    cfg["canvas_url"] = canvas->base();
    write_file(data / "canvas_config.json", cfg.dump(2));

    ServiceProcess service(built_program("lumenfold-service"), {"--port", "0"}, dir / "service.log",
                           clean_env(dir.path()));
    ASSERT_TRUE(service.running()) << service.output();

    RunOptions opts;
    opts.env = Environment{{"HOME", home.string()},
                           {"XDG_CONFIG_HOME", (home / ".config").string()},
                           {"LUMENFOLD_HOME", lumenfold.string()},
                           {"LUMENFOLD_GOOGLE_BASE", canvas->base()},
                           {"LUMENFOLD_GOOGLE_SIGNIN", canvas->base() + "/signin"},
                           {"LUMENFOLD_API", service.base() + "/"},
                           {"TZ", "UTC"},
                           {"PATH", "/usr/bin:/bin"}};
    opts.timeout = std::chrono::seconds(120);
    auto r = run_process({engine().string(), "canvas"}, opts);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->exit_code, 0) << r->out << r->err;
    EXPECT_NE(r->out.find("  summarized: Bio - Cells"), std::string::npos) << r->out;
    EXPECT_NE(r->out.find("Summaries written: 1"), std::string::npos) << r->out;

    const std::string note = read_file(vault / "School/Bio/Canvas Pages/Bio - Cells.md");
    const std::string credit = "## Summary\n_Written by Claude from this note. Check it against the original._\n\n";
    auto at = note.find(credit);
    ASSERT_NE(at, std::string::npos) << note;
    std::string summary = note.substr(at + credit.size());
    // The student's headings follow the summary.
    summary = summary.substr(0, summary.find("\n## "));
    EXPECT_TRUE(starts_with(summary, "**Overview:** ")) << summary;
    // Drawn from the note: every word is the note's own (or the summary's headings).
    const std::string source = note.substr(0, at);
    std::set<std::string> words;
    for (auto& w : service::content_words(source)) words.insert(w);
    for (auto& w : service::content_words(summary))
        EXPECT_TRUE(words.count(w) || w == "overview" || w == "key" || w == "points" || w == "terms") << w;
    EXPECT_NE(summary.find("- **Osmosis**: The diffusion of water across a semipermeable membrane"), std::string::npos)
        << summary;
    const std::string inbox = read_file(vault / "00 Inbox/Canvas Summaries.md");
    EXPECT_NE(inbox.find("### [[Bio - Cells]]"), std::string::npos) << inbox;
    EXPECT_NE(service.output().find("generate canvas_summary offline"), std::string::npos) << service.output();
}

}  // namespace
}  // namespace lf::test
