// GTK 3 + WebKitGTK implementation of the desktop windows.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "bridge_protocol.hpp"
#include "desktop.hpp"
#include "page_files.hpp"

namespace lf::desktop {

namespace {

using Clock = std::chrono::steady_clock;

// A page whose web process ends this often within a minute is not reloaded again: it would only
// end again.
constexpr std::size_t kCrashLimit = 3;
// With kCrashLimit, a third end of the web process within 60 seconds stops the reloading. Ends
// older than this window are forgotten first.
constexpr auto kCrashWindow = std::chrono::seconds(60);
// The notice stays up at least this long, so it can be read even when the reload is quick.
constexpr guint kNoticeMs = 1500;

// Shown while the page is being reloaded after its web process ended.
constexpr const char* kReloadingNotice = "The page stopped unexpectedly. Reloading\u2026";
// Shown once the crash limit is reached. No reload follows it.
constexpr const char* kStoppedNotice = "The page keeps stopping. Close this window and open it again.";

// Matched by the name "lf-notice" that make_window gives the notice label. The style is installed
// once per screen in build.
constexpr const char* kNoticeStyle =
    "#lf-notice { background-color: rgba(14, 18, 30, 0.94); color: #e6ecf7; padding: 10px 16px;"
    " border-radius: 8px; border: 1px solid rgba(127, 231, 255, 0.35); }";

// Blocks selection across the page but allows it again in inputs, textareas and editable content.
// It is injected only for windows with text_selection off.
constexpr const char* kNoSelection =
    "body { -webkit-user-select: none; user-select: none; }"
    "input, textarea, [contenteditable], [contenteditable] * { -webkit-user-select: text; user-select: text; }";

// Posting must keep working (as a no-op) after the application object is gone, since pool
// threads may finish late; the flag outlives the app.
struct Liveness {
    // Set to false when the loop ends or the app is destroyed. Tasks still queued then see it and
    // do nothing.
    std::atomic<bool> running{true};
};

// One queued task together with a shared handle on the liveness flag. The task can check the flag
// even after GtkApp is gone.
struct Posted {
    std::shared_ptr<Liveness> live;
    std::function<void()> task;
};

// Runs the task only while the app is running. Returning G_SOURCE_REMOVE makes each posted task
// run at most once, after which free_posted deletes it.
gboolean run_posted(gpointer data) {
    auto* p = static_cast<Posted*>(data);
    if (p->live->running.load()) p->task();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

// Takes ownership of err and frees it. Without an error or message it returns fallback.
std::string error_text(GError* err, std::string_view fallback) {
    std::string text = err && err->message ? err->message : std::string(fallback);
    if (err) g_error_free(err);
    return text;
}

class GtkApp;

// One open window with its web view.
struct Window {
    GtkApp* app = nullptr;
    std::uint64_t serial = 0;  // never reused, so late answers can't reach a newer window
    WindowSettings settings;
    // The address each reload returns to after the web process ends.
    std::string start_uri;
    // Empty for pages of the app's own scheme. Navigation checks then use page files instead of an
    // origin.
    std::string origin;  // for a page of the loopback server
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    GtkWidget* notice = nullptr;
    // Counts page loads and web process ends: an answer to a call from an earlier page is
    // dropped, since the page now shown numbers its own calls from 1 again.
    std::uint64_t generation = 0;
    // Kept from window-state events. zoom_window decides from these flags.
    bool maximized = false;
    bool fullscreen = false;
    // Times of recent web process ends, pruned to the crash window each time another end arrives.
    std::vector<Clock::time_point> crashes;
    // When the current notice appeared, so hide_notice_later can keep it up for kNoticeMs.
    Clock::time_point notice_since{};
    std::uint64_t notices = 0;  // notices shown so far; a late hide only hides its own
    bool reloading = false;
};

class GtkApp final : public App {
public:
    // The liveness flag is shared with every Posted, so it outlives this object.
    explicit GtkApp(AppSettings settings) : settings_(std::move(settings)), live_(std::make_shared<Liveness>()) {}

    // Marks the app stopped before anything is freed, so idle or timeout tasks still queued skip
    // their work.
    ~GtkApp() override {
        live_->running = false;
        if (context_) g_object_unref(context_);
    }

    Status build();
    int run() override;
    // Destroying the main window runs forget, which also closes the other windows and ends the
    // loop.
    void quit() override {
        if (Window* w = main_window()) gtk_widget_destroy(w->window);
    }
    bool emit(std::string_view event, const json& payload) override;
    bool post(std::function<void()> task) override;

    Status open_window(WindowSettings settings) override;
    bool close_window(std::string_view label) override;
    bool has_window(std::string_view label) const override { return find(label) != nullptr; }
    bool minimize_window(std::string_view label) override;
    bool zoom_window(std::string_view label) override;
    bool drag_window(std::string_view label) override;

private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer win);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer win);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
        return TRUE;  // no "Reload", "Back" or "Inspect" that would leave the page's flow
    }
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer win);
    static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer win);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer win);
    static void on_window_destroy(GtkWidget*, gpointer win);

    Status make_window(WindowSettings settings, bool show);
    Window* find(std::string_view label) const;
    Window* find(std::uint64_t serial) const;
    Window* main_window() const { return find(main_serial_); }
    void forget(Window* w);
    void serve(WebKitURISchemeRequest* request);
    void handle_message(Window& w, const std::string& text);
    void settle(Window& w, long long id, bool ok, const json& value);
    void open_folder(Window& w, long long id, const std::string& title);
    void run_script(Window& w, const std::string& script);
    void show_notice(Window& w, const char* text);
    void hide_notice_later(Window& w);
    void later(guint ms, std::function<void()> task);
    void trace(const Window* w, const std::string& line) const;

    AppSettings settings_;
    std::shared_ptr<Liveness> live_;
    WebKitWebContext* context_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
    std::uint64_t next_serial_ = 1;
    std::uint64_t main_serial_ = 0;
};

