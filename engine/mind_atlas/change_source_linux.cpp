// Linux: inotify on every folder the vault walk enters, added and dropped as folders come, go
// and move. Events name files and folders; the watcher re-reads only those.
#ifdef __linux__

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "brain.hpp"
#include "change_source.hpp"

namespace lf::atlas {

namespace {

// Covers names made, removed, written, moved in or out and changed in attributes inside a folder,
// plus the folder's own removal or move; IN_ONLYDIR makes adding a watch fail on anything that is
// not a folder.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                 IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Keeps one inotify watch per walked folder in folders_, keyed by watch descriptor, so each
// event's name can be joined to the vault-relative folder it happened in; wait() polls the inotify
// descriptor together with an eventfd that wake() writes to.
class InotifySource final : public ChangeSource {
public:
    InotifySource(std::filesystem::path vault, ChangeSourceOptions options)
        : vault_(std::move(vault)), options_(options) {}
    // Closing the inotify descriptor drops all of its watches together, so no watch is removed one
    // by one here.
    ~InotifySource() override {
        if (ifd_ >= 0) ::close(ifd_);
        if (wake_fd_ >= 0) ::close(wake_fd_);
    }

    // The inotify descriptor and the eventfd must both exist before watch_tree, which adds every
    // watch through ifd_ and takes over `root`; on an early false the destructor still closes
    // whatever was opened.
    bool start(std::string& why) override {
        ifd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (ifd_ < 0) {
            why = std::string("inotify: ") + std::strerror(errno);
            return false;
        }
        wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_fd_ < 0) {
            why = std::string("eventfd: ") + std::strerror(errno);
            return false;
        }
        int root = ::open(vault_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) {
            why = std::string("the vault folder can't be opened: ") + std::strerror(errno);
            return false;
        }
        // Changes found during the first walk are not reported; only their `why` is kept, to name
        // the limit that left folders out.
        Changes ignored;
        watch_tree(root, "", ignored);
        // root_wd_ is set only when the vault folder's own watch was added, so without it nothing
        // is watched at all.
        if (root_wd_ < 0) {
            why = ignored.why.empty() ? "the vault folder can't be watched" : ignored.why;
            return false;
        }
        // Folders left out at start make complete() false; `why` says which limit it was.
        why = ignored.why;
        return true;
    }

    bool wait(std::chrono::milliseconds timeout, Changes& out) override {
        std::size_t before = out.paths.size();
        bool had_overflow = out.overflow;
        pollfd fds[2] = {{ifd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        // poll takes an int, so the timeout is held to 0..60000 ms: 90 s becomes 60000 ms, and a
        // negative one becomes 0 (return at once) rather than poll's -1, which blocks for good.
        int ms = timeout.count() < 0 ? 0 : timeout.count() > 60000 ? 60000 : static_cast<int>(timeout.count());
        int n = ::poll(fds, 2, ms);
        // 0 is a timeout and a negative result an error such as EINTR; both report nothing.
        if (n <= 0) return false;
        // Emptying the eventfd counter keeps the next poll from waking at once; the descriptor is
        // non-blocking, so the loop ends when it is empty.
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            while (::read(wake_fd_, &v, sizeof v) > 0) {}
        }
        if (fds[0].revents & POLLIN) drain(out);
        // Measured against `out` as it came in, so an overflow already set by an earlier call does
        // not count as news.
        return out.paths.size() != before || out.overflow != had_overflow;
    }

    // The eventfd adds one to its counter, and any non-zero counter makes poll report it readable;
    // the write's result is discarded.
    void wake() override {
        uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
    }

    bool complete() const override { return complete_.load(); }
    std::size_t watched_folders() const override { return watched_.load(); }

private:
    // Reads until the non-blocking descriptor is empty; each record is a fixed header followed by
    // `len` bytes of padded name, so the next record starts sizeof(inotify_event) + len further
    // on.
    void drain(Changes& out) {
        alignas(inotify_event) char buf[65536];
        for (;;) {
            ssize_t n = ::read(ifd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                handle(*ev, out);
                p += sizeof(inotify_event) + ev->len;
            }
        }
    }

    // The first reason in a round is kept; later misses only keep overflow set.
    void missed(Changes& out, const char* why) {
        out.overflow = true;
        if (out.why.empty()) out.why = why;
    }

    // Queue overflow events carry no watch of ours, so they are checked before the map lookup;
    // events for watches drop_tree already removed find no entry and are ignored.
    void handle(const inotify_event& ev, Changes& out) {
        if (ev.mask & IN_Q_OVERFLOW) {
            missed(out, "too many changes at once");
            return;
        }
        auto it = folders_.find(ev.wd);
        if (it == folders_.end()) return;
        // IN_IGNORED comes once a watch is gone, removed here or because its folder went away, so
        // the map entry is dropped only then.
        if (ev.mask & IN_IGNORED) {
            if (ev.wd == root_wd_) root_gone(out);
            folders_.erase(it);
            watched_ = folders_.size();
            return;
        }
        if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // A sub-folder's parent names it; only the vault folder itself has no parent here.
            if (ev.wd == root_wd_) root_gone(out);
            return;
        }
        // Events without a name are about the watched folder itself and were handled above.
        if (ev.len == 0) return;
        std::string_view name(ev.name);
        const std::string folder = it->second;  // copied: watch_tree may rehash the map
        std::string rel = folder + std::string(name);
        // Folder names follow the walk's rules, and the diary rule applies only to top folders of
        // the vault.
        if (ev.mask & IN_ISDIR) {
            if (skipped_folder_name(name)) return;
            if (folder.empty() && options_.hide_diary && diary_top_folder(name)) return;
            // The new folder is opened through its parent with O_NOFOLLOW, so a link under that
            // name is refused; it is reported with "/" even when no watch could be added.
            if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
                int parent = open_vault_folder(vault_, folder);
                if (parent >= 0) {
                    int sub = ::openat(parent, ev.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                    ::close(parent);
                    // Anything made inside before the watch was added is found by re-reading it.
                    if (sub >= 0) watch_tree(sub, rel + "/", out);
                }
                out.paths.push_back(rel + "/");
            } else if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
                drop_tree(rel + "/");
                out.paths.push_back(rel + "/");
            }
            return;
        }
        // Only the activity log at the vault root and note files are reported; any other file name
        // is ignored.
        if ((folder.empty() && name == LOG_NAME) || note_file_name(name)) out.paths.push_back(std::move(rel));
    }

