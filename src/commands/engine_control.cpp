/*
 * Writes the engine program carried in the launcher into the data folder, but only when the file
 * is absent or its recorded digest differs. It keeps the engine's config file pointing at the
 * service base. The engine is then started either detached or waited on; a waited run reads the
 * engine's sync log afterwards and turns its last line into the answer. The sync settings file in
 * the engine's data folder is read by the status command and rewritten, after validation, by the
 * save command.
 */
#include "engine_control.hpp"

#include <sys/stat.h>

#include "files.hpp"
#include "process.hpp"
#include "state.hpp"
#include "text.hpp"
#include "vaults.hpp"

namespace lf::launcher {

namespace {

constexpr const char* kStillOpen =
    "Couldn't update Mind Atlas because it is still open. Close its window and try again.";

// The engine finds the AI service through this file beside its program.
Status write_engine_config(const std::filesystem::path& folder, const std::string& api_base) {
    const std::filesystem::path file = folder / "lumenfold.config.json";
    json current = read_json_object(file);
    // Rewritten only when apiBase is missing or differs, so a repeated deploy leaves the file
    // untouched.
    if (current.contains("apiBase") && current["apiBase"] == api_base) return {};
    current["apiBase"] = api_base;
    return safe_write(file, dump_pretty(current));
}

}  // namespace

Result<std::filesystem::path> deploy_engine(const std::filesystem::path& data_folder, std::string_view payload,
                                            std::string_view digest, const std::string& api_base) {
    const std::filesystem::path folder = data_folder / "engine";
    if (auto st = create_folders(folder); !st) return fail(st.error());
    const std::filesystem::path exe = folder / kEngineFileName;
    const std::filesystem::path marker = folder / "engine.sha256";
    auto marker_text = read_text_file(marker);
    const std::string recorded = marker_text ? trim(*marker_text) : std::string();
    // The marker holds the digest of the last engine written; with the file present and a matching
    // marker, nothing is written. The marker is written after the program, so a failed program
    // write leaves the old marker and the next deploy tries again.
    if (!(is_file(exe) && recorded == digest)) {
        // Any failed program write gives the still-open message, whatever error safe_write
        // reported.
        if (!safe_write(exe, payload)) return fail(kStillOpen);
#ifndef _WIN32
        ::chmod(exe.c_str(), 0755);
#endif
        // Mode 0755 above lets the owner write the file and lets everyone read and run it.
        if (auto st = safe_write(marker, digest); !st) return fail(st.error());
    }
    if (auto st = write_engine_config(folder, api_base); !st) return fail(st.error());
    return exe;
}

Result<std::filesystem::path> deploy_engine(const std::filesystem::path& data_folder) {
    // Deploys the carried bytes and digest, with the configured service base written into the
    // engine's config.
    return deploy_engine(data_folder, engine_payload(), engine_digest(), load_launcher_config());
}

std::string last_log_line(const std::filesystem::path& log) {
    auto text = read_text_file(log);
    if (!text) return "";
    // Walks the lines from the end and drops a trailing CR, so CRLF logs work: for "ok\r\nPROBLEM:
    // x\r\n" the blank last piece is skipped and "PROBLEM: x" comes back.
    std::vector<std::string> lines = split(*text, '\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string line = *it;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = trim(line);
        if (!t.empty()) return t;
    }
    return "";
}

Result<std::string> run_engine_and_wait(const std::vector<std::string>& args) {
    auto data = data_folder();
    if (!data) return fail(data.error());
    auto exe = deploy_engine(*data);
    if (!exe) return fail(exe.error());
    std::vector<std::string> argv = {exe->string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Output is not captured; the answer comes from the log file, which is read after the engine
    // exits.
    auto run = run_process(argv, {.capture_output = false});
    if (!run) return fail("Couldn't start Canvas sync: " + run.error());
    auto engine_data = engine_data_folder(*data);
    const std::string line = engine_data ? last_log_line(*engine_data / "canvas_sync.log") : std::string();
    // A PROBLEM: line fails even when the exit code is 0, using the rest of the line trimmed; 8 is
    // the prefix length, so "PROBLEM:  no token" gives "no token".
    if (starts_with(line, "PROBLEM:")) return fail(trim(std::string_view(line).substr(8)));
    // A zero exit returns the last line, which may be empty, as the success text. A non-zero exit
    // uses that line as the error, or a fixed message when the log is empty or unreadable.
    if (run->exit_code == 0) return line;
    if (!line.empty()) return fail(line);
    return fail("Canvas sync stopped unexpectedly.");
}

Result<json> open_brain() {
    auto state = load_state();
    if (!state) return fail(state.error());
    if (!state->vault_path) return fail("Choose your vault first.");
    // The vault is checked before deploying, so a missing vault never leads to an engine write.
    if (!is_dir(path_from_utf8(*state->vault_path)))
        return fail("The vault folder isn't there any more. Choose your vault again.");
    auto data = data_folder();
    if (!data) return fail(data.error());
    auto exe = deploy_engine(*data);
    if (!exe) return fail(exe.error());
    // Started detached and not waited on; once the process starts, the command answers null.
    auto pid = spawn_detached({exe->string(), "brain", *state->vault_path});
    if (!pid) return fail("Couldn't start Mind Atlas: " + pid.error());
    return json(nullptr);
}

namespace {

Result<std::pair<std::filesystem::path, json>> read_canvas_config() {
    auto data = data_folder();
    if (!data) return fail(data.error());
    auto engine_data = engine_data_folder(*data);
    if (!engine_data) return fail(engine_data.error());
    std::filesystem::path file = *engine_data / "canvas_config.json";
    // The path is returned with the contents, so save_canvas writes back to the same file it read.
    return std::pair{file, read_json_object(file)};
}

}  // namespace

Result<json> canvas_status() {
    auto cfg = read_canvas_config();
    if (!cfg) return fail(cfg.error());
    const json& c = cfg->second;
    const std::string url = string_member(c, "canvas_url");
    const std::string token = string_member(c, "token");
    std::string term = string_member(c, "term_folder");
    // An unset or empty term folder is shown as "School".
    if (term.empty()) term = "School";
    json out = json::object();
    out["configured"] = !token.empty() && url.size() >= 8 && starts_with(url, "https://");
    out["canvasUrl"] = url;
    out["hasToken"] = !token.empty();
    out["termFolder"] = term;
    out["lastLine"] = last_log_line(cfg->first.parent_path() / "canvas_sync.log");
    return out;
}

Result<json> save_canvas(const std::string& canvas_url, const std::string& token, const std::string& term_folder) {
    auto state = load_state();
    if (!state) return fail(state.error());
    if (!state->vault_path) return fail("Choose your vault first.");
    auto cfg = read_canvas_config();
    if (!cfg) return fail(cfg.error());
    json& c = cfg->second;

    std::string url = trim(canvas_url);
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (!starts_with(url, "https://") || url.size() < 12 || url.find(' ') != std::string::npos)
        return fail("The Canvas address should look like https://canvas.yourschool.edu");

    const std::string new_token = trim(token);
    // An empty token is accepted only when one is already stored; the stored token is then kept
    // below.
    if (new_token.empty() && string_member(c, "token").empty())
        return fail("Paste your Canvas access token. In Canvas: Account, Settings, New Access Token.");

    std::string folder = trim(term_folder);
    auto is_sep = [](char ch) { return ch == '/' || ch == '\\'; };
    while (!folder.empty() && is_sep(folder.front())) folder.erase(folder.begin());
    while (!folder.empty() && is_sep(folder.back())) folder.pop_back();
    bool folder_ok = !folder.empty() && !holds_nul(folder);
    std::string normalised;
    std::string piece;
    // Leading and trailing separators are stripped first. Each piece between separators must then
    // be non-empty and not "..", so "a//b" and "../x" fail while "School\Fall" becomes
    // "School/Fall". The loop runs to i == size so that the last piece is flushed.
    for (std::size_t i = 0; folder_ok && i <= folder.size(); ++i) {
        if (i == folder.size() || is_sep(folder[i])) {
            if (piece.empty() || piece == "..") folder_ok = false;
            normalised += (normalised.empty() ? "" : "/") + piece;
            piece.clear();
        } else {
            piece += folder[i];
        }
    }
    if (!folder_ok) return fail("Give the folder for your classes a simple name, like School or School/Fall.");

    c["canvas_url"] = url;
    if (!new_token.empty()) c["token"] = new_token;
    // The current vault path is copied into the file on every save.
    c["vault"] = *state->vault_path;
    c["term_folder"] = normalised;
    // The file holds the student's token: readable by its owner only.
    if (auto st = safe_write(cfg->first, dump_pretty(c), true); !st) return fail(st.error());
    return json(nullptr);
}

}  // namespace lf::launcher