// A static mutex serialises writes to stderr, so lines don't interleave. Lines are written only
// when tracing is on.
void GtkApp::trace(const Window* w, const std::string& line) const {
    if (!settings_.trace) return;
    static std::mutex mu;
    std::lock_guard lock(mu);
    // Lines of the main window stand alone; another window's carry its label.
    if (w && w->serial != main_serial_) std::cerr << w->settings.label << ' ';
    std::cerr << line << std::endl;
}

// A linear search by label. make_window refuses duplicate labels, so the first match is the only
// one.
Window* GtkApp::find(std::string_view label) const {
    for (const auto& w : windows_)
        if (w->settings.label == label) return w.get();
    return nullptr;
}

Window* GtkApp::find(std::uint64_t serial) const {
    for (const auto& w : windows_)
        if (w->serial == serial) return w.get();
    return nullptr;
}

// Initialises GTK without command-line arguments. A display that can't be opened becomes a failed
// Status rather than an abort.
Status GtkApp::build() {
    GError* err = nullptr;
    int argc = 0;
    char** argv = nullptr;
    if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &err))
        return fail(error_text(err, "the display could not be opened"));

    // Sets the application name and program name from the settings.
    g_set_application_name(settings_.name.c_str());
    g_set_prgname(settings_.identifier.c_str());
    if (settings_.window.dark)
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    // One screen-wide provider carries the notice style for every window.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kNoticeStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    // Without a data folder the context is ephemeral. With one, website data and cache go to
    // separate subfolders.
    if (settings_.data_folder.empty()) {
        // Nothing of the page is kept on disk: no cache, no storage, no cookies.
        context_ = webkit_web_context_new_ephemeral();
    } else {
        const std::string data = (settings_.data_folder / "data").string();
        const std::string cache = (settings_.data_folder / "cache").string();
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
    }
    // Every request for the page scheme goes to serve through this. The scheme is also registered
    // as secure with WebKit.
    webkit_web_context_register_uri_scheme(context_, std::string(kPageScheme).c_str(), &GtkApp::on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());

    // The main window's settings are moved out, leaving an empty default in settings_.
    // main_serial_ is set to the serial make_window is about to assign. The window is built
    // hidden; run shows it.
    WindowSettings main = std::move(settings_.window);
    settings_.window = WindowSettings{};
    main_serial_ = next_serial_;
    return make_window(std::move(main), false);
}

