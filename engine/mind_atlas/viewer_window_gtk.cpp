// The desktop window on Linux: GTK 3 with WebKitGTK, frameless, with a script bridge for the
// page's own title bar and the always-on-top mini timer.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "json.hpp"
#include "text.hpp"
#include "viewer_main.hpp"
#include "viewer_window.hpp"

namespace lf::atlas {

namespace {

// Must match window.webkit.messageHandlers.lfWindow in both scripts and the signal name built in
// make_web_view.
constexpr const char* kBridgeName = "lfWindow";

// Both windows post {op, arg} as JSON to the native side; calls answer with a promise.
constexpr const char* kMainBridge = R"JS((() => {
  const post = (op, arg) => {
    try {
      window.webkit.messageHandlers.lfWindow.postMessage(JSON.stringify({ op, arg: arg === undefined ? null : arg }));
      return Promise.resolve(true);
    } catch (e) { return Promise.reject(String(e)); }
  };
  const api = Object.freeze({
    close_window: () => post('close_window'),
    minimize_window: () => post('minimize_window'),
    zoom_window: () => post('zoom_window'),
    mini_timer: () => post('mini_timer'),
    open_external: (url) => post('open_external', String(url)),
    drag_window: () => post('drag_window'),
  });
  Object.defineProperty(window, 'mindAtlasBridge', { value: api });
  document.addEventListener('mousedown', (e) => {
    const t = e.target;
    if (e.button !== 0 || !t || !t.closest) return;
    if (t.closest('[data-window-drag]') && !t.closest('button, input, textarea, select, a, [data-no-drag]')) post('drag_window');
  }, true);
})();)JS";

// The mini window exposes only close. A left press anywhere except on a control starts a drag, so
// the whole surface acts as a title bar. As in the main script, the promise resolves true as soon
// as the message is posted, without waiting for the native side.
constexpr const char* kMiniBridge = R"JS((() => {
  const post = (op) => {
    try { window.webkit.messageHandlers.lfWindow.postMessage(JSON.stringify({ op, arg: null })); return Promise.resolve(true); }
    catch (e) { return Promise.reject(String(e)); }
  };
  Object.defineProperty(window, 'mindAtlasBridge', { value: Object.freeze({ close: () => post('close') }) });
  document.addEventListener('mousedown', (e) => {
    const t = e.target;
    if (e.button === 0 && t && t.closest && !t.closest('button, input, textarea, select, a')) post('drag_window');
  }, true);
})();)JS";

// Injected into every view: nothing can be selected except inputs, text areas and editable
// elements along with their contents.
constexpr const char* kNoSelection =
    "body { -webkit-user-select: none; user-select: none; }"
    "input, textarea, [contenteditable], [contenteditable] * { -webkit-user-select: text; user-select: text; }";

// Lives on run_main_window's stack and is reached by the callbacks through g_state; mini is null
// whenever no timer window is open.
struct WindowState {
    GtkWidget* main = nullptr;
    GtkWidget* mini = nullptr;
    std::string base;     // address without the trailing "/"
    bool zoomed = false;
};

// Set and cleared by run_main_window, and every callback checks it before use.
WindowState* g_state = nullptr;
// Atomic because close_main_window_async reads it from other threads.
std::atomic<bool> g_running{false};

// Starts a window-manager move with button 1 at the pointer's current screen position, and returns
// quietly when there is no pointer device.
void begin_drag(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
}

// Any non-string message comes back as an empty string. The string from jsc_value_to_string is
// copied, then freed.
std::string message_text(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return "";
    char* s = jsc_value_to_string(value);
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// Keeps a web view on the viewer's own pages: anything else goes to open_external's rules.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Other decision types, such as responses, get WebKit's default handling by returning FALSE.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string uri = req ? webkit_uri_request_get_uri(req) : "";
    bool own = g_state && (uri == g_state->base || starts_with(uri, g_state->base + "/") ||
                           starts_with(uri, g_state->base + "?"));
    // Only same-view navigations to the viewer's own pages or about:blank go ahead. New-window
    // requests are always ignored, even for those pages, and any address that classify_external
    // accepts is handed to the system opener.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || uri == "about:blank")) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (classify_external(uri) != ExternalKind::ignore) open_url(uri);
    return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no browser menu, so no way into developer tools
}

// The bridge script is injected at document start in the top frame only, so mindAtlasBridge exists
// before the page's own scripts run. The view keeps its own reference to the content manager, so
// the local one is released right after creation.
GtkWidget* make_web_view(const char* bridge_script, const char* background, GCallback on_message, gpointer data) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(ucm, kBridgeName);
    g_signal_connect(ucm, (std::string("script-message-received::") + kBridgeName).c_str(), on_message, data);
    WebKitUserScript* script = webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    WebKitUserStyleSheet* css = webkit_user_style_sheet_new(kNoSelection, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(ucm, css);
    webkit_user_style_sheet_unref(css);

    GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
    g_object_unref(ucm);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    // Developer extras are off, media plays without a user gesture, and scripts can't open windows
    // on their own.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    GdkRGBA bg;
    gdk_rgba_parse(&bg, background);
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &bg);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    return view;
}

