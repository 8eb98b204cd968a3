/*
 * Runs the phone link: a second HTTP server whose connections come from a Front and are parsed by
 * cpp-httplib through Handler, serving the viewer to a phone that holds the secret. PhoneLink owns
 * the secret, the config file it is saved in, the pending pairing tokens and the spent action
 * signatures, all guarded by mu_. Handler reads them through PhoneLink's methods. Each request
 * meets pre() first, which screens POSTs before any body is read. Then get() or post() routes by
 * the secret path prefix, /act, /pair/ or the ma cookie, and hands allowed paths to the viewer's
 * own route table. start() must have bound and started the front before base(), actions() and
 * pairing_address() give anything but empty answers.
 */
#include "phone_link.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "atlas_log.hpp"
#include "files.hpp"
#include "page_build.hpp"
#include "server.hpp"
#include "text.hpp"
#include "viewer_page.hpp"
#include "calendar/reminders.hpp"

namespace lf::atlas::phone {

std::string new_secret() {
    unsigned char bytes[18];
    // A failed random draw throws instead of going on. Because load() calls this outside its try
    // block, the failure leaves the PhoneLink constructor.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("No random bytes for the phone link's secret.");
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Each pass packs 3 bytes into 24 bits and emits four 6-bit table indices. 18 bytes make 6
    // passes and 24 characters, and since 18 is a multiple of 3 there is never a partial group to
    // pad.
    for (std::size_t i = 0; i < sizeof bytes; i += 3) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    }
    return out;
}

bool same_secret(const std::string& a, const std::string& b) {
    // An empty a never matches, so a missing cookie or signature is refused even against an empty
    // secret. Unequal lengths return at once, so only the length affects the timing.
    if (a.empty() || a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string action_signature(const std::string& secret, const std::string& op, const std::string& id) {
    // op and id are joined with a newline into one message. act() rebuilds this same string from
    // the request to check a signature.
    std::string msg = op + "\n" + id;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), mac, &len);
    std::string hex;
    char buf[3];
    // Only the first 16 MAC bytes are kept, which gives 32 hex characters. The bound on len also
    // stops early if HMAC wrote fewer.
    for (unsigned i = 0; i < 16 && i < len; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", mac[i]);
        hex += buf;
    }
    return hex;
}

std::string home_address() {
    // A failure at any step (no socket, no route, a failed conversion) leaves the loopback address
    // as the answer.
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return "127.0.0.1";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1);
    ::inet_pton(AF_INET, "10.255.255.255", &to.sin_addr);
    std::string out = "127.0.0.1";
    sockaddr_in me{};
    socklen_t len = sizeof me;
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&me), &len) == 0) {
        char buf[INET_ADDRSTRLEN];
        if (::inet_ntop(AF_INET, &me.sin_addr, buf, sizeof buf) && std::string(buf) != "0.0.0.0") out = buf;
    }
    ::close(s);
    return out;
}

std::string masked(const std::string& address, const std::string& secret) {
    // Every occurrence of the secret becomes four bullets, so a log line keeps the URL's shape
    // without the secret. An empty secret leaves the address as it is.
    return secret.empty() ? address : replace_all(address, secret, "\u2022\u2022\u2022\u2022");
}

namespace {

// Escapes the five characters that matter in HTML text and quoted attributes. It is used for the
// base URL in phone_page, and for reminder text and error messages in act().
std::string html_escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Exact GET paths that a phone with the ma cookie may reach. get() forwards these, plus anything
// under /pdfjs/, to the viewer's routes.
const char* kPhoneGets[] = {"/",         "/index.html", "/events",        "/version",    "/settings", "/note",
                            "/noteraw",  "/history",    "/search",        "/similar",    "/health",   "/tasks",
                            "/calendar", "/reminders",  "/notifications", "/timerstate", "/pdfs",     "/pdf"};
// Exact POST paths that a phone with the cookie may reach. pre() checks this list before the body
// is read, and post() then runs the viewer's handler.
const char* kPhonePosts[] = {"/settings", "/savenote",  "/restore",       "/create", "/daily",
                             "/capture",  "/reminders", "/notifications", "/push"};

// Linear exact comparison: "/note" matches only "/note", not "/notes" or "/note/x".
bool listed(const char* const* list, std::size_t n, const std::string& path) {
    for (std::size_t i = 0; i < n; ++i)
        if (path == list[i]) return true;
    return false;
}

std::string cookie_value(const httplib::Request& req, const std::string& name) {
    // Walks every Cookie header and every ';'-separated part, and the first part starting with
    // name= wins. When none does, the result is "", which same_secret never accepts.
    for (auto [it, end] = req.headers.equal_range("Cookie"); it != end; ++it)
        for (auto& part : split(it->second, ';')) {
            std::string p(trim_ascii(part));
            if (starts_with(p, name + "=")) return p.substr(name.size() + 1);
        }
    return "";
}

std::string media_type(const std::string& content_type) {
    // Drops parameters after the first ';', then trims and lowercases, so "Application/JSON;
    // charset=utf-8" becomes "application/json".
    return ascii_lower(trim_ascii(std::string_view(content_type).substr(0, content_type.find(';'))));
}

// The logger sets this when a response carries Connection: close, and serve() reads it on the same
// worker thread. serve() clears it before each request, so one response's close can't carry over
// to the next request that thread handles.
thread_local bool tl_closes = false;

}  // namespace

