#include "fake_update_service.hpp"

#include <fstream>
#include <iterator>

namespace lf::test {

FakeUpdateService::FakeUpdateService(std::filesystem::path folder) : folder_(std::move(folder)) {
    // Noted before the answer goes out: a logger runs after it is sent, so a client could read
    // the answer and ask what was requested before its own request was noted.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(mu_);
        requests_.push_back(req.method + " " + req.path);
        user_agent_ = req.get_header_value("User-Agent");
        // Unhandled hands the request on to the normal routes below.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.Get("/api/plugin-release", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu_);
        res.status = release_status_;
        res.set_content(release_body_, release_type_.c_str());
    });
    // matches[1] is everything after /files/, slashes included.
    server_.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        {
            std::lock_guard lock(mu_);
            // A registered failure is checked before the folder, so it answers even when the file
            // exists.
            if (auto it = file_failures_.find(name); it != file_failures_.end()) {
                res.status = it->second;
                res.set_content("<html>nope</html>", "text/html");
                return;
            }
        }
        // The file is read outside the lock, so a large file does not hold up other requests.
        std::ifstream f(folder_ / name, std::ios::binary);
        // A name containing ".." or one that cannot be opened gets 404 with an empty body.
        if (!f || name.find("..") != std::string::npos) {
            res.status = 404;
            return;
        }
        res.set_content(std::string(std::istreambuf_iterator<char>(f), {}), "application/octet-stream");
    });
    // Port 0 lets the system choose; base() reports the chosen port.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeUpdateService::~FakeUpdateService() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void FakeUpdateService::set_release(int status, std::string body, std::string content_type) {
    std::lock_guard lock(mu_);
    release_status_ = status;
    release_body_ = std::move(body);
    release_type_ = std::move(content_type);
}

void FakeUpdateService::fail_file(const std::string& name, int status) {
    std::lock_guard lock(mu_);
    // Calling again for the same name replaces its status.
    file_failures_[name] = status;
}

std::vector<std::string> FakeUpdateService::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

// The User-Agent of the most recent request to any path; "" when that request had none.
std::string FakeUpdateService::last_user_agent() const {
    std::lock_guard lock(mu_);
    return user_agent_;
}

}  // namespace lf::test
