// macOS: a LaunchAgent in the user's Library, loaded with launchctl. The text builders are
// plain functions compiled everywhere; the agent steps use only files and launchctl.
#include "background_task.hpp"

#include "files.hpp"

namespace lf::canvas::task {

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            // Escaping all five characters keeps a path containing & or < as plain text inside
            // <string>. Control characters are checked separately by xml_unsafe.
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string launch_agent_plist(const TaskContext& ctx) {
    auto str = [](std::string_view s) { return "<string>" + xml_escape(s) + "</string>"; };
    std::string args;
    // Each command word becomes its own array element, which launchd passes as one argument with
    // no shell splitting.
    for (const auto& a : ctx.command) args += "\t\t" + str(a) + "\n";
    // RunAtLoad runs the engine when the agent loads, and StartInterval 3600 repeats it every
    // hour. Both output streams are discarded.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>Label</key>\n\t" +
           str(kLaunchdLabel) +
           "\n"
           "\t<key>ProgramArguments</key>\n\t<array>\n" +
           args +
           "\t</array>\n"
           "\t<key>WorkingDirectory</key>\n\t" +
           str(path_text(ctx.data_folder)) +
           "\n"
           "\t<key>RunAtLoad</key>\n\t<true/>\n"
           "\t<key>StartInterval</key>\n\t<integer>3600</integer>\n"
           "\t<key>ProcessType</key>\n\t<string>Background</string>\n"
           "\t<key>StandardOutPath</key>\n\t<string>/dev/null</string>\n"
           "\t<key>StandardErrorPath</key>\n\t<string>/dev/null</string>\n"
           "</dict>\n</plist>\n";
}

fs::path launch_agent_path(const TaskContext& ctx) {
    return ctx.home / "Library" / "LaunchAgents" / (std::string(kLaunchdLabel) + ".plist");
}

namespace {

// XML 1.0 cannot carry these control characters at all, escaped or not.
bool xml_unsafe(std::string_view s) {
    // XML allows tab, line feed and carriage return, but no other byte below 0x20, even escaped.
    for (unsigned char c : s)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    return false;
}

}  // namespace

TaskReport install_task_macos(const TaskContext& ctx, unsigned uid) {
    // Only the engine path and the data folder are checked; the other command words are fixed
    // text.
    for (const auto& p : {ctx.command.empty() ? std::string() : ctx.command.front(), path_text(ctx.data_folder)})
        if (xml_unsafe(p))
            return TaskReport{1,
                              {"Couldn't turn on the hourly sync: the path " + p +
                               " contains a control character, which a LaunchAgent can't hold."}};
    const fs::path file = launch_agent_path(ctx);
    if (auto made = create_folders(file.parent_path()); !made) return TaskReport{1, {made.error()}};
    // gui/<uid> is the launchd domain of that user's login session; the caller supplies the uid.
    const std::string domain = "gui/" + std::to_string(uid);
    // The result is ignored, since this fails when nothing is loaded yet.
    run_quietly(ctx, {"launchctl", "bootout", domain, path_text(file)});  // unload an earlier copy
    if (auto w = safe_write(file, launch_agent_plist(ctx)); !w) return TaskReport{1, {w.error()}};
    Outcome boot = run_quietly(ctx, {"launchctl", "bootstrap", domain, path_text(file)});
    if (!boot.ok) return TaskReport{1, {"macOS refused: " + boot.text}};
    return TaskReport{0, installed_lines("your Mac", ctx.data_folder)};
}

TaskReport uninstall_task_macos(const TaskContext& ctx, unsigned uid) {
    const fs::path file = launch_agent_path(ctx);
    // bootout runs before the file is deleted, and its failure when nothing is loaded is ignored.
    run_quietly(ctx, {"launchctl", "bootout", "gui/" + std::to_string(uid), path_text(file)});
    std::error_code ec;
    // With an error code, fs::remove reports no error for a file that is already gone, so removing
    // twice succeeds.
    fs::remove(file, ec);
    if (ec) return TaskReport{1, {"Couldn't delete " + path_text(file) + ": " + os_error_text(ec)}};
    return TaskReport{0, {"Removed the hourly sync."}};
}

}  // namespace lf::canvas::task
