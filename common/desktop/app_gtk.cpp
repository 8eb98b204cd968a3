// GTK 3 + WebKitGTK implementation of the desktop window.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "bridge_protocol.hpp"
#include "desktop.hpp"
#include "page_files.hpp"

namespace lf::desktop {

namespace {

// Posting must keep working (as a no-op) after the application object is gone, since pool
// threads may finish late; the flag outlives the app.
struct Liveness {
    std::atomic<bool> running{true};
};

struct Posted {
    std::shared_ptr<Liveness> live;
    std::function<void()> task;
};

gboolean run_posted(gpointer data) {
    auto* p = static_cast<Posted*>(data);
    if (p->live->running.load()) p->task();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

std::string error_text(GError* err, std::string_view fallback) {
    std::string text = err && err->message ? err->message : std::string(fallback);
    if (err) g_error_free(err);
    return text;
}

class GtkApp final : public App {
public:
    GtkApp(AppSettings settings, CallHandler handler)
        : settings_(std::move(settings)), handler_(std::move(handler)), live_(std::make_shared<Liveness>()) {}

    ~GtkApp() override { live_->running = false; }

    Status build();
    int run() override;
    void quit() override {
        if (window_) gtk_widget_destroy(window_);
    }
    bool emit(std::string_view event, const json& payload) override;
    bool post(std::function<void()> task) override;

private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
        return TRUE;  // no "Reload" or "Back" that would leave the page's flow
    }
    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<GtkApp*>(data);
        self->live_->running = false;
        self->window_ = nullptr;
        self->view_ = nullptr;
        gtk_main_quit();
    }

    void serve(WebKitURISchemeRequest* request);
    void handle_message(const std::string& text);
    void settle(long long id, bool ok, const json& value);
    void open_folder(long long id, const std::string& title);
    void run_script(const std::string& script);
    void trace(const std::string& line) const;

    AppSettings settings_;
    CallHandler handler_;
    std::shared_ptr<Liveness> live_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

void GtkApp::trace(const std::string& line) const {
    if (!settings_.trace) return;
    static std::mutex mu;
    std::lock_guard lock(mu);
    std::cerr << line << std::endl;
}

Status GtkApp::build() {
    GError* err = nullptr;
    int argc = 0;
    char** argv = nullptr;
    if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &err))
        return fail(error_text(err, "the display could not be opened"));

    g_set_application_name(settings_.name.c_str());
    g_set_prgname(settings_.identifier.c_str());
    if (settings_.window.dark)
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    // Nothing of the page is kept on disk: no cache, no storage, no cookies.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), &GtkApp::on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler(content, std::string(kMessageHandler).c_str())) {
        g_object_unref(content);
        g_object_unref(context);
        return fail("the script bridge could not be registered");
    }
    g_signal_connect(content, ("script-message-received::" + std::string(kMessageHandler)).c_str(),
                     G_CALLBACK(&GtkApp::on_script_message), this);
    WebKitUserScript* host = webkit_user_script_new(host_script(settings_.trace).c_str(),
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, host);
    webkit_user_script_unref(host);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         nullptr));
    g_object_unref(content);
    g_object_unref(context);

    WebKitSettings* ws = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(ws, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(ws, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(ws, FALSE);
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (settings_.trace) webkit_settings_set_enable_write_console_messages_to_stdout(ws, TRUE);

    GdkRGBA background;
    if (gdk_rgba_parse(&background, settings_.window.background.c_str()))
        webkit_web_view_set_background_color(view_, &background);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkApp::on_create), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkApp::on_context_menu), this);

    const WindowSettings& w = settings_.window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), w.title.c_str());
    gtk_widget_set_name(window_, w.label.c_str());
    // The web view asks for exactly the inner size; a fixed window then takes it as its own.
    gtk_widget_set_size_request(GTK_WIDGET(view_), w.width, w.height);
    gtk_window_set_default_size(GTK_WINDOW(window_), w.width, w.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), w.resizable ? TRUE : FALSE);
    if (w.centered) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    if (!w.maximizable && w.resizable) {
        // A resizable window without maximize: the window manager offers no maximize button for a
        // dialog-like hint.
        gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    if (!w.icon_png.empty()) {
        GInputStream* in = g_memory_input_stream_new_from_data(w.icon_png.data(),
                                                               static_cast<gssize>(w.icon_png.size()), nullptr);
        GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, &err);
        g_object_unref(in);
        if (icon) {
            gtk_window_set_icon(GTK_WINDOW(window_), icon);
            g_object_unref(icon);
        } else {
            trace("window icon not loaded: " + error_text(err, "unknown error"));
            err = nullptr;
        }
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkApp::on_destroy), this);

    webkit_web_view_load_uri(view_, page_url(w.start_page).c_str());
    return {};
}