// The link's request handling: cpp-httplib's parser behind our bounded front.
class Handler : public httplib::Server {
public:
    // Both routes match every path, so all routing happens in get() and post() after pre() has
    // screened the request. The logger is used only to notice closing responses.
    explicit Handler(PhoneLink& link) : link_(link) {
        set_keep_alive_timeout(5);
        set_payload_max_length(40000000);
        set_logger([](const httplib::Request&, const httplib::Response& res) {
            if (res.get_header_value("Connection") == "close") tl_closes = true;
        });
        set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return pre(req, res); });
        Get(".*", [this](const httplib::Request& req, httplib::Response& res) { get(req, res); });
        Post(".*", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& r) {
            post(req, res, r);
        });
    }
    // Connections come from the Front, not from httplib's own listen. httplib's server reads
    // svr_sock_ as its running state, so 0 marks it running and INVALID_SOCKET marks it stopped.
    void set_running(bool on) { svr_sock_ = on ? 0 : INVALID_SOCKET; }
    // Handles one request on conn with a 10 s stream timeout. true tells the front the connection
    // may carry another request; false means it is finished, because httplib closed it or the
    // response asked for Connection: close.
    bool serve(Connection& conn, bool last) {
        ConnectionStream strm(conn, std::chrono::milliseconds(10000));
        bool closed = false;
        tl_closes = false;
        bool ok = process_request(strm, last, closed, nullptr);
        return ok && !closed && !tl_closes;
    }

