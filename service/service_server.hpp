#pragma once
// The service's HTTP side: the plugin release and its files, and the generate operation, behind
// the same bounded connection front as the viewer's server.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "generator.hpp"
#include "release.hpp"
#include "result.hpp"
#include "server_front.hpp"

namespace lf::service {

struct ServiceOptions {
    std::string bind = "127.0.0.1";
    int port = 8790;
    std::optional<std::filesystem::path> releases;
    // The address clients reach the service at, for download links (no trailing slash);
    // empty: "http://" + the request's Host.
    std::string public_base;
    GeneratorSettings generator;
    std::size_t max_body = 1 << 20;
    atlas::ServerLimits limits;
};

// The command line and environment, then the configuration file the command line names.
// `env` looks an environment variable up (nothing when unset).
Result<ServiceOptions> read_options(int argc, const char* const* argv,
                                    const std::function<std::optional<std::string>(const char*)>& env);

// Reads the configuration file into `options`. It must be a regular file of this user that no
// one else may read or change, since it may hold the API key.
Status load_config_file(const std::filesystem::path& file, ServiceOptions& options);

class ServiceServer {
public:
    explicit ServiceServer(
        ServiceOptions options, Clock clock = [] { return std::chrono::system_clock::now(); });
    ~ServiceServer();
    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;

    // Binds and starts serving; the message when the address can't be bound.
    Status start();
    void stop();
    int port() const { return port_; }

    std::function<void(const std::string&)> log;

private:
    class Parser;
    void install();
    void say(const std::string& line) {
        if (log) log(line);
    }

    ServiceOptions options_;
    Generator generator_;
    std::unique_ptr<ReleaseFolder> releases_;
    std::unique_ptr<Parser> parser_;
    std::unique_ptr<atlas::Front> front_;
    int port_ = 0;
    bool loopback_ = true;
};

}  // namespace lf::service
