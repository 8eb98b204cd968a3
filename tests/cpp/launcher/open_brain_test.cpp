// Starts the real viewer from the launcher command; runs alone because it uses the viewer's
// default ports.
#include <thread>

#include "http_client.hpp"
#include "launcher_support.hpp"
#include "state.hpp"

namespace lf::test {
namespace {

class OpenBrainTest : public LauncherHome {
protected:
    std::optional<int> find_viewer() {
        HttpClient c;
        for (int port = 8765; port <= 8774; ++port) {
            HttpRequest req;
            req.url = "http://127.0.0.1:" + std::to_string(port) + "/version";
            req.timeout = std::chrono::milliseconds(500);
            auto r = c.send(req);
            if (auto* resp = std::get_if<HttpResponse>(&r); resp && resp->status == 200) return port;
        }
        return std::nullopt;
    }
};

TEST_F(OpenBrainTest, StartsTheViewerOnTheRememberedVaultAndAnswersAtOnce) {
    json sample = ok("create_sample_vault");
    ASSERT_TRUE(launcher::save_state({sample["path"].get<std::string>(), "Lumenfold Sample"}).ok());
    // The viewer is started with neither display variable set.
    ScopedEnv no_display("DISPLAY", std::nullopt);
    ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
    // open_brain answers null before the viewer is up, so the loop below polls up to 600 times at
    // 100 ms, about a minute.
    EXPECT_EQ(ok("open_brain"), json(nullptr));
    std::optional<int> port;
    for (int i = 0; i < 600 && !port; ++i) {
        port = find_viewer();
        if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(port.has_value()) << "no viewer answered";
    fs::path log = home.data_folder() / "engine-data" / "mind_atlas.log";
    // The viewer's log must name the remembered sample vault.
    EXPECT_NE(read_file(log).find("Vault: " + sample["path"].get<std::string>()), std::string::npos);
    HttpClient c;
    HttpRequest quit;
    quit.url = "http://127.0.0.1:" + std::to_string(*port) + "/quit";
    quit.headers = {{"X-Mind-Atlas", "quit"}};
    // The quit request carries the X-Mind-Atlas header. The loop below waits up to 300 rounds for
    // every probed port to go quiet.
    c.send(quit);
    for (int i = 0; i < 300 && find_viewer(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(find_viewer().has_value());
}

}  // namespace
}  // namespace lf::test
