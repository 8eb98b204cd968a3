/*
 * Turns the page's settings into a file and back. Text comes from a recursive writer that indents
 * the first six levels and writes deeper ones on one line. `load` returns an empty object whenever
 * reading fails, so a patch on a broken file starts fresh. `replace` and `patch` check their input
 * before taking the store's mutex, then hold it through read, merge and `write`. `write` goes
 * through a `.tmp` sibling, flushed to disk and then renamed over the target.
 */
#include "settings_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "brain.hpp"
#include "files.hpp"
#include "server.hpp"

namespace lf::atlas {

namespace {

// Levels below this are written compact: indenting every level makes a file grow with the
// square of its depth (a small deep body became a file of many megabytes).
constexpr int kIndentedLevels = 6;

// Appends `v` to `out`. Scalars, empty containers and anything at level 6 or deeper go on one
// line, with invalid UTF-8 replaced rather than thrown. Example: {"a":[1]} at level 0 becomes "{\n
// \"a\": [\n  1\n ]\n}".
void dump_settings(const json& v, int level, std::string& out) {
    bool nested = (v.is_object() || v.is_array()) && !v.empty();
    if (!nested || level >= kIndentedLevels) {
        out += v.dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    // Entries get level+1 blanks and the closing bracket gets level blanks, so it lines up under
    // the line that opened it.
    std::string pad(static_cast<std::size_t>(level) + 1, ' ');
    out += v.is_object() ? "{\n" : "[\n";
    bool first = true;
    if (v.is_object()) {
        for (auto& [k, item] : v.items()) {
            if (!first) out += ",\n";
            first = false;
            out += pad;
            // The key goes through json so that its quotes and escapes match those of the values.
            out += json(k).dump(-1, ' ', false, json::error_handler_t::replace);
            out += ": ";
            dump_settings(item, level + 1, out);
        }
    } else {
        for (auto& item : v) {
            if (!first) out += ",\n";
            first = false;
            out += pad;
            dump_settings(item, level + 1, out);
        }
    }
    out += "\n";
    out.append(static_cast<std::size_t>(level), ' ');
    out += v.is_object() ? "}" : "]";
}

}  // namespace

std::string settings_text(const json& settings) {
    std::string out;
    dump_settings(settings, 0, out);
    return out;
}

SettingsStore::SettingsStore(std::filesystem::path path) : path_(std::move(path)) {}

std::filesystem::path SettingsStore::path() const {
    // The default path is found on the first call and kept; `path_` is mutable so that the const
    // `load` can fill it.
    if (path_.empty()) path_ = settings_path();
    return path_;
}

json SettingsStore::load() const {
    try {
        // Anything `read_json_object` throws ends here, and the caller gets an empty object
        // instead.
        return read_json_object(path());
    } catch (...) {
        return json::object();
    }
}

// Runs with `mu_` held. The loop handles short writes and retries EINTR; a zero-byte write counts
// as failure, so the loop cannot spin. On any failure the temporary file is removed and the target
// is left as it was.
Status SettingsStore::write(const json& settings) {
    std::filesystem::path target = path();
    std::filesystem::path tmp = target;
    tmp.replace_extension(".tmp");
    std::string bytes = settings_text(settings);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("Couldn't write " + path_text(target) + ": " + os_error_text(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail("Couldn't write " + path_text(target) + ": " + os_error_text(err));
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync comes before rename, so the name never points at contents that haven't reached the
    // disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return fail("Couldn't write " + path_text(target) + ": " + os_error_text(err));
    }
    // The `.tmp` sibling (for example mind_atlas_settings.tmp) replaces the target in one step.
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return fail("Couldn't write " + path_text(target) + ": " + os_error_text(err));
    }
    return {};
}

Status SettingsStore::replace(const json& settings) {
    if (!settings.is_object()) throw Refusal(400, "Settings must be an object.");
    std::lock_guard<std::mutex> g(mu_);
    return write(settings);
}

Status SettingsStore::patch(const json& body) {
    const json empty_obj = json::object();
    const json empty_list = json::array();
    // A missing or null section counts as empty, so {"set":{"a":1}} alone is a valid patch.
    const json& set = body.contains("set") && !body["set"].is_null() ? body["set"] : empty_obj;
    const json& obj = body.contains("obj") && !body["obj"].is_null() ? body["obj"] : empty_obj;
    const json& drop = body.contains("drop") && !body["drop"].is_null() ? body["drop"] : empty_list;
    if (!set.is_object() || !obj.is_object() || !drop.is_array())
        throw Refusal(400, "That settings change is malformed.");
    // Every `obj` entry is checked before the lock is taken and before anything changes, so a
    // malformed patch leaves the file untouched.
    for (auto& [k, v] : obj.items()) {
        if (!v.is_object()) throw Refusal(400, "That settings change is malformed.");
        if (v.contains("upd") && !v["upd"].is_null() && !v["upd"].is_object())
            throw Refusal(400, "That settings change is malformed.");
        if (v.contains("del") && !v["del"].is_null() && !v["del"].is_array())
            throw Refusal(400, "That settings change is malformed.");
    }
    std::lock_guard<std::mutex> g(mu_);
    // The lock covers load, merge and write, so two patches can't each read the old file and lose
    // the other's change.
    json s = load();
    for (auto& [k, v] : set.items()) s[k] = v;
    for (auto& [k, v] : obj.items()) {
        // An existing non-object value is replaced by {}. Example: s["panel"]={"w":1,"h":2} with
        // {"upd":{"w":3},"del":["h"]} becomes {"w":3}.
        json base = s.contains(k) && s[k].is_object() ? s[k] : json::object();
        if (v.contains("upd") && v["upd"].is_object())
            for (auto& [uk, uv] : v["upd"].items()) base[uk] = uv;
        if (v.contains("del") && v["del"].is_array())
            for (auto& d : v["del"])
                if (d.is_string()) base.erase(d.get<std::string>());
        s[k] = std::move(base);
    }
    // `drop` runs after `set` and `obj`, so a key named in both `set` and `drop` ends up removed.
    // Non-string entries are ignored.
    for (auto& d : drop)
        if (d.is_string()) s.erase(d.get<std::string>());
    return write(s);
}

}  // namespace lf::atlas
