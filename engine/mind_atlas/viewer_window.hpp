#pragma once
// The frameless desktop window on the live page, with its script bridge and the mini timer.
#include <string>

#include "desktop.hpp"
#include "result.hpp"

namespace lf::atlas {

// Whether a desktop window can be shown here at all (a display to draw on).
bool desktop_window_available();

// Opens the main window on `address` + "?app=webview" and returns when it is closed.
Status run_main_window(const std::string& address, const std::string& title);

// Closes the main window from any thread (Ctrl+C); does nothing when none is open.
void close_main_window_async();

// The windows themselves, with their bridge command tables; `address` is the server's
// "http://127.0.0.1:<port>/".
desktop::WindowSettings main_window_settings(const std::string& address, const std::string& title);
desktop::WindowSettings mini_window_settings(const std::string& address);

// What open_external does with a URL from the page.
enum class ExternalKind { obsidian, web, ignore };
ExternalKind classify_external(const std::string& url);

}  // namespace lf::atlas
