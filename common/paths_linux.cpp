// Known folders on Linux and other XDG systems (and macOS, whose rules differ only in the
// settings root).
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "files.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace lf {

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

Result<std::filesystem::path> home_folder() {
    // An empty HOME counts the same as an unset one.
    if (auto h = env_var("HOME"); h && !h->empty()) return std::filesystem::path(*h);
    // getpwuid leaves errno as it was when the user has no entry, so clearing it first separates
    // "no entry" (the generic text) from a failed lookup.
    errno = 0;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return std::filesystem::path(pw->pw_dir);
    return fail(errno ? os_error_text(errno) : std::string("the home folder is not known"));
}

Result<std::filesystem::path> roaming_folder() {
#ifdef __APPLE__
    auto home = home_folder();
    if (!home) return home;
    return *home / "Library" / "Application Support";
#else
    // An empty XDG_CONFIG_HOME falls back to ~/.config.
    if (auto x = env_var("XDG_CONFIG_HOME"); x && !x->empty()) return std::filesystem::path(*x);
    auto home = home_folder();
    if (!home) return home;
    return *home / ".config";
#endif
}

std::optional<std::filesystem::path> xdg_user_dir(std::string_view key) {
    auto home = home_folder();
    auto root = roaming_folder();
    if (!home || !root) return std::nullopt;
    // The user-dirs file is looked for in the settings root, ~/.config unless XDG_CONFIG_HOME
    // names another folder.
    auto text = read_text_file(*root / "user-dirs.dirs");
    if (!text) return std::nullopt;
    const std::string prefix = std::string(key) + "=";
    std::optional<std::filesystem::path> found;
    // Every matching line is read and found is overwritten each time, so the last one wins,
    // including a switched-off entry that clears an earlier one.
    for (const std::string& raw : split(*text, '\n')) {
        std::string_view line = trim_ascii(raw);
        if (!starts_with(line, prefix)) continue;
        std::string_view v = line.substr(prefix.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        std::string value;
        // "$HOME/Docs" becomes the home folder followed by "/Docs".
        if (starts_with(v, "$HOME")) value = home->string() + std::string(v.substr(5));
        else if (starts_with(v, "/")) value = std::string(v);
        else continue;  // relative paths are not allowed there
        // "$HOME/" alone means the folder is switched off: treated like a missing entry.
        std::filesystem::path p = std::filesystem::path(value).lexically_normal();
        // Both forms are compared because lexically_normal keeps a trailing slash, so "$HOME" and
        // "$HOME/" both count as switched off.
        if (p == home->lexically_normal() || p == (*home / "").lexically_normal()) found.reset();
        else found = std::filesystem::path(value);
    }
    return found;
}

Result<std::filesystem::path> documents_folder() {
    auto home = home_folder();
    if (!home) return home;
#ifdef __APPLE__
    return *home / "Documents";
#else
    if (auto d = xdg_user_dir("XDG_DOCUMENTS_DIR")) return *d;
    // Used only when the user-dirs file names no documents folder.
    if (is_dir(*home / "Documents")) return *home / "Documents";
    return fail("no Documents folder is set up for this user");
#endif
}

std::optional<std::filesystem::path> obsidian_registry_file() {
    auto root = roaming_folder();
    if (!root) return std::nullopt;
    return *root / "obsidian" / "obsidian.json";
}

}  // namespace lf
