#include "user_folders.hpp"

#include "files.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace lf::atlas {

namespace {

// XDG_PICTURES_DIR="$HOME/Pictures": only $HOME is expanded; relative values don't count.
std::optional<std::filesystem::path> from_user_dirs(const std::filesystem::path& home, std::string_view key) {
    auto root = roaming_folder();
    if (!root) return std::nullopt;
    auto text = read_text_file(*root / "user-dirs.dirs");
    if (!text) return std::nullopt;
    std::optional<std::filesystem::path> found;
    for (const std::string& raw : split(*text, '\n')) {
        std::string line = trim(raw);
        std::string prefix = std::string(key) + "=";
        if (!starts_with(line, prefix)) continue;
        std::string v = line.substr(prefix.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (starts_with(v, "$HOME")) v = home.string() + v.substr(5);
        if (!v.empty() && v[0] == '/') found = std::filesystem::path(v);
    }
    return found;
}

}  // namespace

Result<std::filesystem::path> user_folder(UserFolder which) {
    auto home = home_folder();
    if (!home) return home;
    if (which == UserFolder::documents) {
        // Exports still have a home when the desktop names no Documents folder.
        if (auto d = documents_folder()) return *d;
        return *home / "Documents";
    }
#ifdef __APPLE__
    return *home / (which == UserFolder::pictures ? "Pictures" : "Movies");
#else
    const char* key = which == UserFolder::pictures ? "XDG_PICTURES_DIR" : "XDG_VIDEOS_DIR";
    if (auto p = from_user_dirs(*home, key)) return *p;
    return *home / (which == UserFolder::pictures ? "Pictures" : "Videos");
#endif
}

}  // namespace lf::atlas