void close_mini() {
    if (!g_state || !g_state->mini) return;
    GtkWidget* w = g_state->mini;
    // gtk_widget_destroy then fires on_mini_destroy, which finds mini already null.
    g_state->mini = nullptr;  // forget it first, so a second close does nothing
    gtk_widget_destroy(w);
}

// Messages that don't parse as a JSON object, or that arrive when no mini window is recorded, are
// dropped.
void on_mini_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    auto msg = parse_json(message_text(result));
    if (!msg || !msg->is_object() || !g_state || !g_state->mini) return;
    std::string op = msg->value("op", "");
    if (op == "close") close_mini();
    else if (op == "drag_window") begin_drag(g_state->mini);
}

// Clears the pointer only if it still names this window, so a destroyed window is never used
// again, whoever destroyed it.
void on_mini_destroy(GtkWidget* w, gpointer) {
    if (g_state && g_state->mini == w) g_state->mini = nullptr;
}

// Called only from on_main_message, while g_state is set. The window is recorded in g_state before
// its page starts loading base + "/mini".
void open_mini() {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "Mind Atlas timer");
    gtk_window_set_default_size(GTK_WINDOW(win), 260, 118);
    gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
    GtkWidget* view = make_web_view(kMiniBridge, "#0b0f1c", G_CALLBACK(on_mini_message), nullptr);
    gtk_container_add(GTK_CONTAINER(win), view);
    g_signal_connect(win, "destroy", G_CALLBACK(on_mini_destroy), nullptr);
    g_state->mini = win;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (g_state->base + "/mini").c_str());
    gtk_widget_show_all(win);
}

// Dispatches on the message's op field; unknown ops do nothing.
void on_main_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    auto msg = parse_json(message_text(result));
    if (!msg || !msg->is_object() || !g_state || !g_state->main) return;
    std::string op = msg->value("op", "");
    GtkWindow* win = GTK_WINDOW(g_state->main);
    if (op == "close_window") {
        // Acts like the window's close button, so the destroy handler runs and ends gtk_main.
        gtk_window_close(win);
    } else if (op == "minimize_window") {
        gtk_window_iconify(win);
    } else if (op == "zoom_window") {
        if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
        else gtk_window_maximize(win);
        g_state->zoomed = !g_state->zoomed;
    } else if (op == "mini_timer") {
        if (g_state->mini) close_mini();
        else open_mini();
    } else if (op == "open_external") {
        const json& arg = (*msg)["arg"];
        // Non-string arguments are dropped; a string url goes through the same classify_external
        // rule as navigation.
        if (!arg.is_string()) return;
        std::string url = arg.get<std::string>();
        if (classify_external(url) != ExternalKind::ignore) open_url(url);
    } else if (op == "drag_window") {
        begin_drag(g_state->main);
    }
}

// Runs on the GTK thread through g_idle_add, and G_SOURCE_REMOVE makes it run only once.
gboolean close_idle(gpointer) {
    if (g_state && g_state->main) gtk_window_close(GTK_WINDOW(g_state->main));
    return G_SOURCE_REMOVE;
}

}  // namespace

bool desktop_window_available() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

Status run_main_window(const std::string& address, const std::string& title) {
    // gtk_init_check returns false instead of aborting when no display can be opened.
    if (!gtk_init_check(nullptr, nullptr)) return fail("the display could not be opened");
    WindowState state;
    state.base = address;
    while (!state.base.empty() && state.base.back() == '/') state.base.pop_back();
    g_state = &state;

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state.main = win;
    gtk_window_set_title(GTK_WINDOW(win), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), 1280, 820);
    GdkGeometry geo {};
    geo.min_width = 760;
    geo.min_height = 520;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geo, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    GtkWidget* view = make_web_view(kMainBridge, "#05070e", G_CALLBACK(on_main_message), nullptr);
    gtk_container_add(GTK_CONTAINER(win), view);
    // Closes the mini window first, then clears main so late messages are dropped, then leaves
    // gtk_main.
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                         close_mini();
                         if (g_state) g_state->main = nullptr;
                         gtk_main_quit();
                     }),
                     nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (address + "?app=webview").c_str());
    gtk_widget_show_all(win);
    g_running = true;
    gtk_main();
    g_running = false;
    // state is destroyed on return, so the global must not keep pointing at it.
    g_state = nullptr;
    return {};
}

void close_main_window_async() {
    // g_idle_add may be called from any thread; the actual close happens later on the GTK thread.
    if (g_running) g_idle_add(close_idle, nullptr);
}

}  // namespace lf::atlas
