/*
 * Talks to a Canvas web API over HTTP. Every request passes through send_with_retries, which adds
 * the bearer token only for the configured site, retries connection errors and 5xx or 429 answers,
 * and waits out throttle answers against one budget shared by all threads. send_once paces
 * requests once the rate-limit level Canvas reports drops below 30% of its highest seen value. one
 * and all fetch single objects or every Link-header page; prefetch runs many such calls in
 * parallel on several HttpClients and stores the answers, which one and all return until
 * drop_prefetched clears them.
 */
#include "canvas_client.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "files.hpp"
#include "sync_error.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace {

// Attempts for connection errors and 429 or 5xx answers; throttle waits and the single 401 retry
// have their own rules and do not use up attempts in the same way.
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

// Reads four hex digits starting at `at`. Returns -1 if fewer than four remain or any digit is not
// hex. For example, "d83D" gives 13*4096 + 8*256 + 3*16 + 13 = 55357, which is 0xD83D.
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
    // The body is repaired first, so only paired surrogate escapes reach parse_json.
    auto parsed = parse_json(repair_lone_surrogates(body));
    // A body that cannot be parsed is reported as a connection failure, the same way a dropped
    // connection is.
    if (!parsed) throw ConnectionFailure("an answer that is not JSON");
    return std::move(*parsed);
}

std::string failure_text(const HttpError& e) {
    switch (e.kind) {
        case HttpFailure::timeout: return "timed out";
        case HttpFailure::connect: return "could not connect";
        case HttpFailure::tls: return "secure connection failed";
        case HttpFailure::too_large: return "answer too large";
        // Any other kind uses the client's own text, or a fixed phrase when that text is empty.
        default: return e.text.empty() ? "request failed" : e.text;
    }
}

// The rate-limit bucket's level as Canvas reports it on each answer, when it does.
std::optional<double> remaining_of(const HttpResponse& r) {
    auto h = r.header("x-rate-limit-remaining");
    if (!h) return std::nullopt;
    const std::string text(trim_ascii(*h));
    char* end = nullptr;
    // The whole trimmed header must parse as a number: "12.5" gives 12.5, while "12x" or an empty
    // header gives nothing, which leaves the pacing level unchanged.
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

std::string kept_key(bool list, const std::string& path, const Params& params) {
    // List and single calls to the same path get different keys ("all ..." and "one ..."). Params
    // are encoded in their given order, so the same params in another order produce a different
    // key and miss.
    return (list ? "all " : "one ") + with_query(path, params);
}

}  // namespace

bool is_throttle_answer(const HttpResponse& r) {
    // A throttle is a 403 whose first 4096 bytes contain the phrase, in any letter case. one_on
    // and all_on treat every other 403 as refused access.
    return r.status == 403 && ascii_lower(r.body.substr(0, 4096)).find("rate limit exceeded") != std::string::npos;
}

struct Canvas::Shared {
    std::mutex mu;                                    // kept, the bucket's level, the throttle budget
    std::map<std::string, std::optional<json>> kept;  // answers fetched ahead (nullopt: absent)
    // remaining stays -1 until a header is seen, which keeps pacing off. highest is the fullest
    // level seen and serves as the 100% mark.
    double remaining = -1, highest = 0;
    std::chrono::milliseconds throttle_spent{0};
    std::mutex pace_mu;  // held while a paced request is out: one at a time when the bucket runs low
    // Counts every request sent, retries included. requests_sent reports this number.
    std::atomic<long> sent{0};

    // How long to hold back the next request: nothing while the bucket is above 30% of the
    // fullest it was seen, then up to a second as it empties.
    std::chrono::milliseconds pace() {
        std::lock_guard<std::mutex> lock(mu);
        const double low = highest * 0.3;
        if (remaining < 0 || low <= 0 || remaining >= low) return std::chrono::milliseconds(0);
        // For example, if highest is 700, low is 210. At remaining 105 the wait is 50 +
        // 950*(1-0.5) = 525 ms, at 0 it is 1000 ms, and at 210 or above there is no wait.
        return std::chrono::milliseconds(50 + static_cast<long>(950 * (1 - std::max(remaining, 0.0) / low)));
    }
    void note_remaining(double v) {
        std::lock_guard<std::mutex> lock(mu);
        remaining = v;
        // highest only grows, so a bucket that later shrinks is measured against its earlier peak.
        highest = std::max(highest, v);
    }
};

