#pragma once
// The page's saved settings: whole replacements and patches, each read-merge-write atomic
// against the others, and written through a sibling file so reads never see half a file.
#include <filesystem>
#include <mutex>
#include <string>

#include "json.hpp"
#include "result.hpp"

namespace lf::atlas {

// The file's text: one blank of indentation per level for the first few levels, deeper levels
// compact, so the file grows in step with what was sent.
std::string settings_text(const json& settings);

class SettingsStore {
public:
    // Empty path: the engine data folder's mind_atlas_settings.json, found on first use.
    explicit SettingsStore(std::filesystem::path path = {});
    json load() const;
    Status replace(const json& settings);
    // body: `set` (object), `obj` (object of {upd, del}), `drop` (list). Throws Refusal(400)
    // for a malformed patch.
    Status patch(const json& body);
    std::filesystem::path path() const;

private:
    Status write(const json& settings);
    mutable std::filesystem::path path_;
    std::mutex mu_;
};

}  // namespace lf::atlas