private:
    // One answer for every path the phone may not reach, so unknown paths and refused ones look
    // the same. close is set where an unread body may still be on the connection.
    static void not_found(httplib::Response& res, bool close = false) {
        res.status = 404;
        res.set_header("Cache-Control", "no-store");
        if (close) res.set_header("Connection", "close");
        res.set_content("Not found.", "text/plain");
    }

    // The secret's prefix ("/<secret>" then "/" or nothing): gives the rest, or none.
    std::optional<std::string> below_secret(const std::string& path) const {
        std::string secret = link_.secret();
        // With a 24-character secret the path needs at least 25 characters. "/<secret>" gives "",
        // "/<secret>/app" gives "app", and "/<secret>x" gives none.
        if (path.size() < secret.size() + 1) return std::nullopt;
        std::string first = path.substr(1, secret.size());
        // The candidate is compared in constant time before anything else about it is used.
        if (!same_secret(first, secret)) return std::nullopt;
        std::string rest = path.substr(1 + secret.size());
        if (!rest.empty() && rest[0] != '/') return std::nullopt;
        return rest.empty() ? "" : rest.substr(1);
    }
    // The cookie set by pair() or by the pages behind the secret must equal the current secret.
    bool has_cookie(const httplib::Request& req) const { return same_secret(cookie_value(req, "ma"), link_.secret()); }

    // Runs before routing and before any POST body is read, so a refused upload is never read.
    // Every refusal here sets Connection: close. The logger sees that header, and serve() then
    // ends the connection instead of parsing the unread body as the next request.
    httplib::Server::HandlerResponse pre(const httplib::Request& req, httplib::Response& res) {
        using HR = httplib::Server::HandlerResponse;
        if (req.method == "GET" || req.method == "HEAD") return HR::Unhandled;
        // Any method other than GET, HEAD and POST gets a 404 and a closed connection.
        if (req.method != "POST") return not_found(res, true), HR::Handled;
        if (req.path == "/act" || below_secret(req.path)) return HR::Unhandled;  // no body is read
        const RouteTable::Post* post = link_.viewer().routes.find_post(req.path);
        // A POST must be a known viewer route that is not raw, sent with the cookie and listed in
        // kPhonePosts. All four failures give the same 404.
        if (!post || post->raw || !has_cookie(req) || !listed(kPhonePosts, std::size(kPhonePosts), req.path))
            return not_found(res, true), HR::Handled;
        std::string len = req.get_header_value("Content-Length");
        char* end = nullptr;
        // strtoull stops end at the first non-digit, so "12abc" leaves end on 'a' and is refused
        // below. An empty header never sets end.
        unsigned long long n = len.empty() ? 0 : std::strtoull(len.c_str(), &end, 10);
        // The media type is checked before the length, so a wrong type gets 415 even when the
        // length is bad too.
        if (media_type(req.get_header_value("Content-Type")) != post->media_type) {
            res.status = 415;
            res.set_header("Connection", "close");
            return HR::Handled;
        }
        // A missing, non-numeric, zero or over-limit length gets 413. A body sent without
        // Content-Length lands here as missing.
        if (len.empty() || (end && *end) || n == 0 || n > post->limit) {
            res.status = 413;
            res.set_header("Connection", "close");
            return HR::Handled;
        }
        return HR::Unhandled;
    }

    void phone_page(httplib::Response& res, bool set_cookie) {
        // The policy is worked out once per process from the page template and reused for every
        // phone page.
        static const std::string policy = page_policy(page::viewer_template());
        Viewer& v = link_.viewer();
        std::string html = build_html(v.brain.data(true, false, true), false);
        std::string base = link_.base();
        std::string head =
            "<meta name=\"apple-mobile-web-app-capable\" content=\"yes\">\n"
            "<meta name=\"mobile-web-app-capable\" content=\"yes\">\n"
            "<meta name=\"apple-mobile-web-app-status-bar-style\" content=\"black-translucent\">\n"
            "<meta name=\"apple-mobile-web-app-title\" content=\"Mind Atlas\">\n"
            "<meta name=\"theme-color\" content=\"#05070e\">\n"
            "<link rel=\"apple-touch-icon\" href=\"" +
            html_escape(base) +
            "/icon.png\">\n"
            "<link rel=\"manifest\" href=\"" +
            html_escape(base) + "/manifest.json\">\n";
        // The home-screen tags go just before </head>; a page without </head> is sent without
        // them. Their URLs start from base(), which carries the secret.
        if (auto at = html.find("</head>"); at != std::string::npos) html.insert(at, head);
        // Only pages behind the secret set the cookie. The root page is reached only with the
        // cookie already present.
        if (set_cookie) set_secret_cookie(res);
        res.set_header("Content-Security-Policy", policy);
        res.set_header("Cache-Control", "no-store");
        res.set_content(html, "text/html; charset=utf-8");
    }
    void set_secret_cookie(httplib::Response& res) {
        // Max-Age 31536000 is 365 days. SameSite=Strict keeps the cookie off requests started by
        // other sites, and HttpOnly keeps page scripts from reading it.
        res.set_header("Set-Cookie", "ma=" + link_.secret() + "; Max-Age=31536000; Path=/; SameSite=Strict; HttpOnly");
    }

    // Runs a reminder's Done or Snooze from a push button. No cookie is needed, only a signature
    // that matches op and id under the current secret and has not been spent. Missing fields, a
    // bad or spent signature and an empty model result all get 404.
    void act(const httplib::Request& req, httplib::Response& res) {
        std::string op = req.get_param_value("op"), id = req.get_param_value("id"), sig = req.get_param_value("sig");
        if ((op != "done" && op != "snooze") || id.empty() || sig.empty()) return not_found(res);
        // Both the signature match and the spent check happen before anything changes.
        if (!same_secret(sig, action_signature(link_.secret(), op, id)) || !link_.signature_fresh(sig))
            return not_found(res);
        Viewer& v = link_.viewer();
        std::optional<std::string> text;
        try {
            text = calendar::model_of(v).act(op, id);
        } catch (const Refusal& e) {
            // The note couldn't be rewritten: the signature stays good for another try.
            log_line(std::string("(phone link: ") + e.what() + ")");
            // Only a 503 Refusal keeps its status; every other Refusal becomes 500.
            res.status = e.status == 503 ? 503 : 500;
            res.set_header("Cache-Control", "no-store");
            res.set_content(html_escape(e.what()), "text/html; charset=utf-8");
            return;
        }
        // An empty result leaves the signature unspent and answers 404.
        if (!text) return not_found(res);
        // The signature is spent only after the model acted. Then every page is told to reload its
        // reminders.
        link_.spend_signature(sig);
        v.hub.send(json{{"kind", "reminders"}});
        std::string said = op == "done" ? "Done" : "Snoozed for an hour";
        res.set_header("Cache-Control", "no-store");
        res.set_content(
            "<!doctype html><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
            "<title>Mind Atlas</title><p>" +
                said + ": " + html_escape(*text) + "</p>\n",
            "text/html; charset=utf-8");
    }

    void pair(const std::string& token, httplib::Response& res) {
        // An unknown, expired or already used token gets 404.
        if (!link_.spend_pairing(token)) return not_found(res);
        set_secret_cookie(res);
        // The next address is opened from this page, so the (same-site only) cookie goes along.
        res.set_header("Cache-Control", "no-store");
        res.set_content(
            "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=/\">"
            "<title>Mind Atlas</title><p><a href=\"/\">Open Mind Atlas</a></p>\n",
            "text/html; charset=utf-8");
    }

    // Serves the paths below the secret: "" and "app" give the page with the cookie, followed by
    // the manifest, icon, calendar feed and act. Anything else gets 404.
    void below(const std::string& rest, const httplib::Request& req, httplib::Response& res) {
        std::string secret = link_.secret();
        if (rest.empty() || rest == "app") return phone_page(res, true);
        if (rest == "manifest.json") {
            json m = json::object();
            m["name"] = "Mind Atlas";
            m["short_name"] = "Mind Atlas";
            // start_url keeps the secret, so the home-screen app always opens through the
            // cookie-setting page. Scope "/" also covers the cookie-only paths.
            m["start_url"] = "/" + secret + "/app";
            m["scope"] = "/";
            m["display"] = "standalone";
            m["background_color"] = "#05070e";
            m["theme_color"] = "#05070e";
            m["icons"] =
                json::array({json{{"src", "/" + secret + "/icon.png"}, {"sizes", "180x180"}, {"type", "image/png"}}});
            res.set_header("Cache-Control", "no-store");
            return res.set_content(m.dump(), "application/manifest+json");
        }
        if (rest == "icon.png") {
            res.set_header("Cache-Control", "no-store");
            return res.set_content(app_icon_png(), "image/png");
        }
        // The calendar feed goes to the viewer's own /calendar.ics route. The secret in the path
        // stands in for the cookie here.
        if (rest == "calendar.ics") return forward("/calendar.ics", req, res);
        if (rest == "act") return act(req, res);
        not_found(res);
    }

    // Runs a viewer GET handler for the phone with call.phone set. Errors thrown by the handler
    // become responses with the Refusal's status, or 500 for any other exception.
    void forward(const std::string& path, const httplib::Request& req, httplib::Response& res) {
        Viewer& v = link_.viewer();
        const RouteHandler* h = v.routes.find_get(path);
        if (!h) return not_found(res);
        Call call{req, res, v};
        call.phone = true;
        // A NUL in any query name or value stops the request with 400 before the handler sees it.
        for (const auto& [key, value] : req.params)
            if (value.find('\0') != std::string::npos || key.find('\0') != std::string::npos)
                return call.send_error(400, "A name in this request has a NUL character in it.");
        try {
            (*h)(call);
        } catch (const Refusal& r) {
            call.send_error(r.status, r.what());
        } catch (const std::exception& e) {
            call.send_error(500, e.what());
        }
    }

    // The order matters: the secret prefix, /act and /pair/ each pass without the cookie. The
    // cookie is required only after them, for the page and the listed paths.
    void get(const httplib::Request& req, httplib::Response& res) {
        const std::string& path = req.path;
        if (auto rest = below_secret(path)) return below(*rest, req, res);
        if (path == "/act") return act(req, res);
        // "/pair/" is 6 characters, so "/pair/abc" passes "abc" to pair().
        if (starts_with(path, "/pair/")) return pair(path.substr(6), res);
        if (!has_cookie(req)) return not_found(res);
        // The root page is sent without Set-Cookie because the cookie is already there.
        if (path == "/" || path == "/index.html") return phone_page(res, false);
        if (listed(kPhoneGets, std::size(kPhoneGets), path) || starts_with(path, "/pdfjs/"))
            return forward(path, req, res);
        not_found(res);
    }

    void post(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        if (auto rest = below_secret(req.path)) return *rest == "act" ? act(req, res) : not_found(res);
        // actions() builds its buttons as POSTs to /act at the root.
        if (req.path == "/act") return act(req, res);
        // Any other POST has already passed pre()'s cookie, list, type and length checks, so its
        // body is streamed straight into the viewer's handler.
        Viewer& v = link_.viewer();
        const RouteTable::Post* post = v.routes.find_post(req.path);
        if (!post) return not_found(res);
        Call call{req, res, v};
        call.phone = true;
        v.serve_post(call, *post, reader);
    }

    PhoneLink& link_;
};

