#pragma once
// Addresses of the page files a window serves from memory.
#include <optional>
#include <string>
#include <string_view>

namespace lf::desktop {

// The page lives at lumenfold://app/<file>; no other address is ever loaded.
inline constexpr std::string_view kPageScheme = "lumenfold";
inline constexpr std::string_view kPageHost = "app";

// "lumenfold://app/" followed by the file's path.
std::string page_url(std::string_view file);

// The file path named by a page address ("lumenfold://app/css/a.css?x#y" gives "css/a.css"),
// or nothing for an address outside the page or one that climbs out of it.
std::optional<std::string> page_file_from_url(std::string_view url);

// The origin of a page on this computer's own server ("http://127.0.0.1:8765" for
// "http://127.0.0.1:8765/mini?x"), or nothing for any other address: a window with a native
// bridge only ever shows pages this program serves itself.
std::optional<std::string> loopback_origin(std::string_view address);

// Whether `url` is a page of `origin` (the origin itself, or followed by "/", "?" or "#").
bool within_origin(std::string_view origin, std::string_view url);

// The content type sent for a page file, from its extension.
std::string content_type_for(std::string_view file);

}  // namespace lf::desktop
