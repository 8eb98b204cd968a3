#pragma once
// The user's Pictures, Videos and Documents folders, where screenshots, videos and exports go.
#include <filesystem>

#include "result.hpp"

namespace lf::atlas {

enum class UserFolder { documents, pictures, videos };

// The folder from the desktop's user-dirs.dirs, else the usual name in the home folder.
Result<std::filesystem::path> user_folder(UserFolder which);

}  // namespace lf::atlas
