#pragma once
// Where the engine reaches the Lumenfold service and who it says it is: shared by the Canvas
// sync's summaries and the viewer's AI notes, so both ask the same address with the same id.
#include <filesystem>
#include <string>

namespace lf::engine {

// LUMENFOLD_API when set, else `apiBase` of the `lumenfold.config.json` the launcher writes
// beside the engine (or one folder up); "" when none says. Trailing slashes dropped.
std::string service_base(const std::filesystem::path& program);

// An anonymous id for this install (`ai_install_id` in `data_dir`), made once: 32 hex digits.
// The service counts its daily allowance by it; a file that can't be written only means a new
// id next time.
std::string install_id(const std::filesystem::path& data_dir);

}  // namespace lf::engine
