#pragma once
// Helpers of the service tests: a stand-in for Anthropic's Messages API, and the
// lumenfold-service program run as a child process.
#include <httplib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include "json.hpp"
#include "test_support.hpp"

namespace lf::test {

// Answers POST /v1/messages from a queue (the last answer repeats) and records each request.
class FakeMessagesApi {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    struct Seen {
        std::string path, body, api_key, version;
        lf::json parsed() const { return lf::json::parse(body); }
    };
    static Answer text(const std::string& reply) {
        return {200, lf::json{{"content", {{{"type", "text"}, {"text", reply}}}}, {"model", "m"}}.dump(), {}};
    }

    explicit FakeMessagesApi(std::vector<Answer> answers = {text("**Overview:** fine.")})
        : answers_(std::move(answers)) {
        server_.Post(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu_);
            seen_.push_back(
                {req.path, req.body, req.get_header_value("x-api-key"), req.get_header_value("anthropic-version")});
            const Answer& a = answers_[std::min(served_++, answers_.size() - 1)];
            res.status = a.status;
            for (auto& [k, v] : a.headers) res.set_header(k, v);
            res.set_content(a.body, "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~FakeMessagesApi() {
        server_.stop();
        thread_.join();
    }
    void answer(std::vector<Answer> answers) {
        std::lock_guard lock(mu_);
        answers_ = std::move(answers);
        served_ = 0;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mu_);
        return seen_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mu_;
    std::vector<Answer> answers_;
    std::size_t served_ = 0;
    std::vector<Seen> seen_;
};

// lumenfold-service as a child process, its output in a file; stopped with SIGTERM.
class ServiceProcess {
public:
    ServiceProcess(const fs::path& program, std::vector<std::string> args, const fs::path& log,
                   std::vector<std::string> env = {})
        : log_(log) {
        args.insert(args.begin(), program.string());
        // Everything the child needs is made before fork: only async-signal-safe calls after it.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0) _exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (fd >= 0) ::close(fd);
        // Waits for the line naming the port, or for the program to end.
        static const std::regex line(R"(Lumenfold service on port (\d+))");
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < until;) {
            std::smatch m;
            std::string text = output();
            if (std::regex_search(text, m, line)) {
                port_ = std::stoi(m[1]);
                return;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~ServiceProcess() { stop(); }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // The exit status after stopping (or of a program that ended by itself).
    int stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            pid_ = -1;
        }
        return exit_status_;
    }
    int port() const { return port_; }
    bool running() const { return pid_ > 0 && port_ > 0; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string output() const {
        std::ifstream f(log_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
    int exit_status_ = -1;
};

inline fs::path built_program(const char* name) {
    const char* dir = std::getenv("LF_BUILD_DIR");
    return fs::path(dir && *dir ? dir : LF_TEST_BUILD_DIR) / name;
}

}  // namespace lf::test