    // Nothing here adds a watch for the vault folder again and complete_ is never set back to
    // true, so complete() stays false after this.
    void root_gone(Changes& out) {
        root_wd_ = -1;
        complete_ = false;
        missed(out, "the vault folder was moved or removed");
    }

    // Watches `dirfd` (taken over) and every folder below it that the walk enters.
    void watch_tree(int dirfd, const std::string& rel, Changes& out) {
        // Checked before adding, so folders_ never grows past max_watches; `dirfd` is closed
        // because this call owns it, and nothing below this folder is visited.
        if (options_.max_watches && folders_.size() >= options_.max_watches) {
            ::close(dirfd);
            left_out(out, "the folder watch limit was reached");
            return;
        }
        // The exact folder that was opened, so a folder swapped for a link in between is not
        // followed.
        std::string self = "/proc/self/fd/" + std::to_string(dirfd);
        int wd = ::inotify_add_watch(ifd_, self.c_str(), kFolderMask);
        // If the /proc name cannot be found, the watch is added by path under the vault, with
        // IN_DONT_FOLLOW so a link there is not followed.
        if (wd < 0 && errno == ENOENT) {
            std::filesystem::path p = vault_ / rel;
            wd = ::inotify_add_watch(ifd_, p.c_str(), kFolderMask | IN_DONT_FOLLOW);
        }
        if (wd < 0) {
            int err = errno;
            ::close(dirfd);
            // inotify_add_watch gives ENOSPC when the system's limit on watches is used up.
            left_out(out,
                     err == ENOSPC ? "the system's folder watch limit was reached" : "a folder could not be watched");
            return;
        }
        // root_wd_ is set only for the vault folder itself (rel "").
        folders_[wd] = rel;
        watched_ = folders_.size();
        if (rel.empty()) root_wd_ = wd;
        // fdopendir takes over dirfd and closedir closes it later; if it fails the folder stays
        // watched but its sub-folders are not walked.
        DIR* d = ::fdopendir(dirfd);
        if (!d) {
            ::close(dirfd);
            return;
        }
        while (struct dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            bool dir = e->d_type == DT_DIR;
            // Some file systems leave the type unknown; fstatat with AT_SYMLINK_NOFOLLOW keeps
            // links to folders from counting as folders.
            if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                dir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (!dir || skipped_folder_name(name)) continue;
            if (rel.empty() && options_.hide_diary && diary_top_folder(name)) continue;
            // A folder that cannot be opened, or was swapped for a link, is skipped without a
            // reason being recorded.
            int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (sub < 0) continue;
            watch_tree(sub, rel + std::string(name) + "/", out);
        }
        ::closedir(d);
    }

    // Unlike missed(), this also makes complete() false, since a folder is now left without a
    // watch.
    void left_out(Changes& out, const char* why) {
        complete_ = false;
        missed(out, why);
    }

    void drop_tree(const std::string& prefix) {
        for (auto it = folders_.begin(); it != folders_.end();) {
            if (it->second.compare(0, prefix.size(), prefix) == 0) {
                ::inotify_rm_watch(ifd_, it->first);
                it = folders_.erase(it);
            } else {
                ++it;
            }
        }
        watched_ = folders_.size();
    }

    std::filesystem::path vault_;
    ChangeSourceOptions options_;
    // ifd_, wake_fd_ and root_wd_ stay -1 until start() sets them.
    int ifd_ = -1;
    int wake_fd_ = -1;
    int root_wd_ = -1;
    std::unordered_map<int, std::string> folders_;  // watch → vault-relative folder, "" or "a/b/"
    // Atomic so complete() and watched_folders() can be read from another thread than the one
    // running wait().
    std::atomic<bool> complete_{true};
    std::atomic<std::size_t> watched_{0};
};

}  // namespace

// A source is returned even when inotify will not work; start() is what reports that.
std::unique_ptr<ChangeSource> make_change_source(const std::filesystem::path& vault,
                                                 const ChangeSourceOptions& options) {
    return std::make_unique<InotifySource>(vault, options);
}

}  // namespace lf::atlas

#endif  // __linux__
