/*
 * Builds the service's settings from the command line, the environment and a configuration file,
 * then serves HTTP with cpp-httplib's parser on top of the atlas front, which owns the listening
 * socket and the connections. The front calls Parser::serve once per request; serve reports
 * whether the connection may carry another request. A pre-routing handler screens every request by
 * Host, Sec-Fetch-Site, method, path and, for generate, the body headers, before any route runs.
 * The routes answer status, the plugin release and its files from ReleaseFolder, and generate from
 * Generator. start() must run before serving, and stop() ends it.
 */
#include "service_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "files.hpp"
#include "http_client.hpp"
#include "json.hpp"
#include "text.hpp"

namespace lf::service {

namespace {

constexpr std::size_t kMaxConfigBytes = 64 * 1024;

// Accepts only a whole string of digits with an optional minus: "8790" gives 8790, "-1" gives -1
// (each caller's range check then refuses it), and "", "87a" or " 87" give nothing.
std::optional<long> number(std::string_view s) {
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string without_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// The key is sent to this address: plain http only to this computer.
Status check_model_base(const std::string& base) {
    // https needs a host; http passes only when url_is_loopback says the address names this
    // computer.
    const std::string scheme = url_scheme(base);
    if (scheme == "https" && !url_host(base).empty()) return {};
    if (scheme == "http" && url_is_loopback(base)) return {};
    return fail("The Anthropic address must be an https address (plain http only to 127.0.0.1).");
}

std::string host_part(std::string h) {
    h = std::string(trim_ascii(h));
    if (!h.empty() && h[0] == '[') {
        auto close = h.find(']');
        return ascii_lower(close == std::string::npos ? h.substr(1) : h.substr(1, close - 1));
    }
    if (std::count(h.begin(), h.end(), ':') == 1) h = h.substr(0, h.find(':'));
    return ascii_lower(h);
}

// For example, "Application/JSON ; charset=utf-8" gives "application/json", so parameters and case
// don't affect the check.
std::string media_type(const std::string& content_type) {
    return ascii_lower(trim_ascii(std::string_view(content_type).substr(0, content_type.find(';'))));
}

// Allows only letters, digits and . - : [ ], at most 255 characters, because the Host header is
// copied into download links. "a/b" or "a b" is refused, and the caller then falls back to
// 127.0.0.1.
bool plain_host(const std::string& h) {
    if (h.empty() || h.size() > 255) return false;
    for (char c : h)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
            return false;
    return true;
}

// Only lower-case hex of exactly 64 characters passes, so an upper-case digest is answered with
// 404 before the release folder is searched.
bool hex64(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    // With error_handler_t::replace, invalid UTF-8 in any string is dumped as a replacement
    // character instead of throwing while the answer is written.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

// Lets a restarted service bind the port again while connections of the earlier process are still
// closing.
void reuse_address(int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// The logger sets this flag and Parser::serve reads it. It is per thread because each thread
// serves its own connection and must see only its own request's answer.
thread_local bool tl_closes = false;

}  // namespace

// Opens with O_NOFOLLOW, so a symbolic link as the last part of the path is refused. O_NONBLOCK
// keeps a FIFO from blocking open() before the S_ISREG check refuses it. Every return after a
// successful open goes through refuse, which closes the descriptor first, except the loop's normal
// end, which closes it itself.
Status load_config_file(const std::filesystem::path& file, ServiceOptions& options) {
    const std::string shown = path_text(file);
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail("Couldn't read " + shown + ": " + os_error_text(errno));
    struct stat st {};
    std::string bytes;
    auto refuse = [&](const std::string& why) {
        ::close(fd);
        return fail("The configuration " + shown + " " + why);
    };
    if (::fstat(fd, &st) != 0) return refuse("can't be read: " + os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return refuse("isn't a regular file.");
    if (st.st_uid != ::geteuid()) return refuse("belongs to another user.");
    // It may hold the API key: nobody else may read or change it.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return refuse("can be read or changed by other users. Make it yours alone: chmod 600 " + shown);
    // The size is checked before reading and again while reading, because the file can grow
    // between fstat and read.
    if (st.st_size > static_cast<off_t>(kMaxConfigBytes)) return refuse("is too large.");
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse("can't be read: " + os_error_text(errno));
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxConfigBytes) return refuse("is too large.");
    }
    ::close(fd);
    std::string reason;
    // The reason names a place, never the text: the file holds a secret.
    auto doc = parse_json(bytes, true, &reason);
    if (!doc || !doc->is_object())
        return fail("The configuration " + shown + " isn't a JSON object" + (reason.empty() ? "." : ": " + reason));
    auto& g = options.generator;
    // Each key is applied as it is met. An unknown key or a value of the wrong type fails the
    // whole file, and keys applied before it stay in options.
    for (auto& [key, value] : doc->items()) {
        auto text = [&]() -> Result<std::string> {
            if (!value.is_string()) return fail("The configuration's \"" + key + "\" must be text.");
            return value.get<std::string>();
        };
        auto count = [&]() -> Result<int> {
            if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > 1'000'000)
                return fail("The configuration's \"" + key + "\" must be a whole number from 0 to 1000000.");
            return static_cast<int>(value.get<long long>());
        };
        if (key == "api_key") {
            auto v = text();
            if (!v) return fail(v.error());
            // Replaces any key taken from the environment, since read_options loads the file after
            // reading ANTHROPIC_API_KEY. An empty "api_key" leaves the key empty.
            g.claude.key = trim(*v);
        } else if (key == "anthropic_base") {
            auto v = text();
            if (!v) return fail(v.error());
            g.claude.base = without_trailing_slashes(trim(*v));
        } else if (key == "haiku_model" || key == "sonnet_model") {
            auto v = text();
            if (!v || trim(*v).empty()) return fail("The configuration's \"" + key + "\" must be a model name.");
            (key == "haiku_model" ? g.claude.haiku_model : g.claude.sonnet_model) = trim(*v);
        } else if (key == "haiku_per_day" || key == "sonnet_per_day") {
            auto v = count();
            if (!v) return fail(v.error());
            (key == "haiku_per_day" ? g.haiku_per_day : g.sonnet_per_day) = *v;
        } else {
            return fail("The configuration names \"" + key + "\", which the service doesn't know.");
        }
    }
    return {};
}

// Every option takes exactly one value, and an unknown option fails at once. The API key is then
// taken from the environment, the configuration file replaces whatever it names, and
// --anthropic-base is applied last, so it wins over the file's anthropic_base. The final address
// is checked only after all sources are applied.
Result<ServiceOptions> read_options(int argc, const char* const* argv,
                                    const std::function<std::optional<std::string>(const char*)>& env) {
    ServiceOptions o;
    std::optional<std::filesystem::path> config;
    std::optional<std::string> model_base;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> Result<std::string> {
            if (i + 1 >= argc) return fail(arg + " needs a value.");
            return std::string(argv[++i]);
        };
        Result<std::string> v = std::string();
        if (arg == "--bind" || arg == "--port" || arg == "--releases" || arg == "--public-base" || arg == "--config" ||
            arg == "--anthropic-base" || arg == "--haiku-per-day" || arg == "--sonnet-per-day") {
            v = value();
            if (!v) return fail(v.error());
        } else {
            return fail("Unknown option " + arg + ". Run lumenfold-service --help.");
        }
        const std::string& s = *v;
        if (arg == "--bind") {
            // Only IPv4 is accepted, since the server binds an IPv4 socket and the constructor
            // reads the first octet to decide whether it is bound to this computer.
            in_addr a{};
            if (::inet_pton(AF_INET, s.c_str(), &a) != 1)
                return fail("--bind takes an IPv4 address such as 127.0.0.1.");
            o.bind = s;
        } else if (arg == "--port") {
            auto n = number(s);
            // Port 0 is accepted: the system picks a free port, and start() reads it back.
            if (!n || *n < 0 || *n > 65535) return fail("--port takes a number from 0 to 65535.");
            o.port = static_cast<int>(*n);
        } else if (arg == "--releases") {
            o.releases = path_from_utf8(s);
        } else if (arg == "--public-base") {
            std::string b = without_trailing_slashes(trim(s));
            if ((url_scheme(b) != "http" && url_scheme(b) != "https") || url_host(b).empty())
                return fail("--public-base takes an http or https address.");
            o.public_base = b;
        } else if (arg == "--config") {
            config = path_from_utf8(s);
        } else if (arg == "--anthropic-base") {
            model_base = without_trailing_slashes(trim(s));
        } else {
            auto n = number(s);
            if (!n || *n < 0 || *n > 1'000'000) return fail(arg + " takes a number from 0 to 1000000.");
            (arg == "--haiku-per-day" ? o.generator.haiku_per_day : o.generator.sonnet_per_day) = static_cast<int>(*n);
        }
    }
    if (auto key = env("ANTHROPIC_API_KEY"); key && !trim(*key).empty()) o.generator.claude.key = trim(*key);
    if (config)
        if (auto st = load_config_file(*config, o); !st) return fail(st.error());
    if (model_base) o.generator.claude.base = *model_base;
    if (auto st = check_model_base(o.generator.claude.base); !st) return fail(st.error());
    return o;
}

// cpp-httplib's parser and router, driven one request at a time by the front.
class ServiceServer::Parser : public httplib::Server {
public:
    // cpp-httplib counts the server as running while svr_sock_ is not INVALID_SOCKET. Because the
    // front holds the real listening socket, 0 marks running and INVALID_SOCKET stopped, which
    // ends keep-alive loops.
    void set_running(bool on) { svr_sock_ = on ? 0 : INVALID_SOCKET; }
    // Handles exactly one request from the connection. It returns false when processing failed,
    // when httplib closed the connection, or when the answer carried Connection: close, and
    // tl_closes is cleared first so an earlier request can't leave it set.
    bool serve(atlas::Connection& conn, bool last, std::chrono::milliseconds io_timeout) {
        atlas::ConnectionStream strm(conn, io_timeout);
        bool closed = false;
        tl_closes = false;
        bool ok = process_request(strm, last, closed, nullptr);
        return ok && !closed && !tl_closes;
    }
};

ServiceServer::ServiceServer(ServiceOptions options, Clock clock)
    : options_(std::move(options)), generator_(options_.generator, std::move(clock)) {
    // Both logs go through say(), which reads log at each call, so a log set after construction,
    // as main does, still receives these lines.
    generator_.log = [this](const std::string& line) { say(line); };
    if (options_.releases) {
        releases_ = std::make_unique<ReleaseFolder>(*options_.releases);
        releases_->log = [this](const std::string& line) { say(line); };
    }
    in_addr a{};
    ::inet_pton(AF_INET, options_.bind.c_str(), &a);
    loopback_ = (ntohl(a.s_addr) >> 24) == 127;
}

ServiceServer::~ServiceServer() { stop(); }

void ServiceServer::install() {
    using HR = httplib::Server::HandlerResponse;
    parser_ = std::make_unique<Parser>();
    // cpp-httplib takes whole seconds, so for example an idle timeout of 500 ms rounds down to 0
    // and is raised to 1.
    parser_->set_keep_alive_timeout(std::max<time_t>(1, options_.limits.idle_timeout.count() / 1000));
    parser_->set_keep_alive_max_count(static_cast<std::size_t>(options_.limits.keep_alive_max));
    parser_->set_payload_max_length(options_.max_body);
    parser_->set_logger([](const httplib::Request&, const httplib::Response& res) {
        // The logger runs after each answer is built, so a refusal that set Connection: close ends
        // the connection in serve.
        if (res.get_header_value("Connection") == "close") tl_closes = true;
    });
    parser_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        auto refuse = [&](int status, const char* code, const std::string& msg) {
            send_json(res, status, json{{"error", code}, {"message", msg}});
            // The body stays unread, so the connection can't carry another request.
            res.set_header("Connection", "close");
            return HR::Handled;
        };
        // Bound to this computer, the service answers only names of this computer (or the
        // public address it was given), so a web page can't reach it by a name it controls.
        if (loopback_) {
            // An absent Host header gives "", which matches none of the allowed names and is
            // refused when bound to loopback.
            const std::string host = host_part(req.get_header_value("Host"));
            bool ok = host == "127.0.0.1" || host == "localhost" || host == "::1" || host == options_.bind ||
                      (!options_.public_base.empty() && host == url_host(options_.public_base));
            if (!ok) return refuse(403, "forbidden", "The service only answers on this computer.");
        }
        // Browsers send Sec-Fetch-Site on their own, so only requests from other sites' pages are
        // refused here; clients that don't send it pass.
        if (ascii_lower(req.get_header_value("Sec-Fetch-Site")) == "cross-site")
            return refuse(403, "forbidden", "The service doesn't answer other web sites.");
        // HEAD passes with GET, and any other method on these paths ends in the 404 below.
        const bool get = req.method == "GET" || req.method == "HEAD";
        if (get && (req.path == "/api/plugin-release" || req.path == "/api/status" ||
                    starts_with(req.path, "/api/plugin-files/")))
            return HR::Unhandled;
        if (req.method == "POST" && req.path == "/api/generate") {
            if (media_type(req.get_header_value("Content-Type")) != "application/json")
                return refuse(415, "unsupported_media_type", "Send the request as application/json.");
            // The limits are enforced on the header before the body is read: a missing or
            // non-numeric length gives 411, "0" gives 400, and more than max_body gives 413, while
            // a chunked body without Content-Length is refused.
            std::string len = req.get_header_value("Content-Length");
            auto n = number(len);
            if (len.empty() || !n) return refuse(411, "length_required", "The request needs a Content-Length.");
            if (*n <= 0) return refuse(400, "bad_request", "The request body is empty.");
            if (static_cast<unsigned long>(*n) > options_.max_body)
                return refuse(413, "too_large", "That note is too long to send at once. Try a shorter one.");
            return HR::Unhandled;
        }
        return refuse(404, "not_found", "Not found.");
    });
    parser_->Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
        send_json(res, 200,
                  json{{"ok", true},
                       {"writer", generator_.uses_claude() ? "claude" : "offline"},
                       {"releases", static_cast<bool>(releases_)}});
    });
    parser_->Get("/api/plugin-release", [this](const httplib::Request& req, httplib::Response& res) {
        if (!releases_)
            return send_json(res, 404, json{{"error", "no_release"}, {"message", "No plugin release is offered."}});
        std::string base = options_.public_base;
        if (base.empty()) {
            std::string host = req.get_header_value("Host");
            base = plain_host(host) ? "http://" + host : "http://127.0.0.1:" + std::to_string(port_);
        }
        HttpAnswer a = releases_->release(base);
        res.status = a.status;
        res.set_header("Cache-Control", "no-store");
        res.set_content(a.body, a.content_type);
    });
    parser_->Get(R"(/api/plugin-files/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string digest = req.matches[1], name = req.matches[2];
        // Only the three plugin names and a lower-case 64-hex digest reach the release folder;
        // everything else gets the same 404 as an unknown digest.
        if (!releases_ || !hex64(digest) || (name != "main.js" && name != "manifest.json" && name != "styles.css"))
            return send_json(res, 404, json{{"error", "not_found"}, {"message", "No such file."}});
        HttpAnswer a = releases_->file(digest, name);
        res.status = a.status;
        // The address names the content: it never changes.
        res.set_header("Cache-Control", a.status == 200 ? "public, max-age=31536000, immutable" : "no-store");
        res.set_content(a.body, a.content_type);
    });
    parser_->Post("/api/generate", [this](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        std::string body;
        bool over = false;
        // Collection stops once the body would pass max_body, even if fewer bytes were announced
        // in Content-Length.
        reader([&](const char* data, std::size_t n) {
            if (body.size() + n > options_.max_body) {
                over = true;
                return false;
            }
            body.append(data, n);
            return true;
        });
        if (over)
            return send_json(
                res, 413,
                json{{"error", "too_large"}, {"message", "That note is too long to send at once. Try a shorter one."}});
        GenerateAnswer a = generator_.generate(body, req.remote_addr);
        send_json(res, a.status, a.body);
    });
    parser_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Only answers that no handler filled are given a JSON body; 413 keeps its too_large code
        // and every other status is reported as bad_request.
        if (res.body.empty())
            send_json(res, res.status,
                      json{{"error", res.status == 413 ? "too_large" : "bad_request"},
                           {"message", "The service couldn't read that request."}});
    });
    auto io = options_.limits.io_timeout;
    // The front calls this once per request on a connection; last is passed to httplib as the
    // final request the connection may carry.
    front_ = std::make_unique<atlas::Front>(
        options_.limits, [this, io](atlas::Connection& conn, bool last) { return parser_->serve(conn, last, io); });
}

