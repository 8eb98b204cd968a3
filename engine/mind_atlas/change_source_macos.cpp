// macOS: one FSEvents stream on the vault with file-level events. The stream reports every
// folder below the vault by itself, so nothing is added as folders come and go; names in
// folders the walk skips are dropped here.
#ifdef __APPLE__

#include <CoreServices/CoreServices.h>
#include <dispatch/dispatch.h>

#include <condition_variable>
#include <mutex>

#include "brain.hpp"
#include "change_source.hpp"

namespace lf::atlas {

namespace {

// The FSEvents callback runs on a private serial dispatch queue and appends to pending_ under mu_;
// wait() moves pending_ into the caller's Changes, so the two threads meet only through mu_ and
// cv_.
class FsEventsSource final : public ChangeSource {
public:
    // The vault path is made canonical so that the prefix built in start() is compared against a
    // resolved path, not one with "." , ".." or links in it.
    FsEventsSource(std::filesystem::path vault, ChangeSourceOptions options)
        : vault_(std::filesystem::weakly_canonical(vault)), options_(options) {}
    // Stopping and invalidating before release ends delivery to this object; the dispatch queue is
    // released after the stream.
    ~FsEventsSource() override {
        if (stream_) {
            FSEventStreamStop(stream_);
            FSEventStreamInvalidate(stream_);
            FSEventStreamRelease(stream_);
        }
        if (queue_) dispatch_release(queue_);
    }

    // FileEvents gives a path per file, NoDefer delivers the first event after a quiet spell at
    // once, WatchRoot reports moves of the vault folder itself, and UseCFTypes makes the paths a
    // CFArray of CFStrings as take() expects; SinceNow skips earlier history.
    bool start(std::string& why) override {
        std::string root = vault_.string();
        CFStringRef path = CFStringCreateWithCString(nullptr, root.c_str(), kCFStringEncodingUTF8);
        CFArrayRef paths = CFArrayCreate(nullptr, reinterpret_cast<const void**>(&path), 1, &kCFTypeArrayCallBacks);
        FSEventStreamContext ctx{0, this, nullptr, nullptr, nullptr};
        stream_ =
            FSEventStreamCreate(nullptr, &FsEventsSource::callback, &ctx, paths, kFSEventStreamEventIdSinceNow, 0.01,
                                kFSEventStreamCreateFlagFileEvents | kFSEventStreamCreateFlagNoDefer |
                                    kFSEventStreamCreateFlagWatchRoot | kFSEventStreamCreateFlagUseCFTypes);
        CFRelease(paths);
        CFRelease(path);
        if (!stream_) {
            why = "FSEvents: the stream could not be made";
            return false;
        }
        queue_ = dispatch_queue_create("lumenfold.vault-changes", DISPATCH_QUEUE_SERIAL);
        FSEventStreamSetDispatchQueue(stream_, queue_);
        if (!FSEventStreamStart(stream_)) {
            why = "FSEvents: the stream could not be started";
            return false;
        }
        // For a vault at "/v" the prefix is "/v/", so "/v/a/b.md" becomes "a/b.md".
        prefix_ = root + "/";
        return true;
    }

    bool wait(std::chrono::milliseconds timeout, Changes& out) override {
        std::unique_lock<std::mutex> lk(mu_);
        // woken_ is cleared on the way out, so one wake() ends exactly one wait; a timeout with
        // nothing pending returns false.
        cv_.wait_for(lk, timeout, [&] { return !pending_.empty() || woken_; });
        woken_ = false;
        if (pending_.empty()) return false;
        for (auto& p : pending_.paths) out.paths.push_back(std::move(p));
        // Only the first reason is kept, both in pending_ and in `out`.
        if (pending_.overflow) {
            out.overflow = true;
            if (out.why.empty()) out.why = pending_.why;
        }
        pending_.clear();
        return true;
    }

    void wake() override {
        std::lock_guard<std::mutex> g(mu_);
        woken_ = true;
        cv_.notify_all();
    }

    // The single stream covers the whole tree, so no folder is ever left out.
    bool complete() const override { return true; }
    std::size_t watched_folders() const override { return 1; }

private:
    // `self` is the context pointer that start() placed in the stream's context.
    static void callback(ConstFSEventStreamRef, void* self, size_t n, void* paths,
                         const FSEventStreamEventFlags flags[], const FSEventStreamEventId[]) {
        static_cast<FsEventsSource*>(self)->take(n, static_cast<CFArrayRef>(paths), flags);
    }

    void take(size_t n, CFArrayRef paths, const FSEventStreamEventFlags flags[]) {
        std::lock_guard<std::mutex> g(mu_);
        for (size_t k = 0; k < n; ++k) {
            FSEventStreamEventFlags f = flags[k];
            // Dropped events or a request to rescan sub-folders mean names were lost, so only a
            // full read is sure to be right.
            if (f & (kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped |
                     kFSEventStreamEventFlagKernelDropped)) {
                pending_.overflow = true;
                if (pending_.why.empty()) pending_.why = "too many changes at once";
                continue;
            }
            if (f & kFSEventStreamEventFlagRootChanged) {
                pending_.overflow = true;
                if (pending_.why.empty()) pending_.why = "the vault folder was moved or removed";
                continue;
            }
            auto cf = static_cast<CFStringRef>(CFArrayGetValueAtIndex(paths, static_cast<CFIndex>(k)));
            char buf[4096];
            // A path longer than the 4096-byte buffer fails to convert and is counted as missed.
            if (!CFStringGetCString(cf, buf, sizeof buf, kCFStringEncodingUTF8)) {
                pending_.overflow = true;
                if (pending_.why.empty()) pending_.why = "a name could not be read";
                continue;
            }
            std::string full = buf;
            // Paths outside the prefix are skipped, the vault folder's own path included, since it
            // has no trailing "/".
            if (full.compare(0, prefix_.size(), prefix_) != 0) continue;
            std::string rel = full.substr(prefix_.size());
            // "a/b/c.md" splits into folder "a/b/" and name "c.md"; "c.md" alone gets folder "".
            std::size_t slash = rel.rfind('/');
            std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
            std::string name = rel.substr(folder.size());
            // Drops names inside any folder the walk does not enter, such as a skipped folder or a
            // hidden diary.
            if (!walked_folder(folder, options_.hide_diary)) continue;
            if (f & kFSEventStreamEventFlagItemIsDir) {
                if (skipped_folder_name(name) || (folder.empty() && options_.hide_diary && diary_top_folder(name)))
                    continue;
                pending_.paths.push_back(rel + "/");
            } else if ((folder.empty() && name == LOG_NAME) || note_file_name(name)) {
                pending_.paths.push_back(rel);
            }
        }
        // Waiters are woken only when something was actually added.
        if (!pending_.empty()) cv_.notify_all();
    }

    std::filesystem::path vault_;
    ChangeSourceOptions options_;
    std::string prefix_;
    FSEventStreamRef stream_ = nullptr;
    dispatch_queue_t queue_ = nullptr;
    std::mutex mu_;
    std::condition_variable cv_;
    Changes pending_;
    bool woken_ = false;
};

}  // namespace

std::unique_ptr<ChangeSource> make_change_source(const std::filesystem::path& vault,
                                                 const ChangeSourceOptions& options) {
    return std::make_unique<FsEventsSource>(vault, options);
}

}  // namespace lf::atlas

#endif  // __APPLE__
