#pragma once
// What both engine commands share: the application folder, the engine data folder, the
// environment for child processes, and a blocking message box.
#include <filesystem>
#include <string>
#include <vector>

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

// --- Pure pieces, kept apart so every platform's text is testable here. ---

// The child environment made from `env`: when a packaged start-up kept the user's library
// path aside in LD_LIBRARY_PATH_ORIG, that value is given back as LD_LIBRARY_PATH.
Environment child_environment(Environment env);

// An AppleScript string literal: backslashes doubled, double quotes escaped, in quotes.
std::string applescript_quote(const std::string& s);

// The osascript argument vector that shows the message on macOS.
std::vector<std::string> osascript_alert_argv(const std::string& title, const std::string& text);

// The dialog tools tried in turn on Linux and other Unix systems.
std::vector<std::vector<std::string>> unix_alert_commands(const std::string& title, const std::string& text);

}  // namespace lf::engine