Canvas::~Canvas() = default;

std::string with_query(const std::string& url, const Params& params) {
    if (params.empty()) return url;
    std::string out = url;
    // Uses & when the url already has a query: "/x?a=1" plus b=2 gives "/x?a=1&b=2". Keys and
    // values are percent-encoded, and params keep their given order.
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
    // copied marks how much of text is already in out; unchanged spans are appended in one piece
    // between replacements.
    std::size_t copied = 0;
    // Backslashes appear only inside strings, so escapes can be read without tracking them.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        if (text[i + 1] != 'u') {
            ++i;  // any other escape, "\\" included: its second character is no escape start
            continue;
        }
        int cp = hex4(text, i + 2);
        // Escapes that are not surrogates, and unreadable ones (hex4 returns -1, which is below
        // 0xD800), are skipped whole: i += 5 plus the loop's ++i passes all six characters.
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
    // When nothing was replaced, the text is returned as is.
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

std::optional<std::string> next_link(const std::string& header) {
    // <url>; rel="next", <url>; rel="last"
    std::size_t pos = 0;
    while (pos < header.size()) {
        // Visits each <target> in order. Its parameters are the text from '>' up to the next '<'.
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
            // rel may be quoted and may hold several space-separated types, so rel="next last"
            // also matches.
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
    // Every wait in this class goes through this member.
    sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    // The client starts with one connection. fan_out adds more as needed, and clients_[0] serves
    // the single-call methods.
    clients_.push_back(std::make_unique<HttpClient>());
    shared_ = std::make_unique<Shared>();
}

long Canvas::requests_sent() const { return shared_->sent.load(); }

HttpResponse Canvas::send_once(HttpClient& http, const HttpRequest& req) {
    std::unique_lock<std::mutex> paced(shared_->pace_mu, std::defer_lock);
    // The lock is taken only when pacing is due, so requests above 30% go out in parallel. The
    // wait is computed again under the lock, because the level may have changed while this thread
    // was waiting for it.
    if (shared_->pace().count() > 0) {
        paced.lock();
        if (auto wait = shared_->pace(); wait.count() > 0) sleep(wait);
    }
    ++shared_->sent;
    auto sent = http.send(req);
    if (auto* err = std::get_if<HttpError>(&sent)) throw *err;
    HttpResponse resp = std::move(std::get<HttpResponse>(sent));
    // A throttle answer without the header sets the level to 0, so the next requests are paced at
    // the full second.
    if (auto left = remaining_of(resp)) shared_->note_remaining(*left);
    else if (is_throttle_answer(resp)) shared_->note_remaining(0);
    return resp;
}

HttpResponse Canvas::send_with_retries(HttpClient& http, const std::string& url, std::chrono::milliseconds limit) {
    int throttles = 0;
    for (int attempt = 1;; ++attempt) {
        HttpRequest req;
        req.url = url;
        // limit bounds the whole request and timeout only the connect. Downloads pass
        // download_timeout as limit.
        req.timeout = limit;
        req.connect_timeout = timeout;
        // The token goes only to the Canvas site itself; the client drops it when a redirect
        // leaves that host (file downloads live on a separate file host).
        if (!token_.empty() && origin_of(url) == origin_of(base_)) req.bearer_token = token_;
        HttpResponse resp;
        try {
            resp = send_once(http, req);
        } catch (const HttpError& err) {
            // Connection errors wait 2, 4 and then 6 seconds after attempts 1 to 3. A fourth error
            // becomes a ConnectionFailure.
            if (attempt == kAttempts) throw ConnectionFailure(failure_text(err));
            sleep(std::chrono::seconds(2 * attempt));
            continue;
        }
        if (is_throttle_answer(resp)) {
            // Canvas's bucket is empty: wait for it to refill, longer each time. These waits
            // are not the ordinary attempts, and the run's throttle budget bounds them all.
            --attempt;
            if (throttles >= throttle_retries) throw Throttled();
            // Waits double each time (first, 2x, 4x, ...), with the shift capped at 20. Each wait
            // is cut to what is left of the budget shared by all threads, and the run stops once
            // that budget is spent.
            auto wait = throttle_first_wait * (1L << std::min(throttles, 20));
            ++throttles;
            {
                std::lock_guard<std::mutex> lock(shared_->mu);
                const auto left = throttle_budget - shared_->throttle_spent;
                if (left.count() <= 0) throw Throttled();
                wait = std::min(wait, left);
                shared_->throttle_spent += wait;
            }
            sleep(wait);
            continue;
        }
        if (resp.status == 401) {
            // A 401 is retried once after 3 seconds; a second 401 ends the run with the token
            // message.
            if (attempt > 1) throw SyncError(kTokenRejected);
            sleep(std::chrono::seconds(3));
            continue;
        }
        if (resp.status == 429 || resp.status == 500 || resp.status == 502 || resp.status == 503) {
            // On the last attempt the error answer itself is returned. one_on, all_on and
            // download_on then throw for its status of 400 or more.
            if (attempt == kAttempts) return resp;
            sleep(std::chrono::seconds(2 * attempt));
            continue;
        }
        return resp;
    }
}

HttpResponse Canvas::get(const std::string& url, const Params& params) {
    // Unlike one and all, get uses url as given, without the api_ prefix, and never reads
    // prefetched answers.
    return send_with_retries(*clients_[0], with_query(url, params), timeout);
}

std::optional<json> Canvas::one(const std::string& path, const Params& params) {
    {
        std::unique_lock<std::mutex> lock(shared_->mu);
        // A prefetched answer, including a stored absence, is returned as is. Entries stay until
        // drop_prefetched, so later server changes are not seen.
        if (auto it = shared_->kept.find(kept_key(false, path, params)); it != shared_->kept.end()) return it->second;
    }
    return one_on(*clients_[0], path, params);
}

json Canvas::all(const std::string& path, const Params& params) {
    {
        std::unique_lock<std::mutex> lock(shared_->mu);
        // prefetch stores list entries only from all_on, which always returns a value, so this
        // entry always holds one.
        if (auto it = shared_->kept.find(kept_key(true, path, params)); it != shared_->kept.end()) return *it->second;
    }
    return all_on(*clients_[0], path, params);
}

std::optional<json> Canvas::one_on(HttpClient& http, const std::string& path, const Params& params) {
    HttpResponse r = send_with_retries(http, with_query(api_ + path, params), timeout);
    // 403 and 404 mean absent: one gives nullopt, and all gives the items gathered so far.
    if (r.status == 403 || r.status == 404) return std::nullopt;
    if (r.status >= 400) throw ConnectionFailure("HTTP " + std::to_string(r.status));
    return parse_answer(r.body);
}

json Canvas::all_on(HttpClient& http, const std::string& path, const Params& params) {
    Params p = params;
    bool has_per_page = false;
    for (auto& [k, v] : p) has_per_page = has_per_page || k == "per_page";
    // per_page=100 is added unless the caller set per_page, which cuts the number of pages.
    if (!has_per_page) p.emplace_back("per_page", "100");
    json out = json::array();
    HttpResponse r = send_with_retries(http, with_query(api_ + path, p), timeout);
    for (;;) {
        // A 403 or 404 on a later page ends the list with the items already gathered.
        if (r.status == 403 || r.status == 404) return out;
        if (r.status >= 400) throw ConnectionFailure("HTTP " + std::to_string(r.status));
        json parsed = parse_answer(r.body);
        // A page that is not an array adds nothing.
        if (parsed.is_array())
            for (auto& e : parsed) out.push_back(std::move(e));
        auto link = r.header("link");
        auto next = link ? next_link(*link) : std::nullopt;
        if (!next) return out;
        // The next link is followed as given, since it already carries the query. It gets the
        // token only if its origin matches base_.
        r = send_with_retries(http, *next, timeout);
    }
}

void Canvas::fan_out(std::size_t n, const std::function<void(std::size_t, HttpClient&)>& job) {
    // width is at most both n and connections. With n of 0 the worker below finds no index and
    // returns.
    const std::size_t width = std::min<std::size_t>(n, connections);
    while (clients_.size() < width) clients_.push_back(std::make_unique<HttpClient>());
    std::atomic<std::size_t> next{0};
    auto worker = [&](HttpClient& http) {
        // Each thread takes the next index from a shared counter until all n are taken, so idle
        // threads pick up the remaining jobs. Each thread uses its own HttpClient.
        for (std::size_t i; (i = next++) < n;) job(i, http);
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < width; ++t) threads.emplace_back(worker, std::ref(*clients_[t]));
    // The calling thread also works, on clients_[0].
    worker(*clients_[0]);
    for (auto& t : threads) t.join();
}

void Canvas::prefetch(const std::vector<CanvasCall>& calls) {
    std::vector<std::optional<json>> results(calls.size());
    std::vector<std::exception_ptr> errors(calls.size());
    // Each job writes only its own slot in results and errors, so the job needs no lock.
    fan_out(calls.size(), [&](std::size_t i, HttpClient& http) {
        try {
            if (calls[i].list) results[i] = all_on(http, calls[i].path, calls[i].params);
            else results[i] = one_on(http, calls[i].path, calls[i].params);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    });
    // A refused token ends the run and a throttle is reported as such, whichever came first.
    std::exception_ptr refused, throttled, other;
    // Keeps the first error of each kind. If any call failed, nothing is stored, not even the
    // successful results.
    for (auto& e : errors) {
        if (!e) continue;
        try {
            std::rethrow_exception(e);
        } catch (const SyncError&) {
            if (!refused) refused = e;
        } catch (const Throttled&) {
            if (!throttled) throttled = e;
        } catch (...) {
            if (!other) other = e;
        }
    }
    if (refused) std::rethrow_exception(refused);
    if (throttled) std::rethrow_exception(throttled);
    if (other) std::rethrow_exception(other);
    std::lock_guard<std::mutex> lock(shared_->mu);
    // Results are stored under the keys that one and all look up. Two calls with the same key
    // leave the later result.
    for (std::size_t i = 0; i < calls.size(); ++i)
        shared_->kept[kept_key(calls[i].list, calls[i].path, calls[i].params)] = std::move(results[i]);
}

void Canvas::drop_prefetched() {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->kept.clear();
}

std::vector<std::exception_ptr> Canvas::download_many(
    const std::vector<std::pair<std::string, std::filesystem::path>>& jobs) {
    std::vector<std::exception_ptr> out(jobs.size());
    // Unlike prefetch, each download's failure is returned in its own slot and the other downloads
    // still run; an empty slot means that download succeeded.
    fan_out(jobs.size(), [&](std::size_t i, HttpClient& http) {
        try {
            download_on(http, jobs[i].first, jobs[i].second);
        } catch (...) {
            out[i] = std::current_exception();
        }
    });
    return out;
}

void Canvas::download(const std::string& url, const std::filesystem::path& dest) {
    download_on(*clients_[0], url, dest);
}

void Canvas::download_on(HttpClient& http, const std::string& url, const std::filesystem::path& dest) {
    // The URL is used as given and gets the token only on the Canvas origin. download_timeout
    // bounds the whole transfer.
    HttpResponse r = send_with_retries(http, url, download_timeout);
    if (r.status >= 400) throw ConnectionFailure("HTTP " + std::to_string(r.status));
    // Missing parent folders are created before the write.
    if (Status st = create_folders(dest.parent_path()); !st) throw WriteFailure(st.error());
    // Written whole through a sibling, so a failed write never leaves half a file.
    if (Status st = safe_write(dest, r.body); !st) throw WriteFailure(st.error());
}

}  // namespace lf::canvas
