// The desktop's URI opener on Linux: the default handler GIO knows for the link's scheme.
#include <gio/gio.h>

#include "shell_open.hpp"
#include "text.hpp"

namespace lf::launcher {

Status shell_open(const std::string& target) {
    std::string scheme;
    if (char* s = g_uri_parse_scheme(target.c_str())) {
        scheme = s;
        g_free(s);
    }
    if (scheme.empty() || scheme == "file") {
        GFile* file = scheme.empty() ? g_file_new_for_path(target.c_str()) : g_file_new_for_uri(target.c_str());
        char* uri = g_file_get_uri(file);
        g_object_unref(file);
        GError* err = nullptr;
        bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &err);
        g_free(uri);
        if (ok) return {};
        std::string text = err ? err->message : "no program opens it";
        if (err) g_error_free(err);
        return fail(text);
    }
    // Without a handler for the scheme GIO would fall back to nothing useful: refuse plainly.
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!handler) return fail("no program handles " + scheme + ": links");
    GList* uris = g_list_append(nullptr, const_cast<char*>(target.c_str()));
    GError* err = nullptr;
    bool ok = g_app_info_launch_uris(handler, uris, nullptr, &err);
    g_list_free(uris);
    g_object_unref(handler);
    if (ok) return {};
    std::string text = err ? err->message : "the handler could not be started";
    if (err) g_error_free(err);
    return fail(text);
}

}  // namespace lf::launcher