int GtkApp::run() {
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    trace("window shown");
    gtk_main();
    live_->running = false;
    return 0;
}

bool GtkApp::post(std::function<void()> task) {
    if (!live_->running.load()) return false;
    g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new Posted{live_, std::move(task)}, &free_posted);
    return true;
}

bool GtkApp::emit(std::string_view event, const json& payload) {
    std::string script = event_script(event, payload);
    if (settings_.trace) trace("bridge event " + std::string(event) + " " + dump_ascii(payload));
    return post([this, script = std::move(script)] { run_script(script); });
}

void GtkApp::run_script(const std::string& script) {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<GtkApp*>(self)->serve(request);
}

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
    webkit_uri_scheme_response_set_content_type(response, content_type.substr(0, content_type.find(';')).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    if (!settings_.content_policy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy", settings_.content_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    trace(std::string(found ? "page served " : "page file not found: ") + (uri ? uri : ""));
}

gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    // The window shows its own page and nothing else: no link, script or form leaves it.
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && page_file_from_url(uri)) return FALSE;
    static_cast<GtkApp*>(self)->trace(std::string("navigation refused: ") + (uri ? uri : ""));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void GtkApp::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    static_cast<GtkApp*>(self)->handle_message(message);
}

void GtkApp::handle_message(const std::string& text) {
    PageMessage m = parse_page_message(text);
    switch (m.kind) {
    case PageMessage::Kind::trace:
        trace("page " + m.text);
        return;
    case PageMessage::Kind::malformed:
        trace("bridge dropped a message: " + m.text);
        return;
    case PageMessage::Kind::refused:
        trace("bridge refused " + std::to_string(m.id) + ": " + m.text);
        settle(m.id, false, json(m.text));
        return;
    case PageMessage::Kind::open_folder:
        trace("bridge folder picker " + std::to_string(m.id));
        open_folder(m.id, m.title);
        return;
    case PageMessage::Kind::invoke: {
        trace("bridge call " + std::to_string(m.id) + " " + m.name + " " + dump_ascii(redact_for_trace(m.args)));
        const long long id = m.id;
        auto live = live_;
        handler_(m.name, m.args, [this, live, id](Result<json> result) {
            if (!live->running.load()) return;
            if (result) settle(id, true, *result);
            else settle(id, false, json(result.error()));
        });
        return;
    }
    }
}

void GtkApp::settle(long long id, bool ok, const json& value) {
    trace("bridge reply " + std::to_string(id) + (ok ? " ok " : " error ") + dump_ascii(value));
    run_script(settle_script(id, ok, value));
}

void GtkApp::open_folder(long long id, const std::string& title) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window_),
                                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Start in the home folder: the "Recent" view GTK opens with lists files, not folders, and
    // leaves the choose button disabled.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    struct Pending {
        GtkApp* app;
        long long id;
    };
    auto on_response = +[](GtkNativeDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        json answer = nullptr;  // cancelled: resolves with nothing
        if (response == GTK_RESPONSE_ACCEPT) {
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                answer = std::string(name);
                g_free(name);
            }
        }
        p->app->settle(p->id, true, answer);
        delete p;
        g_object_unref(d);
    };
    Pending* pending = new Pending{this, id};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

Result<std::unique_ptr<App>> App::create(AppSettings settings, CallHandler handler) {
    auto app = std::make_unique<GtkApp>(std::move(settings), std::move(handler));
    if (Status s = app->build(); !s) return fail(s.error());
    return std::unique_ptr<App>(std::move(app));
}

}  // namespace lf::desktop
