#pragma once
// The plugin release offered from a folder holding manifest.json, main.js and styles.css. Each
// version read is kept whole in memory and its files are served under their SHA-256, so a
// release replaced while a launcher downloads never mixes the files of two versions.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lf::service {

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};

class ReleaseFolder {
public:
    explicit ReleaseFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The release answer, its download addresses under `base` (no trailing slash).
    HttpAnswer release(const std::string& base);
    // GET /api/plugin-files/<sha256>/<name>.
    HttpAnswer file(const std::string& digest, const std::string& name);

    // Problems met reading the folder, for the log.
    std::function<void(const std::string&)> log;

private:
    struct Snapshot {
        std::string version;
        std::map<std::string, std::string> bytes, sha256;  // by file name
        std::string stamp;                                 // sizes, times and inodes read
    };
    std::string stamp_now() const;
    std::shared_ptr<const Snapshot> current(std::string& problem);

    std::filesystem::path folder_;
    std::mutex mu_;
    std::shared_ptr<const Snapshot> snap_;
    // Earlier versions still served to downloads that began before a change.
    std::vector<std::shared_ptr<const Snapshot>> older_;
};

}  // namespace lf::service
