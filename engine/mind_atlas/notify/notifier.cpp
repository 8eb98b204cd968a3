/*
 * Keeps the notification list, the keys of fired reminders and the day marks of the digest and
 * token warning in a JSON state file, rewritten under mu_ after each change. push records an item,
 * broadcasts it on the hub and logs it. Depending on the preferences it also sends the item to the
 * phone through a push server and to the desktop through a helper process, both on detached
 * threads. Each tick runs six checks in order: due reminders, the morning digest, the token
 * running out, new Canvas notes, the evening streak and the end of assistant activity. seen feeds
 * the last two from hub events.
 */
#include "notifier.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "atlas_log.hpp"
#include "brain.hpp"
#include "calendar/reminders.hpp"
#include "event_hub.hpp"
#include "files.hpp"
#include "http_client.hpp"
#include "notify_text.hpp"
#include "process.hpp"
#include "server.hpp"
#include "settings_store.hpp"
#include "text.hpp"

namespace lf::atlas::notify {

namespace {

// When the list grows past this, the oldest items, at the front, are dropped.
constexpr std::size_t kKeep = 150;
// A reminder fires only while it is less than 12 hours late (the page keeps the same bound), so a
// morning reminder first seen that evening at or after 12 hours stays in the list, quiet.
constexpr std::time_t kLate = 12 * 3600;
// Fired keys older than this many seconds are pruned once the map holds more than 400.
constexpr std::time_t kForget = 3456000;

// Local midnight-free date parsing: "YYYY-MM-DD" and "HH:MM" to a local moment.
std::optional<std::time_t> local_moment(const std::string& d, const std::string& tm) {
    int y, mo, da, h = 8, mi = 0;
    char tail;
    if (std::sscanf(d.c_str(), "%4d-%2d-%2d%c", &y, &mo, &da, &tail) != 3 || d.size() != 10) return std::nullopt;
    if (!tm.empty() && (std::sscanf(tm.c_str(), "%2d:%2d%c", &h, &mi, &tail) != 2 || h > 23 || mi > 59))
        return std::nullopt;
    if (mo < 1 || mo > 12 || da < 1 || da > 31) return std::nullopt;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = da;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_isdst = -1;
    std::time_t out = std::mktime(&t);
    if (out == -1 || t.tm_mday != da) return std::nullopt;  // 2026-02-30 is no date
    return out;
}

// Only a JSON boolean counts; a missing key or another type gives the default.
bool pref(const json& nc, const char* key, bool dflt) {
    auto it = nc.find(key);
    return it != nc.end() && it->is_boolean() ? it->get<bool>() : dflt;
}

// Plain http only to this computer: what the pushes carry stays off the wire elsewhere.
bool push_url_allowed(const std::string& url) {
    // https is allowed to any host; plain http only to a loopback address.
    std::string scheme = url_scheme(url);
    return scheme == "https" || (scheme == "http" && url_is_loopback(url));
}

}  // namespace

Notifier::Notifier(Brain& brain, Hub& hub, SettingsStore& settings, CalendarSource calendar,
                   std::filesystem::path state_file)
    : brain_(brain),
      hub_(hub),
      settings_(settings),
      calendar_(std::move(calendar)),
      state_file_(std::move(state_file)) {
    load();
}

// A missing or unreadable state file starts empty. Non-object items and non-numeric fired times
// are skipped, and the list is trimmed to kKeep.
void Notifier::load() {
    json s;
    try {
        s = read_json_object(state_file_);
    } catch (...) {
        s = json::object();
    }
    if (auto it = s.find("items"); it != s.end() && it->is_array())
        for (const auto& item : *it)
            if (item.is_object()) items_.push_back(item);
    while (items_.size() > kKeep) items_.erase(items_.begin());
    if (auto it = s.find("fired"); it != s.end() && it->is_object())
        for (auto& [k, v] : it->items())
            if (v.is_number()) fired_[k] = v;
    if (auto it = s.find("digest"); it != s.end() && it->is_string()) digest_ = it->get<std::string>();
    if (auto it = s.find("token"); it != s.end() && it->is_string()) token_ = it->get<std::string>();
}

// The caller holds mu_. The replace handler makes invalid UTF-8 in a title come out as replacement
// characters instead of throwing.
void Notifier::save_locked() {
    json s = json::object();
    s["items"] = items_;
    s["fired"] = fired_;
    s["digest"] = digest_;
    s["token"] = token_;
    // A failed write only costs the history across a restart.
    (void)safe_write(state_file_, s.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Shifting at noon keeps a summer-time change from moving the result across midnight, and mktime
// carries day 32 into the next month.
std::string Notifier::local_date(std::time_t t, int day_offset) const {
    std::tm tm{};
    localtime_r(&t, &tm);
    tm.tm_mday += day_offset;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// Read afresh on each call, so a changed setting takes effect at the next notice.
json Notifier::preferences() {
    json s = settings_.load();
    auto it = s.find("nc");
    return it != s.end() && it->is_object() ? *it : json::object();
}

// Ids come from the clock in nanoseconds and always rise. Only the record is made under mu_; the
// hub, the log and the sends happen after releasing it.
json Notifier::push(const std::string& kind, const std::string& title, const std::string& body, std::optional<int> node,
                    const std::string& key, bool to_phone) {
    json rec = json::object();
    {
        std::lock_guard<std::mutex> g(mu_);
        uint64_t ns = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        if (ns <= last_id_) ns = last_id_ + 1;  // two in one tick still get their own ids
        last_id_ = ns;
        rec["id"] = hex_id(ns);
        rec["k"] = kind;
        rec["t"] = title;
        rec["b"] = body;
        rec["i"] = node ? json(*node) : json(nullptr);
        rec["at"] = static_cast<int64_t>(now());
        rec["read"] = false;
        if (!key.empty()) rec["key"] = key;
        items_.push_back(rec);
        while (items_.size() > kKeep) items_.erase(items_.begin());
        save_locked();
    }
    hub_.send(json{{"kind", "notify"}, {"item", rec}});
    std::time_t t = now();
    std::tm tm{};
    localtime_r(&t, &tm);
    char hms[16];
    std::strftime(hms, sizeof hms, "%H:%M:%S", &tm);
    log_line(std::string(hms) + "  notification: " + title);

    json nc = preferences();
    // The phone is on by default and do-not-disturb off. Reminder actions go with "remind" notices
    // only, built from their key, the raw line.
    if (to_phone && pref(nc, "phone", true) && !pref(nc, "dnd", false)) {
        json actions = kind == "remind" && reminder_actions ? reminder_actions(key) : json::array();
        phone(title, body, 1000, actions);
    }
    // Only reminders and the digest reach the desktop.
    if (kind == "remind" || kind == "digest") desktop(title, body);
    return rec;
}

// On Linux nothing is shown, and nothing is logged, when notify-send isn't on the PATH.
void Notifier::desktop(const std::string& title, const std::string& body) {
    json nc = preferences();
    if (!pref(nc, "desktop", true) || pref(nc, "dnd", false)) return;
#if defined(_WIN32)
    std::vector<std::string> argv = windows_toast_argv();
    std::optional<Environment> env = windows_toast_env(title, body);
#elif defined(__APPLE__)
    std::vector<std::string> argv = mac_notify_argv(title, body);
    std::optional<Environment> env;
#else
    if (!find_on_path("notify-send")) return;
    std::vector<std::string> argv = linux_notify_argv(title, body);
    std::optional<Environment> env;
#endif
    // Off the caller's thread: a slow notification daemon never holds up the tick.
    std::thread([argv, env] {
        RunOptions o;
        o.env = env;
        o.capture_output = false;
        o.timeout = std::chrono::seconds(20);
        auto r = run_process(argv, o);
        if (!r) log_line("(desktop notification failed: " + r.error() + ")");
        else if (r->exit_code != 0)
            log_line("(desktop notification failed: exit status " + std::to_string(r->exit_code) + ")");
    }).detach();
}

// The cache key adds the size to the modification time in nanoseconds, and -1 stands for a missing
// file. Trailing slashes are stripped from the address, though a lone "/" is kept.
PhoneConfig Notifier::phone_config() {
    std::lock_guard<std::mutex> g(cfg_mu_);
    fs::path p = config_path();
    struct stat st {};
    int64_t t =
        ::stat(p.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + st.st_size : -1;
    if (t != cfg_mtime_) {
        cfg_mtime_ = t;
        cfg_ = PhoneConfig{};
        cfg_created_.clear();
        cfg_days_ = 30;
        json c;
        try {
            c = read_json_object(p);
        } catch (...) {
            c = json::object();
        }
        auto str = [&](const char* k) {
            auto it = c.find(k);
            return it != c.end() && it->is_string() ? std::string(trim(it->get<std::string>())) : std::string();
        };
        cfg_.topic = str("ntfy_topic");
        if (auto u = str("ntfy_url"); !u.empty()) cfg_.url = u;
        while (cfg_.url.size() > 1 && cfg_.url.back() == '/') cfg_.url.pop_back();
        cfg_created_ = str("token_created");
        if (auto it = c.find("token_days"); it != c.end() && it->is_number()) cfg_days_ = it->get<long>();
    }
    PhoneConfig out = cfg_;
    // Days from today to the creation date, both at noon, rounded to the nearest whole day, plus
    // token_days. Created three days ago with 30 days: -3 days gives -3.5, truncated to -3, plus
    // 30 is 27. The half-day rounding absorbs a summer-time hour.
    if (auto made = local_moment(cfg_created_.substr(0, 10), "12:00"); made && cfg_created_.size() >= 10) {
        auto today = local_moment(local_date(now()), "12:00");
        if (today)
            out.token_left = static_cast<long>((*made - *today) / 86400.0 + (*made >= *today ? 0.5 : -0.5)) + cfg_days_;
    }
    return out;
}

std::optional<long> Notifier::token_left() { return phone_config().token_left; }

// True means the push was handed to a thread, not that it arrived. It is a JSON POST, cut at 15
// seconds, with an answer of at most 64 KiB; a failure is only logged.
bool Notifier::phone(const std::string& title, const std::string& body, std::size_t limit, const json& actions,
                     const std::string& click) {
    PhoneConfig cfg = phone_config();
    if (cfg.topic.empty()) return false;
    if (!push_url_allowed(cfg.url)) {
        log_line("(phone push failed: the push server's address must start with https://)");
        return false;
    }
    std::string message = push_message(cfg.topic, title, body, limit, actions, click).dump();
    std::string url = cfg.url;
    std::thread([message, url] {
        HttpClient client;
        HttpRequest r;
        r.method = "POST";
        r.url = url;
        r.headers = {{"Content-Type", "application/json"}};
        r.body = message;
        r.timeout = std::chrono::seconds(15);
        r.max_body = 64 * 1024;
        auto res = client.send(r);
        if (auto* e = std::get_if<HttpError>(&res)) log_line("(phone push failed: " + e->text + ")");
        else if (auto& ok = std::get<HttpResponse>(res); ok.status >= 400)
            log_line("(phone push failed: the push server answered " + std::to_string(ok.status) + ")");
    }).detach();
    return true;
}

// The token is null when it can't be worked out, and remFile stays empty when the calendar
// refuses.
json Notifier::state() {
    json s = json::object();
    {
        std::lock_guard<std::mutex> g(mu_);
        s["items"] = items_;
    }
    PhoneConfig cfg = phone_config();
    s["token"] = cfg.token_left ? json(*cfg.token_left) : json(nullptr);
    s["phone"] = !cfg.topic.empty();
    std::string rem;
    try {
        rem = calendar_().reminders_rel();
        rem.resize(rem.size() - 3);  // without ".md"
    } catch (const Refusal&) {
        // The calendar hasn't started: the page shows no file name.
    }
    s["remFile"] = rem;
    return s;
}

// An unknown op throws before anything is saved. "dismiss" removes the first item with that id,
// and nothing when no id is given, yet it saves either way.
void Notifier::op(const json& body) {
    auto it = body.find("op");
    std::string op = it != body.end() && it->is_string() ? it->get<std::string>() : "";
    std::lock_guard<std::mutex> g(mu_);
    if (op == "read_all") {
        for (auto& item : items_) item["read"] = true;
    } else if (op == "clear") {
        items_ = json::array();
    } else if (op == "dismiss") {
        auto id = body.find("id");
        for (auto i = items_.begin(); id != body.end() && i != items_.end(); ++i)
            if (i->value("id", json()) == *id) {
                items_.erase(i);
                break;
            }
    } else {
        throw Refusal(400, "unknown op");
    }
    save_locked();
}

// Assistant events only count and stamp activity for step 6; a "step" stamps without counting.
void Notifier::seen(const json& event) {
    std::string kind = event.value("kind", "");
    bool by_claude = event.contains("by") && event["by"] == "claude";
    if (by_claude) {
        if (kind == "read") ++reads_;
        else if (kind == "edit") ++edits_;
        else if (kind == "create") ++creates_;
        if (kind == "read" || kind == "edit" || kind == "create" || kind == "step") last_activity_ = now();
        return;
    }
    if (kind != "create" || !event.contains("node") || !event["node"].is_object()) return;
    // The leading "/" lets a top-level "announcements" or "assignments" folder match too, in any
    // case.
    std::string path = "/" + lower_key(event["node"].value("p", ""));
    if (path.find("/announcements/") != std::string::npos || path.find("/assignments/") != std::string::npos) {
        std::optional<int> i;
        if (auto it = event.find("i"); it != event.end() && it->is_number_integer()) i = it->get<int>();
        canvas_queue_.emplace_back(event["node"].value("p", ""), i);
        // Each creation pushes back the moment step 4 waits from, so one notice covers a whole
        // burst.
        canvas_at_ = now();
    }
}

void Notifier::tick() {
    std::time_t t = now();
    std::string today = local_date(t);

    // 1. Reminders that fell due, less than 12 hours ago, once each. The calendar keeps the
    // parsed reminders note by its file's identity, so an idle tick reads nothing.
    calendar::Model* cal = nullptr;
    try {
        // Throws Refusal until the calendar has started; steps 1 and 2 then do nothing this tick.
        cal = &calendar_();
    } catch (const Refusal&) {
        // The calendar hasn't started: its two steps wait, the others run.
    }
    for (const auto& r : cal ? cal->reminders() : std::vector<calendar::Reminder>{}) {
        if (r.done || r.d.empty()) continue;
        auto moment = local_moment(r.d, r.tm);
        // Fires only from the moment until kLate after it.
        if (!moment || t < *moment || t - *moment >= kLate) continue;
        // Date, time and text make the key, so changing any of them lets the reminder fire again.
        std::string key = r.d + " " + r.tm + " " + r.text;
        {
            std::lock_guard<std::mutex> g(mu_);
            // The key is recorded and saved before the push, so a restart won't fire the same
            // reminder twice.
            if (fired_.contains(key)) continue;
            fired_[key] = static_cast<int64_t>(t);
            // Pruning keeps only keys fired within kForget; when all of them are recent, the map
            // stays above 400.
            if (fired_.size() > 400) {
                json keep = json::object();
                for (auto& [k, v] : fired_.items())
                    if (v.is_number() && v.get<int64_t>() >= t - kForget) keep[k] = v;
                fired_ = std::move(keep);
            }
            save_locked();
        }
        std::string note;
        if (r.i) {
            std::lock_guard<std::recursive_mutex> g(brain_.lock);
            // The note's name is shown only while the linked node is live.
            if (brain_.is_live(*r.i)) note = brain_.nodes[*r.i].n;
        }
        push("remind", r.text, reminder_body(r.tm, note), r.i, r.raw, true);
    }

    std::tm lt{};
    localtime_r(&t, &lt);

    // 2. The morning summary, once a day from 06:00.
    bool digest_due = false;
    // digest_ is set and saved before the notice is built, so there is at most one try per day,
    // even when digest_notice gives none.
    if (cal && lt.tm_hour >= 6) {
        std::lock_guard<std::mutex> g(mu_);
        if (digest_ != today) {
            digest_ = today;
            save_locked();
            digest_due = true;
        }
    }
    if (digest_due) {
        // ISO dates compare correctly as strings. Overdue takes only open tasks due within the 30
        // days before today, not "due" items.
        std::string tomorrow = local_date(t, 1), month_ago = local_date(t, -30);
        std::vector<std::string> due_today, due_tomorrow, overdue;
        for (const auto& item : cal->calendar()) {
            if (item.done || (item.k != "due" && item.k != "task")) continue;
            if (item.d == today) due_today.push_back(item.t);
            else if (item.d == tomorrow) due_tomorrow.push_back(item.t);
            else if (item.k == "task" && item.d < today && item.d >= month_ago) overdue.push_back(item.t);
        }
        if (auto n = digest_notice(due_today, due_tomorrow, overdue))
            push("digest", n->title, n->body, std::nullopt, "", true);
    }

    // 3. The Canvas token running out.
    if (auto left = token_left(); left && *left <= 5) {
        bool warn = false;
        {
            std::lock_guard<std::mutex> g(mu_);
            if (token_ != today) {
                token_ = today;
                save_locked();
                warn = true;
            }
        }
        if (warn) {
            Notice n = token_notice(*left);
            push("token", n.title, n.body, std::nullopt, "", true);
        }
    }

    // 4. New Canvas notes, once the sync has settled.
    if (!canvas_queue_.empty() && t - canvas_at_ > 6) {
        std::vector<std::pair<std::string, std::optional<int>>> queued;
        queued.swap(canvas_queue_);
        std::vector<std::string> paths;
        for (auto& q : queued) paths.push_back(q.first);
        Notice n = canvas_notice(paths);
        push("canvas", n.title, n.body, queued[0].second, "", true);
    }

    // 5. The evening streak nudge.
    if (lt.tm_hour >= 20 && streak_day_ != today) {
        streak_day_ = today;
        try {
            std::vector<std::string> back;
            for (int k = 1; k <= 400; ++k) back.push_back(local_date(t, -k));
            auto noon = local_moment(today, "12:00");
            // The day number is local noon divided by 86400; back holds the 400 dates before
            // today.
            long day = static_cast<long>((noon ? *noon : t) / 86400);
            if (auto n = streak_notice(settings_.load(), day, today, back))
                push("info", n->title, n->body, std::nullopt, "", true);
        } catch (const std::exception& e) {
            log_line(std::string("(streak check failed: ") + e.what() + ")");
        }
    }

    // 6. The assistant has finished.
    if (last_activity_ && t - last_activity_ > 120) {
        if (auto n = cowork_notice(reads_, edits_, creates_))
            push("cowork", n->title, n->body, std::nullopt, "", pref(preferences(), "phoneCowork", false));
        reads_ = edits_ = creates_ = 0;
        last_activity_ = 0;
    }
}

}  // namespace lf::atlas::notify