Status GtkApp::make_window(WindowSettings s, bool show) {
    // Checks happen before anything is allocated, in order: an empty label, a duplicate label,
    // then a bad bridge object name.
    if (s.label.empty()) return fail("A window needs a label.");
    if (find(s.label)) return fail("A window labelled \"" + s.label + "\" is already open.");
    if (!s.script_object.empty() && !is_script_name(s.script_object))
        return fail("\"" + s.script_object + "\" can't name the page's bridge object.");

    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->app = this;
    // The serial is taken even if the address check below fails. Serials only need to be distinct,
    // not contiguous.
    w->serial = next_serial_++;
    if (!s.address.empty()) {
        // Only a loopback origin is accepted, and its origin is kept for navigation checks.
        // Without an address the window starts on a page file of the app's scheme.
        auto origin = loopback_origin(s.address);
        if (!origin) return fail("A window only shows pages of this computer's own server, not " + s.address + ".");
        w->origin = *origin;
        w->start_uri = s.address;
    } else {
        w->start_uri = page_url(s.start_page);
    }

    // Each window has its own content manager. Bridge messages therefore carry the window as
    // callback data.
    w->content = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler(w->content,
                                                                     std::string(kMessageHandler).c_str())) {
        g_object_unref(w->content);
        return fail("the script bridge could not be registered");
    }
    // Connected with w as data. forget disconnects by that same pointer before the Window is
    // freed.
    g_signal_connect(w->content, ("script-message-received::" + std::string(kMessageHandler)).c_str(),
                     G_CALLBACK(&GtkApp::on_script_message), w);
    // The bridge script is generated per window from its command names and parameters, the trace
    // setting, the drag option and any custom object name.
    HostScriptOptions script;
    script.trace = settings_.trace;
    script.script_object = s.script_object;
    for (const BridgeCommand& c : s.commands.commands()) script.methods.push_back({c.name, c.params});
    script.drag = s.drag;
    // Injected at document start in the top frame, so the bridge exists before any page script
    // runs. It is added again on every load.
    WebKitUserScript* host = webkit_user_script_new(host_script(script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, host);
    webkit_user_script_unref(host);
    if (!s.text_selection) {
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kNoSelection, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(w->content, sheet);
        webkit_user_style_sheet_unref(sheet);
    }

    // The view uses the shared web context, so all windows share the scheme handler and the data
    // store.
    w->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", w->content, nullptr));
    // Developer tools, script-opened windows and back/forward gestures are turned off. Autoplay
    // needs a user gesture unless the window allows it.
    WebKitSettings* ws = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(ws, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(ws, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(ws, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(ws, s.autoplay ? FALSE : TRUE);
    if (!s.accelerated) webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (settings_.trace) webkit_settings_set_enable_write_console_messages_to_stdout(ws, TRUE);

    GdkRGBA background;
    // An unparsable colour string leaves both the view and the window with their default
    // background.
    const bool painted = gdk_rgba_parse(&background, s.background.c_str());
    if (painted) webkit_web_view_set_background_color(w->view, &background);

    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), w);
    g_signal_connect(w->view, "create", G_CALLBACK(&GtkApp::on_create), w);
    g_signal_connect(w->view, "context-menu", G_CALLBACK(&GtkApp::on_context_menu), w);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkApp::on_load_changed), w);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&GtkApp::on_web_process_ended), w);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, s.title.c_str());
    gtk_widget_set_name(w->window, s.label.c_str());
    gtk_window_set_resizable(win, s.resizable ? TRUE : FALSE);
    // A resizable window gets a default size and, only if either value is positive, a minimum size
    // hint.
    if (s.resizable) {
        gtk_window_set_default_size(win, s.width, s.height);
        if (s.min_width > 0 || s.min_height > 0) {
            GdkGeometry geo{};
            geo.min_width = s.min_width;
            geo.min_height = s.min_height;
            gtk_window_set_geometry_hints(win, nullptr, &geo, GDK_HINT_MIN_SIZE);
        }
    } else {
        // The web view asks for exactly the inner size, and the window allows no other: a fixed
        // window otherwise takes the web view's own natural size where that is larger.
        gtk_widget_set_size_request(GTK_WIDGET(w->view), s.width, s.height);
        GdkGeometry geo{};
        geo.min_width = geo.max_width = s.width;
        geo.min_height = geo.max_height = s.height;
        gtk_window_set_geometry_hints(win, nullptr, &geo,
                                      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    // Centering, when asked for, applies on the first show.
    if (s.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    // Only resizable windows need this. A fixed-size window already can't be maximised, since its
    // min and max sizes are equal.
    if (!s.maximizable && s.resizable) {
        // A resizable window without maximize: the window manager offers no maximize button for a
        // dialog-like hint.
        gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    if (painted) {
        // The window itself too, so a page whose process ended shows its colour, not a white flash.
        char* colour = gdk_rgba_to_string(&background);
        const std::string css = std::string("window { background-color: ") + colour + "; }";
        g_free(colour);
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
    }
    if (s.frameless) gtk_window_set_decorated(win, FALSE);
    if (s.always_on_top) gtk_window_set_keep_above(win, TRUE);
    // The icon is decoded from PNG bytes held in memory. A failed decode is only traced, and the
    // window keeps its default icon.
    if (!s.icon_png.empty()) {
        GError* err = nullptr;
        GInputStream* in =
            g_memory_input_stream_new_from_data(s.icon_png.data(), static_cast<gssize>(s.icon_png.size()), nullptr);
        GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, &err);
        g_object_unref(in);
        if (icon) {
            gtk_window_set_icon(win, icon);
            g_object_unref(icon);
        } else {
            trace(w, "window icon not loaded: " + error_text(err, "unknown error"));
        }
    }

    // The notice floats over the page and is native, so it shows even when the page can't.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(w->view));
    w->notice = gtk_label_new(nullptr);
    gtk_widget_set_name(w->notice, "lf-notice");
    gtk_label_set_line_wrap(GTK_LABEL(w->notice), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(w->notice), 40);
    gtk_label_set_justify(GTK_LABEL(w->notice), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(w->notice, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(w->notice, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(w->notice, 8);
    gtk_widget_set_margin_end(w->notice, 8);
    // Keeps show_all from revealing the empty notice. Only show_notice makes it visible.
    gtk_widget_set_no_show_all(w->notice, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w->notice);
    gtk_container_add(GTK_CONTAINER(w->window), overlay);

    // Window-state events keep the maximised and fullscreen flags current. Destroy leads to
    // forget.
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(&GtkApp::on_window_state), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkApp::on_window_destroy), w);

    // The settings move into the window only after their last use above. The window joins windows_
    // before the load starts, so callbacks can find it by serial or label.
    w->settings = std::move(s);
    windows_.push_back(std::move(owned));
    // Loading starts at once, even for the hidden main window. run shows that window later.
    webkit_web_view_load_uri(w->view, w->start_uri.c_str());
    if (show) {
        gtk_widget_show_all(w->window);
        gtk_window_present(win);
        trace(w, "window shown");
    }
    return {};
}

// Blocks in gtk_main until forget quits the loop after the main window closes. Returns 1 only when
// build left no main window.
int GtkApp::run() {
    Window* w = main_window();
    if (!w) return 1;
    gtk_widget_show_all(w->window);
    gtk_window_present(GTK_WINDOW(w->window));
    trace(w, "window shown");
    gtk_main();
    live_->running = false;
    return 0;
}

// Extra windows are only allowed while the main window exists. They are shown at once.
Status GtkApp::open_window(WindowSettings settings) {
    if (!main_window()) return fail("The application has no window open.");
    return make_window(std::move(settings), true);
}

bool GtkApp::close_window(std::string_view label) {
    Window* w = find(label);
    if (!w) return false;
    // Destruction is left to the destroy signal. Its handler traces, disconnects and frees the
    // Window.
    gtk_widget_destroy(w->window);  // the destroy handler forgets it
    return true;
}

bool GtkApp::minimize_window(std::string_view label) {
    Window* w = find(label);
    if (!w) return false;
    gtk_window_iconify(GTK_WINDOW(w->window));
    return true;
}

// The first matching case wins: a maximised window is restored, then a fullscreen one leaves
// fullscreen. A window that may be maximised is maximised, and any other window goes fullscreen. A
// fixed-size window therefore toggles fullscreen on each call.
bool GtkApp::zoom_window(std::string_view label) {
    Window* w = find(label);
    if (!w) return false;
    GtkWindow* win = GTK_WINDOW(w->window);
    if (w->maximized) gtk_window_unmaximize(win);
    else if (w->fullscreen) gtk_window_unfullscreen(win);
    else if (w->settings.resizable && w->settings.maximizable) gtk_window_maximize(win);
    else gtk_window_fullscreen(win);
    return true;
}

// Starts a window-manager move with button 1 at the pointer's current position. It returns false
// when no pointer device is found.
bool GtkApp::drag_window(std::string_view label) {
    Window* w = find(label);
    if (!w) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w->window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
    return true;
}

// Queues the task on the GTK main loop, so it runs on the GTK thread. After shutdown it queues
// nothing and returns false.
bool GtkApp::post(std::function<void()> task) {
    if (!live_->running.load()) return false;
    g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new Posted{live_, std::move(task)}, &free_posted);
    return true;
}

// Like post but delayed by ms. It schedules even after shutdown, and run_posted then skips the
// task.
void GtkApp::later(guint ms, std::function<void()> task) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &run_posted, new Posted{live_, std::move(task)}, &free_posted);
}

