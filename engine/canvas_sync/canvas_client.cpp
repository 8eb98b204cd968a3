#include "canvas_client.hpp"

#include <thread>

#include "files.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace {

constexpr int kAttempts = 4;
const char* const kTokenRejected =
    "Canvas rejected your token (401). It has probably expired. Make a new one and update canvas_config.json.";

std::string origin_of(const std::string& url) {
    std::string scheme = url_scheme(url);
    std::size_t start = url.find("://");
    if (start == std::string::npos) return "";
    start += 3;
    std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    return scheme + "://" + ascii_lower(authority);
}

int hex4(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// The parsed answer; a body that is not JSON (or nests too deeply) is a broken answer.
json parse_answer(const std::string& body) {
    auto parsed = parse_json(repair_lone_surrogates(body));
    if (!parsed) throw ConnectionFailure("an answer that is not JSON");
    return std::move(*parsed);
}

std::string failure_text(const HttpError& e) {
    switch (e.kind) {
        case HttpFailure::timeout: return "timed out";
        case HttpFailure::connect: return "could not connect";
        case HttpFailure::tls: return "secure connection failed";
        case HttpFailure::too_large: return "answer too large";
        default: return e.text.empty() ? "request failed" : e.text;
    }
}

}  // namespace

std::string with_query(const std::string& url, const Params& params) {
    if (params.empty()) return url;
    std::string out = url;
    char sep = url.find('?') == std::string::npos ? '?' : '&';
    for (auto& [k, v] : params) {
        out += sep;
        out += percent_encode(k) + "=" + percent_encode(v);
        sep = '&';
    }
    return out;
}

std::string repair_lone_surrogates(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    // Backslashes appear only inside strings, so escapes can be read without tracking them.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        if (text[i + 1] != 'u') {
            ++i;  // any other escape, "\\" included: its second character is no escape start
            continue;
        }
        int cp = hex4(text, i + 2);
        if (cp < 0xD800 || cp > 0xDFFF) {
            i += 5;
            continue;
        }
        if (cp <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
            int low = hex4(text, i + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 11;  // a valid pair
                continue;
            }
        }
        out.append(text.substr(copied, i - copied));
        out += "\\uFFFD";
        copied = i + 6;
        i += 5;
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

std::optional<std::string> next_link(const std::string& header) {
    // <url>; rel="next", <url>; rel="last"
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t lt = header.find('<', pos);
        if (lt == std::string::npos) break;
        std::size_t gt = header.find('>', lt);
        if (gt == std::string::npos) break;
        std::string target = header.substr(lt + 1, gt - lt - 1);
        std::size_t next = header.find('<', gt);
        std::string params = header.substr(gt + 1, next == std::string::npos ? std::string::npos : next - gt - 1);
        std::string low = ascii_lower(params);
        std::size_t rel = low.find("rel=");
        if (rel != std::string::npos) {
            std::string value = low.substr(rel + 4);
            std::size_t end = value.find_first_of(";,");
            value = std::string(trim_ascii(value.substr(0, end)));
            if (!value.empty() && value.front() == '"') value = value.substr(1, value.find('"', 1) - 1);
            for (const auto& word : split(value, ' '))
                if (word == "next") return target;
        }
        pos = gt + 1;
    }
    return std::nullopt;
}

Canvas::Canvas(const Settings& cfg) {
    base_ = cfg.canvas_url;
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
    api_ = base_ + "/api/v1";
    token_ = cfg.token;
    sleep = [](std::chrono::seconds s) { std::this_thread::sleep_for(s); };
}

HttpResponse Canvas::send_with_retries(const std::string& url, std::chrono::milliseconds limit) {
    for (int attempt = 1;; ++attempt) {
        HttpRequest req;
        req.url = url;
        req.timeout = limit;
        req.connect_timeout = timeout;
        // The token goes only to the Canvas site itself; the client drops it when a redirect
        // leaves that host (file downloads live on a separate file host).
        if (!token_.empty() && origin_of(url) == origin_of(base_)) req.bearer_token = token_;
        auto sent = http_.send(req);
        if (auto* err = std::get_if<HttpError>(&sent)) {
            if (attempt == kAttempts) throw ConnectionFailure(failure_text(*err));
            sleep(std::chrono::seconds(2 * attempt));
            continue;
        }
        HttpResponse resp = std::move(std::get<HttpResponse>(sent));
        if (resp.status == 401) {
            if (attempt > 1) throw SyncError(kTokenRejected);
            sleep(std::chrono::seconds(3));
            continue;
        }
        if (resp.status == 429 || resp.status == 500 || resp.status == 502 || resp.status == 503) {
            if (attempt == kAttempts) return resp;
            sleep(std::chrono::seconds(2 * attempt));
            continue;
        }
        return resp;
    }
}

HttpResponse Canvas::get(const std::string& url, const Params& params) {
    return send_with_retries(with_query(url, params), timeout);
}

std::optional<json> Canvas::one(const std::string& path, const Params& params) {
    HttpResponse r = get(api_ + path, params);
    if (r.status == 403 || r.status == 404) return std::nullopt;
    if (r.status >= 400) throw ConnectionFailure("HTTP " + std::to_string(r.status));
    return parse_answer(r.body);
}

json Canvas::all(const std::string& path, const Params& params) {
    Params p = params;
    bool has_per_page = false;
    for (auto& [k, v] : p) has_per_page = has_per_page || k == "per_page";
    if (!has_per_page) p.emplace_back("per_page", "100");
    json out = json::array();
    HttpResponse r = get(api_ + path, p);
    for (;;) {
        if (r.status == 403 || r.status == 404) return out;
        if (r.status >= 400) throw ConnectionFailure("HTTP " + std::to_string(r.status));
        json parsed = parse_answer(r.body);
        if (parsed.is_array())
            for (auto& e : parsed) out.push_back(std::move(e));
        auto link = r.header("link");
        auto next = link ? next_link(*link) : std::nullopt;
        if (!next) return out;
        r = get(*next);
    }
}

void Canvas::download(const std::string& url, const std::filesystem::path& dest) {
    HttpResponse r = send_with_retries(url, download_timeout);
    if (r.status >= 400) throw ConnectionFailure("HTTP " + std::to_string(r.status));
    if (Status st = create_folders(dest.parent_path()); !st) throw WriteFailure(st.error());
    // Written whole through a sibling, so a failed write never leaves half a file.
    if (Status st = safe_write(dest, r.body); !st) throw WriteFailure(st.error());
}

}  // namespace lf::canvas
