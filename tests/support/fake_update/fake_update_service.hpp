#pragma once
// A local stand-in for the update service: answers the release query and serves files from a
// folder. Tests change what it answers between requests.
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lf::test {

class FakeUpdateService {
public:
    // Files under /files/<name> are served from `folder`.
    explicit FakeUpdateService(std::filesystem::path folder);
    ~FakeUpdateService();

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The release answer: a status and a body (JSON text, HTML, anything).
    void set_release(int status, std::string body, std::string content_type = "application/json");
    // Makes /files/<name> answer with a status instead of the file.
    void fail_file(const std::string& name, int status);
    // Requests seen so far, as "GET /path".
    std::vector<std::string> requests() const;
    std::string last_user_agent() const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::filesystem::path folder_;
    mutable std::mutex mu_;
    int release_status_ = 404;
    std::string release_body_, release_type_ = "application/json";
    std::map<std::string, int> file_failures_;
    std::vector<std::string> requests_;
    std::string user_agent_;
};

}  // namespace lf::test