// The script is built now. It is run later on the loop in each window open at that time, so a
// window opened meanwhile also gets the event.
bool GtkApp::emit(std::string_view event, const json& payload) {
    std::string script = event_script(event, payload);
    if (settings_.trace) trace(nullptr, "bridge event " + std::string(event) + " " + dump_ascii(payload));
    return post([this, script = std::move(script)] {
        for (const auto& w : windows_) run_script(*w, script);
    });
}

void GtkApp::run_script(Window& w, const std::string& script) {
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// Signals are disconnected first, so no callback can reach this Window after it is freed. was_main
// is read before the erase, because the erase destroys the Window.
void GtkApp::forget(Window* w) {
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(w->content, w);
    g_object_unref(w->content);
    const bool was_main = w->serial == main_serial_;
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [w](const auto& p) { return p.get() == w; }),
                   windows_.end());
    if (!was_main) return;
    // The main window takes the others with it and ends the loop.
    live_->running = false;
    // Widget pointers are copied first. Each destroy re-enters forget, which erases from windows_
    // while this would otherwise still be iterating it.
    std::vector<GtkWidget*> rest;
    for (const auto& other : windows_) rest.push_back(other->window);
    for (GtkWidget* widget : rest) gtk_widget_destroy(widget);
    gtk_main_quit();
}

