/*
 * Builds the page side of the bridge between a web page and native code, and reads what the page
 * sends back. host_script fills the markers in the embedded script with the trace flag, an
 * optional command object, its method table and the drag mode. The page posts JSON messages
 * through the webkit handler, and parse_page_message turns each one into a PageMessage, refusing
 * anything other than invoke, the folder picker, trace and drag. Native replies go back as script
 * text from settle_script and event_script, which call the __lumenfoldNative object the script
 * installs; redact_for_trace masks secret-looking values before arguments are traced.
 */
#include "bridge_protocol.hpp"

#include <cctype>

namespace lf::desktop {

namespace {

// The script every page gets before its own scripts run. It is the page's only way to native
// code: commands, events and the folder picker. Native code reaches it through __lumenfoldNative.
constexpr std::string_view kHostScript = R"JS((() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumenfold;
  if (!channel || window.__lumenfoldHost) return;
  const trace = __TRACE__;
  const post = (message) => channel.postMessage(JSON.stringify(message));
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const request = (message) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      post(Object.assign({}, message, { id }));
    } catch (e) {
      pending.delete(id);
      reject(String((e && e.message) || e));
    }
  });
  const host = Object.freeze({
    invoke: (command, args) => request({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args }),
    dialog: (options) => request({ kind: 'dialog', options: options === undefined ? {} : options }),
    listen(event, handler) {
      if (typeof handler !== 'function') throw new TypeError('listen needs a function');
      const name = String(event);
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => { set.delete(entry); };
    },
  });
  const native = Object.freeze({
    settle(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value); else call.reject(value);
      if (trace) post({ kind: 'trace', text: 'settled ' + id + (ok ? ' ok' : ' error') });
    },
    emit(event, payload) {
      const set = listeners.get(event);
      let delivered = 0;
      if (set) {
        for (const entry of Array.from(set)) {
          try { entry(payload); delivered++; } catch (e) { console.error(e); }
        }
      }
      if (trace) post({ kind: 'trace', text: 'delivered ' + event + ' ' + delivered });
    },
  });
  Object.defineProperty(window, '__lumenfoldHost', { value: host });
  Object.defineProperty(window, '__lumenfoldNative', { value: native });
  // The window's commands as methods of one object, positional arguments named by the table.
  const objectName = __OBJECT__;
  if (objectName) {
    const api = {};
    for (const [name, params] of __METHODS__) {
      api[name] = (...values) => {
        const args = {};
        params.forEach((key, i) => { if (values[i] !== undefined) args[key] = values[i]; });
        return host.invoke(name, args);
      };
    }
    Object.defineProperty(window, objectName, { value: Object.freeze(api) });
  }
  const drag = __DRAG__;
  if (drag !== 'none' && typeof document !== 'undefined') {
    document.addEventListener('mousedown', (e) => {
      const t = e.target;
      if (e.button !== 0 || !t || !t.closest) return;
      if (t.closest('button, input, textarea, select, a, [contenteditable], [data-no-drag]')) return;
      if (drag === 'marked' && !t.closest('[data-window-drag]')) return;
      post({ kind: 'drag' });
    }, true);
  }
})();
)JS";

// Replaces only the first match; each marker appears once in kHostScript. The marker must be
// present: if find returns npos, std::string::replace throws std::out_of_range.
void replace_marker(std::string& script, std::string_view marker, const std::string& value) {
    script.replace(script.find(marker), marker.size(), value);
}

