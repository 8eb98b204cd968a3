// The launcher: one fixed window showing the embedded page, with the command table behind it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "command_router.hpp"
#include "desktop.hpp"
#include "identity.hpp"
#include "page_files.hpp"

namespace lf::embedded {
std::string_view ui_files(std::string_view name);
std::string_view app_icon(std::string_view name);
}  // namespace lf::embedded

namespace {

using namespace lf;
using namespace lf::launcher;

desktop::AppSettings app_settings(bool trace) {
    desktop::AppSettings s;
    s.name = identity::kProductName;
    s.identifier = identity::kIdentifier;
    s.version = identity::kVersion;
    s.window.label = identity::kWindowLabel;
    s.window.title = identity::kWindowTitle;
    s.window.width = identity::kWindowWidth;
    s.window.height = identity::kWindowHeight;
    s.window.centered = true;
    s.window.resizable = false;
    s.window.maximizable = false;
    s.window.dark = true;
    s.window.icon_png = embedded::app_icon("icon.png");
    s.window.background = "#07070b";
    s.window.folder_picker = true;
    s.content_policy = identity::kContentPolicy;
    s.pages = [](std::string_view file) -> std::optional<desktop::PageFile> {
        std::string_view bytes = embedded::ui_files(file);
        if (bytes.data() == nullptr) return std::nullopt;
        return desktop::PageFile{bytes, desktop::content_type_for(file)};
    };
    s.trace = trace;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << identity::kProductName << ' ' << identity::kVersion << '\n';
        return 0;
    }
    // Test switch: print the bridge's traffic (calls, answers, events, what the page received)
    // to standard error. Secret-looking arguments are hidden.
    const char* trace_env = std::getenv("LUMENFOLD_TRACE_BRIDGE");
    const bool trace = trace_env && std::strcmp(trace_env, "1") == 0;

    const CommandTable& table = launcher_commands();
    std::unique_ptr<CommandRouter> router;
    desktop::AppSettings settings = app_settings(trace);
    auto commands = bridge_commands(table, router);
    if (!commands) {
        std::cerr << "Lumenfold could not start: " << commands.error() << std::endl;
        return 1;
    }
    settings.window.commands = std::move(*commands);
    auto app = desktop::App::create(std::move(settings));
    if (!app) {
        std::cerr << "Lumenfold could not start: " << app.error() << std::endl;
        return 1;
    }
    desktop::App& window = **app;
    HostEventSink events(window);
    auto pool = std::make_unique<desktop::TaskPool>(
        identity::kPoolThreads, [&window](std::function<void()> task) { return window.post(std::move(task)); });
    router = std::make_unique<CommandRouter>(table, events, *pool);

    const int status = window.run();
    if (pool->busy() > 0) {
        // Closing the window ends the launcher even while a long command runs; its files are
        // written whole or not at all, so leaving now loses nothing.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
