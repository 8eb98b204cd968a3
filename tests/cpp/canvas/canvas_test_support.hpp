#pragma once
// Helpers shared by the Canvas sync tests.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "config.hpp"
#include "json.hpp"
#include "test_support.hpp"

namespace lf::canvas {

// The test fixtures folder: LF_FIXTURES, else the one this build was made from.
inline std::filesystem::path fixtures_dir() {
    const char* env = std::getenv("LF_FIXTURES");
    return env && *env ? std::filesystem::path(env) : std::filesystem::path(LF_CANVAS_FIXTURES);
}

// Sets the local time zone for the scope.
class LocalZone {
public:
    explicit LocalZone(const std::string& tz) {
        env_.emplace("TZ", tz);
        ::tzset();
    }
    ~LocalZone() {
        env_.reset();
        ::tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<lf::test::ScopedEnv> env_;
};

// A vault and a data folder of their own, and a configuration pointing at them.
struct SyncFolders {
    lf::test::TempDir root;
    std::filesystem::path vault = root / "Vault";
    std::filesystem::path data = root / "engine-data";
    SyncFolders() {
        std::filesystem::create_directories(vault);
        std::filesystem::create_directories(data);
    }
    Settings config(const json& extra = json::object(), const std::string& url = "https://school.example.edu") const {
        json file = {{"canvas_url", url}, {"token", "secret-token-123"}, {"vault", vault.string()}};
        for (auto it = extra.begin(); it != extra.end(); ++it) file[it.key()] = it.value();
        return read_settings(file);
    }
};

}  // namespace lf::canvas