// Matches on a case-folded substring, so the test is loose: "apiKey", "Password2" and even
// "monkey" all count as secret.
bool is_secret_key(std::string_view key) {
    std::string lower;
    for (char c : key) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view word : {"token", "password", "secret", "key"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Keeps the call id so the page's pending promise can be rejected with this text instead of
// waiting forever.
PageMessage refused(long long id, std::string text) {
    PageMessage m;
    m.kind = PageMessage::Kind::refused;
    m.id = id;
    m.text = std::move(text);
    return m;
}

// Carries no id, because the message had no usable id to settle.
PageMessage malformed(std::string why) {
    PageMessage m;
    m.kind = PageMessage::Kind::malformed;
    m.text = std::move(why);
    return m;
}

}  // namespace

// Trace and drag messages expect no reply, so they are returned before the id check; every other
// kind must carry a call id.
PageMessage parse_page_message(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return malformed("not a JSON object");
    const json& msg = *parsed;
    const std::string kind = string_member(msg, "kind");
    if (kind == "trace") {
        PageMessage m;
        m.kind = PageMessage::Kind::trace;
        m.text = string_member(msg, "text");
        return m;
    }
    if (kind == "drag") {
        PageMessage m;
        m.kind = PageMessage::Kind::drag;
        return m;
    }
    auto id_it = msg.find("id");
    // The script numbers calls from 1, so 0, a negative number, a float or the string "3" all
    // count as having no id.
    if (id_it == msg.end() || !id_it->is_number_integer() || id_it->get<long long>() <= 0)
        return malformed("no call id");
    const long long id = id_it->get<long long>();

    if (kind == "invoke") {
        std::string name = string_member(msg, "command");
        // The script's invoke sends {} when args is undefined, but any other non-object, such as
        // null or an array, arrives unchanged and is refused below.
        if (name.empty()) return refused(id, "The call names no command.");
        auto args = msg.find("args");
        if (args == msg.end() || !args->is_object())
            return refused(id, "invalid args for command `" + name + "`: the arguments must be a JSON object");
        PageMessage m;
        m.kind = PageMessage::Kind::invoke;
        m.id = id;
        m.name = std::move(name);
        m.args = *args;
        return m;
    }
    if (kind == "dialog") {
        // The folder picker is the one dialog this window grants: open, directory, single.
        auto options = msg.find("options");
        // Missing or non-object options act as an empty object, which is then refused because
        // directory is not set.
        const json o = options != msg.end() && options->is_object() ? *options : json::object();
        // Only a real boolean true counts; "true" or 1 reads as false.
        auto flag = [&](const char* key) {
            auto it = o.find(key);
            return it != o.end() && it->is_boolean() && it->get<bool>();
        };
        // Example: {directory:true} opens the picker because the type defaults to "open".
        // {type:"save",directory:true} and {directory:true,multiple:true} are refused.
        const std::string type = o.contains("type") ? string_member(o, "type") : "open";
        if (type != "open" || !flag("directory") || flag("multiple"))
            return refused(id, "This window may only open the folder picker.");
        PageMessage m;
        m.kind = PageMessage::Kind::open_folder;
        m.id = id;
        m.title = string_member(o, "title");
        return m;
    }
    // Any other kind that carries a valid id ends here, and its name is echoed back in the
    // refusal.
    return refused(id, "This window may not use `" + kind + "`.");
}

// Each marker is filled once. An empty script_object becomes null, so the script installs no
// command object. Methods are sent as [[name, params], ...], the pairs the script destructures.
std::string host_script(const HostScriptOptions& options) {
    std::string script(kHostScript);
    replace_marker(script, "__TRACE__", options.trace ? "true" : "false");
    // Names go in as ASCII-escaped JSON literals, so no name can end a string or add code.
    replace_marker(script, "__OBJECT__",
                   options.script_object.empty() ? "null" : dump_ascii(json(options.script_object)));
    json methods = json::array();
    for (const ScriptMethod& m : options.methods) methods.push_back(json::array({m.name, m.params}));
    replace_marker(script, "__METHODS__", dump_ascii(methods));
    // These are quoted JS literals that the script compares against. Any mode other than surface
    // or marked gives 'none', which adds no mousedown listener.
    const char* drag = options.drag == DragArea::surface  ? "'surface'"
                       : options.drag == DragArea::marked ? "'marked'"
                                                          : "'none'";
    replace_marker(script, "__DRAG__", drag);
    return script;
}

// Sets only the trace flag and leaves every other option at its HostScriptOptions default.
std::string host_script(bool trace) {
    HostScriptOptions options;
    options.trace = trace;
    return host_script(options);
}

// Accepts identifier-like names from 1 to 64 characters. The first character must be a letter, _
// or $, and digits are allowed after it. "api2" passes; "2api" and "my-api" fail.
bool is_script_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool letter = std::isalpha(c) || c == '_' || c == '$';
        if (!(letter || (i > 0 && std::isdigit(c)))) return false;
    }
    return true;
}

// The leading guard makes the script do nothing on a page where the script never installed
// __lumenfoldNative. settle ignores ids it no longer holds, so settling a call twice has no
// effect.
std::string settle_script(long long id, bool ok, const json& value) {
    // ASCII-escaped JSON is a valid script literal whatever the text holds.
    return "window.__lumenfoldNative && window.__lumenfoldNative.settle(" + std::to_string(id) + ", " +
           (ok ? "true" : "false") + ", " + dump_ascii(value) + ");";
}

// The event name is also JSON-encoded, so any text can be used. emit calls each listener that
// listen registered under that exact name; with none, it delivers 0.
std::string event_script(std::string_view event, const json& payload) {
    return "window.__lumenfoldNative && window.__lumenfoldNative.emit(" + dump_ascii(json(std::string(event))) + ", " +
           dump_ascii(payload) + ");";
}

// Recurses through objects and arrays and returns scalars unchanged. A secret key hides its whole
// value, even an object. A null under a secret key stays null. Example: {"auth":{"token":"x"}}
// becomes {"auth":{"token":"[hidden]"}}, because "auth" does not match.
json redact_for_trace(const json& args) {
    if (args.is_object()) {
        json out = json::object();
        for (auto it = args.begin(); it != args.end(); ++it)
            out[it.key()] =
                is_secret_key(it.key()) && !it.value().is_null() ? json("[hidden]") : redact_for_trace(it.value());
        return out;
    }
    if (args.is_array()) {
        json out = json::array();
        for (const auto& v : args) out.push_back(redact_for_trace(v));
        return out;
    }
    return args;
}

}  // namespace lf::desktop