// load() reads or makes the secret at once, so secret() has a value before start().
PhoneLink::PhoneLink(Viewer& viewer, std::filesystem::path config_file)
    : viewer_(viewer), file_(std::move(config_file)) {
    load();
}

PhoneLink::~PhoneLink() {
    // The front is taken out under the lock and stopped outside it, because request threads lock
    // mu_ in secret(), signature_fresh() and the others.
    std::shared_ptr<Front> f;
    {
        std::lock_guard<std::mutex> g(mu_);
        f = std::move(front_);
    }
    if (f) f->stop();
}

void PhoneLink::load() {
    std::lock_guard<std::mutex> g(mu_);
    try {
        // A missing or unreadable file, or bad JSON, starts from an empty object.
        cfg_ = read_json_object(file_);
    } catch (...) {
        cfg_ = json::object();
    }
    auto tok = cfg_.find("token");
    // A stored token that is not text, or is shorter than 24 characters, is replaced and the new
    // one saved. Cookies and addresses made with the old one then no longer match.
    if (tok != cfg_.end() && tok->is_string() && tok->get<std::string>().size() >= 24) {
        secret_ = tok->get<std::string>();
    } else {
        secret_ = new_secret();
        cfg_["token"] = secret_;
        save_locked();
    }
    // Spent signatures from earlier runs are reloaded, so a push button already used can't run
    // again after a restart. Entries that are not strings are skipped.
    if (auto u = cfg_.find("used"); u != cfg_.end() && u->is_array())
        for (auto& s : *u)
            if (s.is_string()) used_[s.get<std::string>()] = true;
}