Status ServiceServer::start() {
    // The parser and front are built again on each start, so options such as limits are read at
    // this point.
    install();
    in_addr a{};
    if (::inet_pton(AF_INET, options_.bind.c_str(), &a) != 1)
        return fail("The address " + options_.bind + " isn't an IPv4 address.");
    // The listening socket stays the front's; it is seen here once to read back the port the
    // system chose for port 0.
    int sock = -1;
    // The front calls this with its listening socket before binding, so SO_REUSEADDR is set in
    // time and the descriptor is kept for getsockname.
    auto options = [&sock](int fd) {
        reuse_address(fd);
        sock = fd;
    };
    if (!front_->bind(options_.port, options, ntohl(a.s_addr)))
        return fail("Couldn't listen on " + options_.bind + ":" + std::to_string(options_.port) +
                    ". Another program may be using that port; pick another with --port.");
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return fail("Couldn't read the service's port.");
    port_ = ntohs(addr.sin_port);
    // The parser is marked running before the front starts, so the first connection is not handled
    // as one of a stopped server.
    parser_->set_running(true);
    front_->start();
    return {};
}

void ServiceServer::stop() {
    // Before start() both pointers are null and nothing happens, which lets the destructor call
    // stop() on a server that never started.
    if (parser_) parser_->set_running(false);
    if (front_) front_->stop();
}

}  // namespace lf::service
