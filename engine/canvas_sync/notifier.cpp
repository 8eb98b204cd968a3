// Phone alerts through an ntfy server: one JSON publish request, quiet hours honoured.
#include <variant>

#include "extras.hpp"
#include "http_client.hpp"
#include "text.hpp"

namespace lf::canvas {

Notifier::Notifier(const Settings& cfg, Clock clock)
    : topic_(cfg.ntfy_topic), url_(cfg.ntfy_url), quiet_(cfg.quiet_hours), clock_(std::move(clock)) {
    while (!url_.empty() && url_.back() == '/') url_.pop_back();
    if (!clock_) clock_ = [] { return std::time(nullptr); };
}

int Notifier::effective_priority(const json& quiet_hours, int hour, int priority) {
    // A setting that is not two hour numbers keeps the built-in quiet hours.
    int start = 22, end = 7;
    if (quiet_hours.is_array() && quiet_hours.size() == 2 && quiet_hours[0].is_number() && quiet_hours[1].is_number()) {
        start = quiet_hours[0].get<int>();
        end = quiet_hours[1].get<int>();
    }
    const bool quiet = start > end ? (hour >= start || hour < end) : (start <= hour && hour < end);
    return quiet && priority < 4 ? 1 : priority;
}

json Notifier::message_body(const std::string& topic, const std::string& title, const std::string& message,
                            int priority) {
    std::u32string chars = utf8_to_u32(to_valid_utf8(message));
    std::string text = chars.size() > 3500 ? u32_to_utf8(chars.substr(0, 3500)) : to_valid_utf8(message);
    return {{"topic", topic}, {"title", to_valid_utf8(title)}, {"message", text}, {"priority", priority}};
}

bool Notifier::send(const std::string& title, const std::string& message, int priority) {
    if (topic_.empty() || url_.empty()) return false;
    std::time_t now = clock_();
    std::tm tm{};
    ::localtime_r(&now, &tm);
    HttpRequest req;
    req.method = "POST";
    req.url = url_;
    req.headers = {{"Content-Type", "application/json"}};
    req.body = message_body(topic_, title, message, effective_priority(quiet_, tm.tm_hour, priority)).dump();
    req.timeout = std::chrono::seconds(15);
    req.max_body = 64 * 1024;
    HttpClient client;
    auto r = client.send(req);
    // Not delivered is lost quietly: an alert is never worth stopping a sync for.
    if (auto* ok = std::get_if<HttpResponse>(&r)) return ok->status > 0 && ok->status < 400;
    return false;
}

}  // namespace lf::canvas