void PhoneLink::save_locked() {
    // Owner-only: the file holds the secret.
    if (auto st = safe_write(file_, dump_pretty(cfg_), true); !st) log_line("(phone link: " + st.error() + ")");
}

std::string PhoneLink::secret() {
    std::lock_guard<std::mutex> g(mu_);
    return secret_;
}

// Callers hold mu_. The result is empty while no front is running.
std::string PhoneLink::root_locked() const { return front_ ? "http://" + address_ + ":" + std::to_string(port_) : ""; }

std::string PhoneLink::base() {
    std::lock_guard<std::mutex> g(mu_);
    return front_ ? root_locked() + "/" + secret_ : "";
}

json PhoneLink::state() {
    std::lock_guard<std::mutex> g(mu_);
    std::string b = front_ ? root_locked() + "/" + secret_ : "";
    json s = json::object();
    // Only a boolean true in the config counts as on.
    s["on"] = cfg_.value("on", false) == true;
    s["ics"] = b.empty() ? "" : b + "/calendar.ics";
    s["app"] = b.empty() ? "" : b + "/app";
    // The message of the last failed start, or "" once a successful start has erased it.
    s["error"] = cfg_.contains("error") && cfg_["error"].is_string() ? cfg_["error"] : json("");
    return s;
}

// The choice is saved before starting or stopping, so it holds on the next launch even if start
// fails. start() and stop() take mu_ themselves, which is why the lock is released first.
json PhoneLink::set(bool on) {
    {
        std::lock_guard<std::mutex> g(mu_);
        cfg_["on"] = on;
        save_locked();
    }
    if (on) start();
    else stop();
    // The returned state includes any error that start() just saved.
    return state();
}

