// lumenfold-service: the plugin release and the AI generate operation for the launcher, the
// engine and the plugin.
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "service_server.hpp"

namespace {

// Printed by --help or -h; it lists every option read_options accepts.
constexpr const char* kUsage =
    "usage: lumenfold-service [--bind 127.0.0.1] [--port 8790] [--releases DIR] [--public-base URL]\n"
    "                         [--config FILE] [--anthropic-base URL] [--haiku-per-day N] [--sonnet-per-day N]\n"
    "\n"
    "  --releases DIR     offer the plugin in DIR (manifest.json, main.js, styles.css) to the launcher\n"
    "  --public-base URL  the address clients use, for download links (default: the request's host)\n"
    "  --config FILE      JSON settings, readable by you alone: api_key, anthropic_base, haiku_model,\n"
    "                     sonnet_model, haiku_per_day, sonnet_per_day\n"
    "  ANTHROPIC_API_KEY  the API key may come from the environment instead\n"
    "Without an API key every answer is written offline from the note's own text.\n";

std::mutex log_mu;

// The lock keeps lines logged by several server threads from interleaving, and endl flushes each
// line at once.
void log_line(const std::string& line) {
    std::lock_guard lock(log_mu);
    std::cerr << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    // --help is looked for before any parsing, so "--port x --help" prints the usage and exits
    // with 0 rather than reporting the bad port.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << kUsage;
            return 0;
        }
    // Environment lookups go through this function, so read_options itself never calls getenv.
    auto options = lf::service::read_options(argc, argv, [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
    if (!options) {
        std::cerr << "lumenfold-service: " << options.error() << '\n';
        // Exit code 2 is for a bad command line or configuration and 1 for a server that couldn't
        // start.
        return 2;
    }
    // The key stays in this process: child processes never see it.
    ::unsetenv("ANTHROPIC_API_KEY");
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Blocked before any thread starts, so only the wait below takes them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // With SIGPIPE ignored, writing to a socket the client closed returns an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);

    // Read before the options are moved into the server, which leaves *options unusable for this.
    const bool claude = !options->generator.claude.key.empty();
    lf::service::ServiceServer server(std::move(*options));
    server.log = log_line;
    if (auto st = server.start(); !st) {
        std::cerr << "lumenfold-service: " << st.error() << '\n';
        return 1;
    }
    std::cout << "Lumenfold service on port " << server.port() << " ("
              << (claude ? "answers from Claude" : "answers written offline from the notes") << ")" << std::endl;
    int sig = 0;
    // Blocks until SIGINT or SIGTERM arrives. Then the server is stopped and main returns 0.
    sigwait(&stop_signals, &sig);
    log_line("Stopping.");
    server.stop();
    return 0;
}