void GtkApp::on_window_destroy(GtkWidget*, gpointer win) {
    auto* w = static_cast<Window*>(win);
    w->app->trace(w, "window closed");
    w->app->forget(w);
}

// Returning FALSE lets GTK's own handling of the event continue.
gboolean GtkApp::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer win) {
    auto* w = static_cast<Window*>(win);
    w->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    w->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    w->app->trace(w, std::string("window state") + (w->maximized ? " maximized" : "") +
                         (w->fullscreen ? " fullscreen" : "") +
                         ((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) ? " minimized" : ""));
    return FALSE;
}

void GtkApp::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer win) {
    auto* w = static_cast<Window*>(win);
    // A committed load starts a new page whose bridge calls count from 1. Raising generation makes
    // replies meant for the old page be dropped.
    if (event == WEBKIT_LOAD_COMMITTED) ++w->generation;
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(w->view);
    w->app->trace(w, std::string("page loaded ") + (uri ? uri : ""));
    // reloading is set only by on_web_process_ended. Only a load that follows a crash therefore
    // clears the notice.
    if (w->reloading) {
        w->reloading = false;
        w->app->hide_notice_later(*w);
    }
}

// Raises generation at once, so replies still pending for the dead page are dropped. Ends older
// than the window are pruned before this one is added. Ends at 0 s, 20 s and 50 s make three, so
// the third shows the stopped notice without reloading. Ends at 0 s and 70 s leave only one in the
// window, so the page reloads.
void GtkApp::on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer win) {
    auto* w = static_cast<Window*>(win);
    GtkApp* app = w->app;
    ++w->generation;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                      : reason == WEBKIT_WEB_PROCESS_CRASHED             ? "crashed"
                                                                         : "was ended";
    const Clock::time_point now = Clock::now();
    std::erase_if(w->crashes, [now](Clock::time_point t) { return now - t > kCrashWindow; });
    w->crashes.push_back(now);
    if (w->crashes.size() >= kCrashLimit) {
        app->trace(w, std::string("page ended (") + why + "); not reloaded again");
        w->reloading = false;
        app->show_notice(*w, kStoppedNotice);
        return;
    }
    app->trace(w, std::string("page ended (") + why + "); reloading");
    app->show_notice(*w, kReloadingNotice);
    w->reloading = true;
    // Not from inside the view's own signal.
    const std::uint64_t serial = w->serial;
    // Captures the serial rather than the Window. If the window closed before the task runs, find
    // returns null and nothing loads.
    app->post([app, serial] {
        if (Window* again = app->find(serial)) webkit_web_view_load_uri(again->view, again->start_uri.c_str());
    });
}