bool PhoneLink::start() {
    std::lock_guard<std::mutex> g(mu_);
    // A running link returns true without binding again.
    if (front_) return true;
    address_ = address_override ? *address_override : home_address();
    in_addr a{};
    // address_ keeps its text for URLs, but text that isn't an IPv4 address binds loopback
    // instead.
    if (::inet_pton(AF_INET, address_.c_str(), &a) != 1) a.s_addr = htonl(INADDR_LOOPBACK);
    // The config's port is used only when it is an integer from 1 to 65515, so the 20 tries never
    // pass 65534.
    int first = 8770;
    if (auto p = cfg_.find("port");
        p != cfg_.end() && p->is_number_integer() && p->get<int>() > 0 && p->get<int>() < 65516)
        first = p->get<int>();
    auto handler = std::make_shared<Handler>(*this);
    ServerLimits limits;
    limits.max_streams = 8;
    limits.workers = 4;
    limits.max_queued = 64;
    limits.max_waiting = 64;
    auto front =
        std::make_shared<Front>(limits, [handler](Connection& c, bool last) { return handler->serve(c, last); });
    int bound = 0;
    // With the default 8770 the tries run from 8770 through 8789, and the first port that binds
    // wins.
    for (int p = first; p < first + 20 && !bound; ++p)
        if (front->bind(p, exclusive_port, ntohl(a.s_addr))) bound = p;
    // On failure the error is saved for state(), and the unstarted front and handler are dropped.
    if (!bound) {
        cfg_["error"] = "No free port for the phone link.";
        save_locked();
        return false;
    }
    cfg_.erase("error");
    save_locked();
    port_ = bound;
    // The handler is marked running before the front starts handing it connections.
    handler->set_running(true);
    front->start();
    // Only a started front is stored. Every other method reads a set front_ as running.
    front_ = front;
    handler_ = handler;
    log_line("Phone link on (home Wi-Fi): " + masked(root_locked() + "/" + secret_ + "/app", secret_));
    return true;
}

void PhoneLink::stop() {
    std::shared_ptr<Front> f;
    std::shared_ptr<Handler> h;
    {
        std::lock_guard<std::mutex> g(mu_);
        // front_ and handler_ are always set together in start(), so h is non-null whenever f is.
        // Clearing pairings_ makes every outstanding pairing address fail.
        f = std::move(front_);
        h = std::move(handler_);
        pairings_.clear();
    }
    if (!f) return;
    // The handler is marked stopped only after the front has stopped.
    f->stop();
    h->set_running(false);
}

// Each button points at /act at the root, without the secret. It carries its own signature over op
// and the id that calendar::rem_id gives for the raw line, so a signature made for one op and id
// matches no other.
json PhoneLink::actions(const std::string& raw) {
    std::lock_guard<std::mutex> g(mu_);
    if (!front_) return json::array();
    std::string id = calendar::rem_id(raw), root = root_locked();
    json out = json::array();
    for (auto [op, label] : {std::pair{"done", "Done"}, std::pair{"snooze", "Snooze 1 h"}}) {
        out.push_back(json{{"action", "http"},
                           {"label", label},
                           {"url", root + "/act?op=" + op + "&id=" + id + "&sig=" + action_signature(secret_, op, id)},
                           {"method", "POST"},
                           {"clear", true}});
    }
    return out;
}

std::string PhoneLink::pairing_address() {
    std::lock_guard<std::mutex> g(mu_);
    if (!front_) return "";
    auto now = std::chrono::steady_clock::now();
    // Expired tokens are dropped each time a new one is made.
    for (auto it = pairings_.begin(); it != pairings_.end();)
        it = it->second < now ? pairings_.erase(it) : std::next(it);
    std::string token = new_secret();
    // pairing_life defaults to 600 s, so an address made now stops working after 10 minutes.
    pairings_[token] = now + pairing_life;
    return root_locked() + "/pair/" + token;
}

bool PhoneLink::spend_pairing(const std::string& token) {
    std::lock_guard<std::mutex> g(mu_);
    auto now = std::chrono::steady_clock::now();
    // Every stored token is compared in constant time. A matching token is removed even when it
    // has expired, so each one can be tried only once.
    for (auto it = pairings_.begin(); it != pairings_.end(); ++it) {
        if (!same_secret(it->first, token)) continue;
        bool fresh = it->second >= now;
        pairings_.erase(it);
        return fresh;
    }
    return false;
}

bool PhoneLink::signature_fresh(const std::string& sig) {
    std::lock_guard<std::mutex> g(mu_);
    // This is only a lookup. act() calls spend_signature() after the model acted.
    return !used_.count(sig);
}

void PhoneLink::spend_signature(const std::string& sig) {
    std::lock_guard<std::mutex> g(mu_);
    used_[sig] = true;
    // used_ keeps every signature spent in this run. The file's list keeps only the newest 500,
    // dropping the oldest first.
    json list = cfg_.contains("used") && cfg_["used"].is_array() ? cfg_["used"] : json::array();
    list.push_back(sig);
    while (list.size() > 500) list.erase(list.begin());
    cfg_["used"] = list;
    // Saved at once, so the spent signature is still known after a restart.
    save_locked();
}

}  // namespace lf::atlas::phone
