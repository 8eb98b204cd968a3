#pragma once
// The sync's only way to Canvas: token on every request to the Canvas host, retries with
// waits, paging through lists, forbidden/not-found as empty, and file downloads.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.hpp"
#include "http_client.hpp"
#include "json.hpp"

namespace lf::canvas {

using Params = std::vector<std::pair<std::string, std::string>>;

class Canvas {
public:
    // Built from the effective configuration; makes no call.
    explicit Canvas(const Settings& cfg);

    // One GET with the retry rules. Gives the last response; throws ConnectionFailure when
    // sending keeps failing and SyncError when the token is refused twice.
    HttpResponse get(const std::string& url, const Params& params = {});
    // GET api + path: the parsed body, or nullopt for 403 and 404.
    std::optional<json> one(const std::string& path, const Params& params = {});
    // GET api + path and every `next` page: the concatenated array elements.
    json all(const std::string& path, const Params& params = {});
    // GET the URL and replace the destination with the body's bytes. Throws ConnectionFailure
    // for the answer and WriteFailure when the file cannot be written.
    void download(const std::string& url, const std::filesystem::path& dest);

    const std::string& base() const { return base_; }
    const std::string& api() const { return api_; }

    // How the client waits between attempts; tests replace it so nothing sleeps.
    std::function<void(std::chrono::seconds)> sleep;
    std::chrono::milliseconds timeout{40000};
    std::chrono::milliseconds download_timeout{600000};

private:
    std::string base_, api_, token_;
    HttpClient http_;

    HttpResponse send_with_retries(const std::string& url, std::chrono::milliseconds limit);
};

// `url` with the parameters appended as a percent-encoded query.
std::string with_query(const std::string& url, const Params& params);
// JSON text with every lone surrogate escape ("\uD83D" not followed by its low half, or a
// low half alone) turned into "\uFFFD", as tolerant readers take it; valid pairs and all
// other text stay as they are. Canvas answers pass through here before they are parsed.
std::string repair_lone_surrogates(std::string_view json_text);
// The target of rel="next" in a Link header, if any.
std::optional<std::string> next_link(const std::string& link_header);

}  // namespace lf::canvas