// Each notice gets a new count. A pending hide for an older notice then sees a different count and
// leaves this one up.
void GtkApp::show_notice(Window& w, const char* text) {
    gtk_label_set_text(GTK_LABEL(w.notice), text);
    gtk_widget_show(w.notice);
    w.notice_since = Clock::now();
    ++w.notices;
    trace(&w, std::string("notice shown: ") + text);
}

// Waits out the rest of kNoticeMs. A notice shown for 400 ms hides after another 1,100 ms, and one
// shown longer hides at once.
void GtkApp::hide_notice_later(Window& w) {
    const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - w.notice_since).count();
    const guint wait = shown >= kNoticeMs ? 0 : kNoticeMs - static_cast<guint>(shown);
    const std::uint64_t serial = w.serial;
    const std::uint64_t notice = w.notices;
    later(wait, [this, serial, notice] {
        Window* again = find(serial);
        // A page that ended again meanwhile keeps its newer notice.
        if (!again || again->notices != notice) return;
        gtk_widget_hide(again->notice);
        trace(again, "notice hidden");
    });
}

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<GtkApp*>(self)->serve(request);
}

// Maps the URL to a page file and asks the pages callback for it. With no file, no callback, or no
// answer, it replies 404 with "Not found" as plain text.
void GtkApp::serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<std::string> file = page_file_from_url(uri ? uri : "");
    std::optional<PageFile> found;
    if (file && settings_.pages) found = settings_.pages(*file);
    static constexpr char kNotFound[] = "Not found";
    std::string_view body = found ? found->bytes : std::string_view(kNotFound, sizeof kNotFound - 1);
    GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, found ? 200 : 404, found ? "OK" : "Not Found");
    // WebKit takes the bare media type here; the full type with its charset goes in the headers.
    const std::string content_type = found ? found->content_type : "text/plain; charset=utf-8";
    // Everything from the first ';' on is cut off. "text/html; charset=utf-8" becomes "text/html",
    // while the header keeps the full value.
    webkit_uri_scheme_response_set_content_type(response, content_type.substr(0, content_type.find(';')).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    if (!settings_.content_policy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy", settings_.content_policy.c_str());
    // Every response carries nosniff, plus the content policy when one is set.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    trace(nullptr, std::string(found ? "page served " : "page file not found: ") + (uri ? uri : ""));
}

// Response decisions pass unchanged. Only navigation actions to the window's own pages are
// allowed. New-window actions and any other URI are refused and reported to on_leave with that
// URI.
gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer win) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* w = static_cast<Window*>(win);
    // The window shows its own pages and nothing else: no link, script or form leaves it.
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* raw = req ? webkit_uri_request_get_uri(req) : nullptr;
    const std::string uri = raw ? raw : "";
    // A scheme window accepts only URLs that map to page files. A loopback window accepts its own
    // origin and about:blank.
    const bool own =
        w->origin.empty() ? page_file_from_url(uri).has_value() : within_origin(w->origin, uri) || uri == "about:blank";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) return FALSE;
    w->app->trace(w, "navigation refused: " + uri);
    webkit_policy_decision_ignore(decision);
    if (w->settings.on_leave) w->settings.on_leave(uri);
    return TRUE;
}

// Only string messages are handled; any other value from the page is ignored.
void GtkApp::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer win) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    auto* w = static_cast<Window*>(win);
    w->app->handle_message(*w, message);
}

