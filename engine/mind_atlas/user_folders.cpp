/*
 * Resolves Documents, Pictures and Videos under the home folder, preferring the desktop's named
 * folders and falling back to fixed names (Movies on macOS).
 */
#include "user_folders.hpp"

#include "files.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace lf::atlas {

Result<std::filesystem::path> user_folder(UserFolder which) {
    auto home = home_folder();
    // A failed home lookup is returned as is, even for Documents.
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
    if (auto p = xdg_user_dir(key)) return *p;
    return *home / (which == UserFolder::pictures ? "Pictures" : "Videos");
#endif
}

}  // namespace lf::atlas
