#pragma once
// The launcher's identity and its one window, fixed at build time.
#include <string_view>

namespace lf::launcher::identity {

inline constexpr std::string_view kProductName = "Lumenfold";
inline constexpr std::string_view kIdentifier = "app.lumenfold.launcher";
inline constexpr std::string_view kVersion = "1.0.0";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Lumenfold";
inline constexpr int kWindowWidth = 460;
inline constexpr int kWindowHeight = 640;

// Scripts and styles only from the page's own files (inline style attributes allowed), images
// from those files or data addresses. The bridge is a script message channel, not a network
// address, so the page may open no connection at all.
inline constexpr std::string_view kContentPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Background threads for the long commands; they mostly wait on disks, networks and processes.
inline constexpr std::size_t kPoolThreads = 4;

}  // namespace lf::launcher::identity