// Each message kind ends here. Only refused, open_folder and invoke ever answer the page, and they
// do so through settle.
void GtkApp::handle_message(Window& w, const std::string& text) {
    PageMessage m = parse_page_message(text);
    switch (m.kind) {
        case PageMessage::Kind::trace: trace(&w, "page " + m.text); return;
        case PageMessage::Kind::malformed: trace(&w, "bridge dropped a message: " + m.text); return;
        case PageMessage::Kind::drag: drag_window(w.settings.label); return;
        case PageMessage::Kind::refused:
            trace(&w, "bridge refused " + std::to_string(m.id) + ": " + m.text);
            settle(w, m.id, false, json(m.text));
            return;
        case PageMessage::Kind::open_folder:
            if (!w.settings.folder_picker) {
                trace(&w, "bridge refused " + std::to_string(m.id) + ": no folder picker");
                settle(w, m.id, false, json("This window may not open dialogs."));
                return;
            }
            trace(&w, "bridge folder picker " + std::to_string(m.id));
            open_folder(w, m.id, m.title);
            return;
        case PageMessage::Kind::invoke: {
            trace(&w,
                  "bridge call " + std::to_string(m.id) + " " + m.name + " " + dump_ascii(redact_for_trace(m.args)));
            // The reply captures copies, not the Window reference. It may run later from another
            // task, after the window closed or reloaded.
            const long long id = m.id;
            const std::uint64_t serial = w.serial;
            const std::uint64_t generation = w.generation;
            auto live = live_;
            // Only the first call of reply counts; later ones are ignored.
            auto answered = std::make_shared<bool>(false);
            Reply reply = [this, live, serial, generation, id, answered](Result<json> result) {
                if (*answered || !live->running.load()) return;
                *answered = true;
                Window* target = find(serial);
                // A missing window drops the answer silently. A reloaded window drops it with a
                // trace, because its page would match the id to a different call.
                if (!target || target->generation != generation) {
                    if (target) trace(target, "bridge reply " + std::to_string(id) + " dropped: the page was reloaded");
                    return;
                }
                if (result) settle(*target, id, true, *result);
                else settle(*target, id, false, json(result.error()));
            };
            // The table is copied out first: a command may close this very window.
            const CommandSet commands = w.settings.commands;
            // Copying the table keeps it alive through the call.
            try {
                commands.call(*this, m.name, m.args, reply);
            } catch (...) {
                // Native code never ends the process for a call, nor leaves the page waiting.
                reply(fail("Something went wrong. Try again."));
            }
            return;
        }
    }
}

// Every answer, success or error, reaches the page as a script run in the window.
void GtkApp::settle(Window& w, long long id, bool ok, const json& value) {
    trace(&w, "bridge reply " + std::to_string(id) + (ok ? " ok " : " error ") + dump_ascii(value));
    run_script(w, settle_script(id, ok, value));
}

// A native folder chooser, modal to the window, that allows a single folder.
void GtkApp::open_folder(Window& w, long long id, const std::string& title) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(w.window),
                                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Start in the home folder: the "Recent" view GTK opens with lists files, not folders, and
    // leaves the choose button disabled.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    // Holds only what the answer needs, like the bridge reply. The Window may be gone or reloaded
    // by the time the user answers.
    struct Pending {
        GtkApp* app;
        std::uint64_t serial;
        std::uint64_t generation;
        long long id;
    };
    // A cancel or an empty choice still settles the call as successful with null. The answer is
    // dropped if the window closed or reloaded. The callback frees Pending and releases the
    // dialog, which it owns from here.
    auto on_response = +[](GtkNativeDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        json answer = nullptr;  // cancelled: resolves with nothing
        if (response == GTK_RESPONSE_ACCEPT) {
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                answer = std::string(name);
                g_free(name);
            }
        }
        Window* target = p->app->find(p->serial);
        if (target && target->generation == p->generation) p->app->settle(*target, p->id, true, answer);
        delete p;
        g_object_unref(d);
    };
    Pending* pending = new Pending{this, w.serial, w.generation, id};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

// A build failure, such as a display that can't be opened, is returned as the error. The partly
// built app is destroyed.
Result<std::unique_ptr<App>> App::create(AppSettings settings) {
    auto app = std::make_unique<GtkApp>(std::move(settings));
    if (Status s = app->build(); !s) return fail(s.error());
    return std::unique_ptr<App>(std::move(app));
}

}  // namespace lf::desktop
