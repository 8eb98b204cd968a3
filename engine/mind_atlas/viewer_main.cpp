// The viewer's start-up: options, vault checks, saved page or live server and window.
#include "viewer_main.hpp"

#include <charconv>

#include "atlas_log.hpp"
#include "brain.hpp"
#include "engine_env.hpp"
#include "files.hpp"
#include "page_build.hpp"
#include "server.hpp"
#include "viewer_window.hpp"

namespace lf::atlas {

namespace {
// Only a leading "--" counts, so "-" or "-x" is taken as a plain argument and can become the
// vault.
bool starts_with_dashes(const std::string& a) { return a.size() >= 2 && a[0] == '-' && a[1] == '-'; }
}  // namespace

ViewerOptions parse_viewer_options(const std::vector<std::string>& args) {
    ViewerOptions o;
    bool port_seen = false;
    // The next argument is taken even if it starts with dashes: "--out --demo" writes to a file
    // named "--demo".
    auto value_after = [&](std::size_t k) -> std::optional<std::string> {
        if (k + 1 < args.size()) return args[k + 1];
        return std::nullopt;
    };
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        bool takes_value = a == "--out" || a == "--port" || a == "--parent-pid";
        if (a == "--browser") o.browser = true;
        else if (a == "--static") o.static_page = true;
        else if (a == "--bare") o.bare = true;
        else if (a == "--demo") o.demo = true;
        else if (a == "--hide-diary") o.hide_diary = true;
        else if (a == "--no-open") o.no_open = true;
        else if (takes_value) {
            auto v = value_after(k);
            if (v) ++k;  // the value is never a plain argument
            // A flag counts anywhere; the first time a value option appears gives its value.
            if (a == "--out" && v && !o.out) o.out = *v;
            // Only the first --port counts, even when its value is bad: "--port abc --port 9000"
            // keeps 8765 and sets port_text to "abc".
            if (a == "--port" && v && !port_seen) {
                port_seen = true;
                int port = 0;
                auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), port);
                // The upper bound 65526 leaves room for the ten ports port..port+9 that
                // stop_other_copies scans. An out-of-range number also lands in port_text.
                if (ec == std::errc() && p == v->data() + v->size() && port > 0 && port <= 65535 - 9) o.port = port;
                else o.port_text = *v;
            }
            // There is no first-seen guard here, so a later valid --parent-pid replaces an earlier
            // one.
            if (a == "--parent-pid" && v) {
                long pid = 0;
                auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), pid);
                if (ec == std::errc() && p == v->data() + v->size() && pid > 0) o.parent_pid = pid;
            }
        } else if (!starts_with_dashes(a) && !o.vault) {
            o.vault = a;
        }
    }
    return o;
}

namespace {

// Returns 1 when the page can't be written. With --bare the page is saved but never opened.
int run_static(Brain& brain, const ViewerOptions& o) {
    json doc = brain.data(false, o.demo, false);
    std::string html = build_html(doc, o.bare);
    fs::path out = o.out ? path_from_utf8(*o.out) : engine::data_dir() / "Mind Atlas.html";
    if (Status st = safe_write(out, html); !st) {
        log_line(st.error());
        return 1;
    }
    log_line("Saved: " + path_text(out));
    if (!o.no_open && !o.bare) open_url(file_url(fs::absolute(out)));
    return 0;
}

}  // namespace

int viewer_main(int argc, char** argv) {
    // Drops the program path; with argc 0 the argument list is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ViewerOptions o = parse_viewer_options(args);
    fs::path vault = find_vault(o.vault);
    // The vault is checked before any scan or server; on failure the process exits with status 1
    // after the alert instead of returning.
    if (!is_dir(vault)) {
        std::string text =
            vault.string() == NO_VAULT
                ? "No vault is chosen yet. Open the Lumenfold app and pick your vault."
                : "Can't find the vault at " + path_text(vault) + ". Open the Lumenfold app and pick it again.";
        log_line(text);
        engine::alert("Lumenfold", text);
        std::fflush(stdout);
        std::exit(1);
    }
    log_line(std::string("Mind Atlas v") + VERSION);
    Brain brain(vault, o.hide_diary);
    brain.full_scan();
    log_line("Vault: " + path_text(vault));
    log_line(std::to_string(brain.live_count()) + " notes, " + std::to_string(brain.edges().size()) + " links, " +
             std::to_string(brain.groups.size()) + " regions");

    // --bare also takes this path, so it never starts the server.
    if (o.static_page || o.bare) return run_static(brain, o);

    if (o.port_text) log_line("The port \"" + *o.port_text + "\" isn't a whole number, so Mind Atlas uses 8765.");
    install_interrupt_handler();
    if (o.parent_pid) close_with(*o.parent_pid);
    // Other viewers are asked to quit before this one binds, so its port can be free.
    stop_other_copies(o.port);
    ServerOptions so;
    so.port = o.port;
    Viewer viewer(brain, so);
    // A failed start still returns 0.
    if (!viewer.start()) return 0;
    std::string address = viewer.address();
    log_line("Live brain: " + address);

    if (o.no_open) {
        log_line("Server only. Press Ctrl+C to stop.");
        wait_until_interrupted();
    } else if (o.browser) {
        open_url(address);
        log_line("Keep this window open while you use Claude. Press Ctrl+C to stop.");
        wait_until_interrupted();
    } else {
        log_line("Opening the window. Close it to stop.");
        open_window(address, "Mind Atlas - " + path_text(vault.filename()));
    }
    // Runs after every mode ends: the wait, the browser or the window.
    viewer.stop();
    run_shutdown_hooks();
    log_line("Closed.");
    return 0;
}

}  // namespace lf::atlas
