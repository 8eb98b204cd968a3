#pragma once
// The messages between the page and native code. The window layer injects a small host script
// into every page; the script posts JSON messages to native code and native code answers by
// running short scripts that settle the page's promises or hand it events.
#include <string>
#include <string_view>
#include <vector>

#include "desktop.hpp"
#include "json.hpp"

namespace lf::desktop {

// Name under which the host script posts its messages.
inline constexpr std::string_view kMessageHandler = "lumenfold";

struct PageMessage {
    enum class Kind {
        invoke,       // a command call: id, name, args
        open_folder,  // the folder picker: id, title
        drag,         // the left button went down on the window's drag area
        trace,        // a line for the bridge trace: text
        refused,      // a request the page may not make: id, text is the message to reject with
        malformed,    // not a message of ours; dropped (text says why, for the trace)
    };
    Kind kind = Kind::malformed;
    long long id = 0;
    std::string name;
    json args;
    std::string title;
    std::string text;
};

// Reads one message posted by the host script.
PageMessage parse_page_message(std::string_view text);

struct ScriptMethod {
    std::string name;
    std::vector<std::string> params;
};

struct HostScriptOptions {
    bool trace = false;         // page-side trace lines
    std::string script_object;  // window.<name> with `methods`; empty for none
    std::vector<ScriptMethod> methods;
    DragArea drag = DragArea::none;
};

// The host script for one window.
std::string host_script(const HostScriptOptions& options);
std::string host_script(bool trace);

// Whether `name` can name a property of the page's window object in plain script.
bool is_script_name(std::string_view name);

// Script that settles call `id`: resolves with `value`, or rejects with the message string.
std::string settle_script(long long id, bool ok, const json& value);

// Script that hands an event to every listener of the page.
std::string event_script(std::string_view event, const json& payload);

// Arguments as they may appear in a trace: values of secret-looking keys are hidden.
json redact_for_trace(const json& args);

}  // namespace lf::desktop
