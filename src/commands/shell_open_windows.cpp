// Windows: the shell's "open" verb through ShellExecuteW. A result of 32 or less is a failure.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "shell_open.hpp"

namespace lf::launcher {

namespace {
std::wstring widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}
}  // namespace

Status shell_open(const std::string& target) {
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) return fail("the shell answered " + std::to_string(result));
    return {};
}

}  // namespace lf::launcher
