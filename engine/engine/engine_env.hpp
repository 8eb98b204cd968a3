#pragma once
// What both engine commands share: the application folder, the engine data folder, the
// environment for child processes, and a blocking message box.
#include <filesystem>
#include <string>

#include "process.hpp"

namespace lf::engine {

// LUMENFOLD_HOME when set and not empty, else the per-user settings root joined with
// "app.lumenfold.launcher".
std::filesystem::path home();

// home()/engine-data, created with its parents on every call. Throws std::runtime_error with
// a description when it cannot be created (the entry reports it and exits non-zero).
std::filesystem::path data_dir();

// The environment for outside programs, with the library search path given back to the user.
Environment system_env();

// Shows a blocking informational message; never fails.
void alert(const std::string& title, const std::string& text);

}  // namespace lf::engine
