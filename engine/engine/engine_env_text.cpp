// The platform texts of the engine helpers, as pure functions.
#include "engine_env.hpp"

namespace lf::engine {

// LD_LIBRARY_PATH_ORIG is removed, and its value replaces any LD_LIBRARY_PATH, even when that
// value is empty. Without it, the environment comes back unchanged.
Environment child_environment(Environment env) {
    auto orig = env.find("LD_LIBRARY_PATH_ORIG");
    if (orig != env.end()) {
        // The value is copied first because erase invalidates `orig`.
        std::string value = orig->second;
        env.erase(orig);
        env["LD_LIBRARY_PATH"] = value;
    }
    return env;
}

// Each character is handled once in a single pass, so `a"b\c` becomes `"a\"b\\c"`.
std::string applescript_quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    out += '"';
    return out;
}

// Both title and text are quoted, so quotes in them can't end the script's string early.
std::vector<std::string> osascript_alert_argv(const std::string& title, const std::string& text) {
    return {"osascript", "-e",
            "display dialog " + applescript_quote(text) + " with title " + applescript_quote(title) +
                " buttons {\"OK\"} default button 1 with icon note"};
}

// The order is the order they are tried. --no-markup makes zenity show the text literally.
std::vector<std::vector<std::string>> unix_alert_commands(const std::string& title, const std::string& text) {
    return {
        {"zenity", "--info", "--title", title, "--text", text, "--no-markup"},
        {"kdialog", "--title", title, "--msgbox", text},
        {"notify-send", title, text},
    };
}

}  // namespace lf::engine
