/*
 * Holds the plugin release read from a folder as a snapshot in memory: each file's bytes and
 * SHA-256, keyed by file name, plus the manifest's version. current() rereads the folder only when
 * the stamp of inodes, sizes and change times differs from the held snapshot's. release() lists
 * download addresses built from those digests, and file() serves bytes by digest and name from the
 * current snapshot or the two kept before it. A launcher can therefore finish downloading a
 * version that was replaced after it read the release answer.
 */
#include "release.hpp"

#include <sys/stat.h>

#include "files.hpp"
#include "hash.hpp"
#include "json.hpp"

namespace lf::service {

namespace {

// The only names read, hashed, listed in the release answer and found in a snapshot's maps.
constexpr const char* kFiles[] = {"main.js", "manifest.json", "styles.css"};
// The launcher takes no plugin file larger than this.
constexpr std::size_t kMaxFile = 5'242'880;

// Called only with a name already found in a snapshot, so anything that is not main.js or
// styles.css is manifest.json.
const char* type_of(const std::string& name) {
    if (name == "main.js") return "application/javascript";
    if (name == "styles.css") return "text/css; charset=utf-8";
    return "application/json";
}

HttpAnswer json_answer(int status, const json& body) { return {status, body.dump(), "application/json"}; }

}  // namespace

// Builds one "inode:size:sec.nsec;" entry per file, for example "812:5120:42.7;". A change to any
// file's inode, size or time changes the stamp, and any missing file yields "".
std::string ReleaseFolder::stamp_now() const {
    std::string stamp;
    for (const char* name : kFiles) {
        struct stat st {};
        if (::stat((folder_ / name).c_str(), &st) != 0) return "";
        stamp += std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                 std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ";";
    }
    return stamp;
}

// Reports "none" when a file is missing and a readable reason for any other failure. After a
// failure the held snapshot stays as it was.
std::shared_ptr<const ReleaseFolder::Snapshot> ReleaseFolder::current(std::string& problem) {
    std::lock_guard lock(mu_);
    const std::string stamp = stamp_now();
    if (stamp.empty()) {
        problem = "none";
        return nullptr;
    }
    // With an unchanged stamp the held snapshot is returned again, without rereading or rehashing.
    if (snap_ && snap_->stamp == stamp) return snap_;
    auto s = std::make_shared<Snapshot>();
    s->stamp = stamp;
    for (const char* name : kFiles) {
        auto bytes = read_file(folder_ / name, kMaxFile);
        // An empty or unreadable file drops the whole new snapshot, so no answer ever mixes old
        // and new files.
        if (!bytes || bytes->empty()) {
            problem = std::string(name) + ": " + (bytes ? "it is empty" : bytes.error());
            return nullptr;
        }
        s->sha256[name] = sha256_hex(*bytes);
        s->bytes[name] = std::move(*bytes);
    }
    auto manifest = parse_json(s->bytes["manifest.json"]);
    std::string version = manifest && manifest->is_object() ? string_member(*manifest, "version") : "";
    if (!manifest || string_member(*manifest, "id") != "lumenfold" || version.empty()) {
        problem = "manifest.json doesn't name the lumenfold plugin and a version";
        return nullptr;
    }
    s->version = version;
    // Keeps at most two earlier snapshots. With v1 held, a change gives older [v1] and v2; the
    // next gives [v1,v2] and v3; the next pushes v3, erases v1, and leaves [v2,v3] and v4.
    if (snap_) {
        older_.push_back(snap_);
        if (older_.size() > 2) older_.erase(older_.begin());
    }
    snap_ = s;
    return snap_;
}

HttpAnswer ReleaseFolder::release(const std::string& base) {
    std::string problem;
    auto s = current(problem);
    // "none" means no release is offered (404), while a folder that exists but can't be used is
    // logged and answered with 503.
    if (!s) {
        if (problem == "none")
            return json_answer(404, json{{"error", "no_release"}, {"message", "No plugin release is offered."}});
        if (log) log("the release folder can't be offered: " + problem);
        return json_answer(
            503, json{{"error", "release_unusable"}, {"message", "The plugin release can't be offered right now."}});
    }
    json files = json::object(), sums = json::object();
    for (const char* name : kFiles) {
        files[name] = base + "/api/plugin-files/" + s->sha256.at(name) + "/" + name;
        sums[name] = s->sha256.at(name);
    }
    return json_answer(200, json{{"version", s->version}, {"files", files}, {"sha256", sums}});
}

HttpAnswer ReleaseFolder::file(const std::string& digest, const std::string& name) {
    std::string problem;
    // Its result is ignored: if the folder can't be read now, the snapshots already held are still
    // searched.
    current(problem);  // a new version read now is served too
    std::lock_guard lock(mu_);
    // The pointers are copied under the lock; each snapshot stays alive through its shared_ptr
    // while it is searched.
    std::vector<std::shared_ptr<const Snapshot>> all = older_;
    if (snap_) all.push_back(snap_);
    for (const auto& s : all) {
        auto it = s->sha256.find(name);
        if (it != s->sha256.end() && it->second == digest) return {200, s->bytes.at(name), type_of(name)};
    }
    return json_answer(404, json{{"error", "not_found"}, {"message", "No such file."}});
}

}  // namespace lf::service
