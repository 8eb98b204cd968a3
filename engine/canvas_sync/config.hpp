#pragma once
// canvas_config.json: the built-in defaults, the merge with the file, and the checks that
// decide whether a sync can start.
#include <filesystem>

#include "json.hpp"

namespace lf::canvas {

extern const char* const kNotSetUp;

// Every key the sync reads, with its default, in the file's documented order.
json default_config();

// The defaults overlaid with the file's values: maps merge entry by entry, the skip lists
// are the defaults followed by the file's entries without duplicates.
json effective_config(const json& file);

// Reads <data_dir>/canvas_config.json. A missing file is written with the defaults (readable
// by its owner only) and gives the not-set-up SyncError; so do a missing token, vault or
// usable address. Throws BrokenFile when the file is not a JSON object.
json load_config(const std::filesystem::path& data_dir);

// Whether the address may carry the token: https, or plain http to this computer only.
bool usable_canvas_url(const std::string& url);

}  // namespace lf::canvas
