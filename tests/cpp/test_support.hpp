#pragma once
// Shared test helpers: private home folders, small file helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lf::test {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        for (;;) {
            path_ = fs::temp_directory_path() / ("lf-test-" + std::to_string(rd()) + std::to_string(rd()));
            std::error_code ec;
            if (fs::create_directory(path_, ec)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        // Give back write permission first so read-only test folders can be removed.
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& p) const { return path_ / p; }

private:
    fs::path path_;
};

// Sets an environment variable for the scope, restoring the old value afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A private home: HOME, XDG_CONFIG_HOME and LUMENFOLD_HOME point into a temp folder.
class TempHome {
public:
    TempHome()
        : home_env_("HOME", dir_.path().string()),
          xdg_env_("XDG_CONFIG_HOME", (dir_.path() / ".config").string()),
          lf_env_("LUMENFOLD_HOME", (dir_.path() / ".config" / "app.lumenfold.launcher").string()) {
        fs::create_directories(dir_.path() / ".config");
    }
    const fs::path& path() const { return dir_.path(); }
    fs::path config() const { return dir_.path() / ".config"; }
    fs::path data_folder() const { return config() / "app.lumenfold.launcher"; }

private:
    TempDir dir_;
    ScopedEnv home_env_, xdg_env_, lf_env_;
};

inline void write_file(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("could not write " + p.string());
}

inline std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("could not read " + p.string());
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Lists every entry below root as sorted relative paths ("a/b.md", folders end with "/").
inline std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).generic_string();
        out.push_back(e.is_directory() ? rel + "/" : rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace lf::test
