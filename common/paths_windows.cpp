// Known folders on Windows: RoamingAppData and Documents from the shell, Obsidian's registry
// under %APPDATA%.
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>

#include "paths.hpp"

namespace lf {

namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    if (FAILED(hr)) {
        if (raw) CoTaskMemFree(raw);
        char buf[256];
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(hr), 0,
                       buf, sizeof buf, nullptr);
        return fail(buf);
    }
    std::filesystem::path p(raw);
    CoTaskMemFree(raw);
    return p;
}

}  // namespace

std::optional<std::string> env_var(const char* name) {
    wchar_t wname[256];
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wname, 256);
    DWORD n = GetEnvironmentVariableW(wname, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(wname, value.data(), n));
    auto u8 = std::filesystem::path(value).u8string();
    return std::string(u8.begin(), u8.end());
}

Result<std::filesystem::path> home_folder() { return known_folder(FOLDERID_Profile); }
Result<std::filesystem::path> roaming_folder() { return known_folder(FOLDERID_RoamingAppData); }
Result<std::filesystem::path> documents_folder() { return known_folder(FOLDERID_Documents); }

// Windows names its user folders through known folders, not a user-dirs file.
std::optional<std::filesystem::path> xdg_user_dir(std::string_view) { return std::nullopt; }

std::optional<std::filesystem::path> obsidian_registry_file() {
    // Obsidian keeps its registry under %APPDATA%; without the variable there is none to read.
    auto appdata = env_var("APPDATA");
    if (!appdata || appdata->empty()) return std::nullopt;
    return std::filesystem::path(std::u8string(appdata->begin(), appdata->end())) / "obsidian" / "obsidian.json";
}

}  // namespace lf
