#include "page_files.hpp"

#include <array>
#include <utility>

namespace lf::desktop {

std::string page_url(std::string_view file) {
    return std::string(kPageScheme) + "://" + std::string(kPageHost) + "/" + std::string(file);
}

std::optional<std::string> page_file_from_url(std::string_view url) {
    const std::string prefix = page_url("");
    if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view path = url.substr(prefix.size());
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) return std::string("index.html");
    // Every piece must be a plain name: no empty pieces, no "." or "..", no escapes or backslashes.
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = path.find('/', start);
        std::string_view piece =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // For example, "css//a.css" fails on its empty piece and "a/../b" fails on "..". A "%" is
        // refused so an escaped dot or slash can't pass unseen.
        if (piece.empty() || piece == "." || piece == ".." || piece.find_first_of("%\\") != std::string_view::npos)
            return std::nullopt;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::string(path);
}

std::optional<std::string> loopback_origin(std::string_view address) {
    for (std::string_view host : {std::string_view("http://127.0.0.1:"), std::string_view("http://[::1]:")}) {
        if (address.substr(0, host.size()) != host) continue;
        std::size_t end = host.size();
        while (end < address.size() && address[end] >= '0' && address[end] <= '9') ++end;
        const std::size_t digits = end - host.size();
        if (digits == 0 || digits > 5) return std::nullopt;
        const long port = std::stol(std::string(address.substr(host.size(), digits)));
        if (port < 1 || port > 65535) return std::nullopt;
        if (end < address.size() && address[end] != '/' && address[end] != '?' && address[end] != '#')
            return std::nullopt;
        return std::string(address.substr(0, end));
    }
    return std::nullopt;
}

bool within_origin(std::string_view origin, std::string_view url) {
    if (origin.empty() || url.substr(0, origin.size()) != origin) return false;
    return url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?' ||
           url[origin.size()] == '#';
}

std::string content_type_for(std::string_view file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
    }};
    // The first matching suffix wins, and the match is case-sensitive, so "A.HTML" falls through
    // to application/octet-stream.
    for (const auto& [ext, type] : kTypes)
        if (file.size() >= ext.size() && file.substr(file.size() - ext.size()) == ext) return std::string(type);
    return "application/octet-stream";
}

}  // namespace lf::desktop
