// The generation service as the viewer reaches it: where it is, who is asking, and one request
// whose answer is checked member by member, so a broken or hostile answer becomes a sentence
// for the student, never a crash or markup.
#include <cmath>
#include <variant>

#include "engine_env.hpp"
#include "files.hpp"
#include "http_client.hpp"
#include "neuro.hpp"
#include "service_address.hpp"
#include "process.hpp"
#include "text.hpp"

namespace lf::atlas::ai {

namespace {

constexpr std::size_t kCodeBytes = 80, kMessageChars = 600;

// The service's usage counts, numbers only, under the names the page reads.
json usage_of(const json& answer) {
    auto it = answer.find("usage");
    if (it == answer.end() || !it->is_object()) return nullptr;
    json out = json::object();
    for (const char* k : {"haikuUsed", "haikuLimit", "sonnetUsed", "sonnetLimit"}) {
        auto v = it->find(k);
        if (v != it->end() && v->is_number() && !v->is_number_float()) out[k] = *v;
        else if (v != it->end() && v->is_number_float() && std::isfinite(v->get<double>()))
            out[k] = static_cast<std::int64_t>(v->get<double>());
    }
    return out.empty() ? json(nullptr) : out;
}

}  // namespace

std::string service_base(const fs::path& program) { return engine::service_base(program); }

std::string install_id() {
    try {
        return engine::install_id(engine::data_dir());
    } catch (const std::exception&) {
        return "";  // no data folder: asked without an id
    }
}

ServiceAnswer read_answer(long status, std::string_view body) {
    ServiceAnswer a;
    // A stray invalid byte in a string shouldn't cost the whole answer.
    auto parsed = parse_json(is_valid_utf8(body) ? std::string(body) : to_valid_utf8(body));
    if (parsed && parsed->is_object()) {
        a.usage = usage_of(*parsed);
        auto res = parsed->find("result");
        if (status == 200 && res != parsed->end() && res->is_object()) {
            a.ok = true;
            a.result = std::move(*res);
            return a;
        }
        auto err = parsed->find("error");
        if (err != parsed->end() && err->is_string())
            a.code = std::string(utf8_prefix(err->get<std::string>(), kCodeBytes));
        auto msg = parsed->find("message");
        if (msg != parsed->end() && msg->is_string())
            a.message = trim(cut_chars(msg->get<std::string>(), kMessageChars));
    }
    if (a.code.empty()) a.code = status == 200 ? "bad_answer" : "http_" + std::to_string(status);
    if (a.message.empty()) a.message = NO_MESSAGE;
    return a;
}

ServiceAnswer ask_service(const std::string& base, const std::string& mode, const std::string& title,
                          const std::string& content, std::chrono::milliseconds timeout) {
    ServiceAnswer offline;
    offline.code = "offline";
    offline.message = OFFLINE_MESSAGE;
    if (base.empty()) return offline;
    HttpRequest req;
    req.method = "POST";
    req.url = base + "/api/generate";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = json{{"mode", mode}, {"title", title}, {"content", content}, {"install_id", install_id()}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    req.timeout = timeout;
    req.max_body = MAX_ANSWER_BYTES;
    try {
        HttpClient client;
        client.user_agent = "Lumenfold-Engine/1.0";
        auto r = client.send(req);
        if (auto* answer = std::get_if<HttpResponse>(&r)) return read_answer(answer->status, answer->body);
        const HttpError& e = std::get<HttpError>(r);
        // An answer too long to read came from the service: it is a broken answer, not a
        // missing connection.
        if (e.kind == HttpFailure::too_large) return read_answer(e.status ? e.status : 502, "");
    } catch (const std::exception&) {}
    return offline;
}

}  // namespace lf::atlas::ai
