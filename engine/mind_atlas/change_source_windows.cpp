// Windows: ReadDirectoryChangesW on the vault folder with its whole tree, read overlapped so a
// wait can time out or be woken. Names in folders the walk skips are dropped here. A removed or
// renamed-away name can't be told to be a folder any more, so one without a note's ending is
// also reported as a folder (re-reading a folder that had no notes costs little).
#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "brain.hpp"
#include "change_source.hpp"

namespace lf::atlas {

namespace {

// Asks for the UTF-8 length first, then converts into a string of that size; a failed conversion
// gives "". Backslashes become "/" to match the vault's relative names.
std::string utf8(const wchar_t* w, std::size_t n) {
    int len = ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
    if (len > 0) ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), out.data(), len, nullptr, nullptr);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Renames, creation, writes and size changes of files and folders anywhere below the vault.
constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_CREATION;

// One directory handle with one overlapped read kept pending; its event is signalled when the
// system has written changes into buffer_, while wake_ ends a wait from another thread.
class DirectoryChangesSource final : public ChangeSource {
public:
    DirectoryChangesSource(std::filesystem::path vault, ChangeSourceOptions options)
        : vault_(std::move(vault)), options_(options), buffer_(64 * 1024) {}
    // The pending read is cancelled and then waited for (TRUE), because the system may write into
    // buffer_ and ov_ until it has ended.
    ~DirectoryChangesSource() override {
        if (dir_ != INVALID_HANDLE_VALUE) {
            ::CancelIoEx(dir_, &ov_);
            DWORD got = 0;
            ::GetOverlappedResult(dir_, &ov_, &got, TRUE);
            ::CloseHandle(dir_);
        }
        if (ov_.hEvent) ::CloseHandle(ov_.hEvent);
        if (wake_) ::CloseHandle(wake_);
    }

    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened, and FILE_FLAG_OVERLAPPED allows the read
    // to be waited on with a timeout.
    bool start(std::string& why) override {
        dir_ = ::CreateFileW(vault_.wstring().c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (dir_ == INVALID_HANDLE_VALUE) {
            why = "the vault folder can't be opened for change notifications";
            return false;
        }
        // The read's event is manual-reset and reset in wait() before re-arming; wake_ is
        // auto-reset, so one wake ends one wait.
        ov_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        wake_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!ov_.hEvent || !wake_ || !arm()) {
            why = "ReadDirectoryChangesW failed";
            return false;
        }
        return true;
    }

    bool wait(std::chrono::milliseconds timeout, Changes& out) override {
        HANDLE handles[2] = {ov_.hEvent, wake_};
        DWORD ms = timeout.count() < 0 ? 0 : static_cast<DWORD>(timeout.count());
        DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, ms);
        // Only a finished read counts; a wake, a timeout or a failed wait returns false and leaves
        // the read pending.
        if (r != WAIT_OBJECT_0) return false;
        DWORD got = 0;
        bool ok = ::GetOverlappedResult(dir_, &ov_, &got, FALSE);
        std::size_t before = out.paths.size();
        bool had_overflow = out.overflow;
        if (!ok || got == 0) {
            // The system's buffer overflowed (or the read failed): names were lost.
            out.overflow = true;
            if (out.why.empty()) out.why = "too many changes at once";
        } else {
            take(got, out);
        }
        ::ResetEvent(ov_.hEvent);
        // Without a pending read no further changes arrive, so the source is marked incomplete for
        // good.
        if (!arm()) {
            complete_ = false;
            out.overflow = true;
            if (out.why.empty()) out.why = "change notifications stopped";
        }
        return out.paths.size() != before || out.overflow != had_overflow;
    }

    void wake() override { ::SetEvent(wake_); }
    bool complete() const override { return complete_; }
    std::size_t watched_folders() const override { return 1; }

private:
    // TRUE watches the whole tree below the vault; results land in buffer_ and signal ov_.hEvent.
    bool arm() {
        return ::ReadDirectoryChangesW(dir_, buffer_.data(), static_cast<DWORD>(buffer_.size()), TRUE, kFilter, nullptr,
                                       &ov_, nullptr) != 0;
    }

    // Records are chained by NextEntryOffset; FileName is not terminated and its length is in
    // bytes, hence the division by sizeof(wchar_t).
    void take(DWORD got, Changes& out) {
        std::size_t at = 0;
        for (;;) {
            auto* info = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(buffer_.data() + at);
            std::string rel = utf8(info->FileName, info->FileNameLength / sizeof(wchar_t));
            std::size_t slash = rel.rfind('/');
            std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
            std::string name = rel.substr(folder.size());
            // Names inside folders the walk skips are dropped, as are empty names.
            if (walked_folder(folder, options_.hide_diary) && !name.empty()) {
                bool log = folder.empty() && name == LOG_NAME;
                if (log || note_file_name(name)) out.paths.push_back(rel);
                // A name that is neither the log nor a note is checked as a possible folder:
                // "a/old" removed gives "a/old/", a folder "a/new" still there gives "a/new/", and
                // an existing file "a/pic.png" gives nothing.
                bool gone = info->Action == FILE_ACTION_REMOVED || info->Action == FILE_ACTION_RENAMED_OLD_NAME;
                bool folder_name =
                    !skipped_folder_name(name) && !(folder.empty() && options_.hide_diary && diary_top_folder(name));
                if (folder_name && !log && !note_file_name(name)) {
                    DWORD attrs =
                        gone ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW((vault_ / rel).wstring().c_str());
                    if (gone || (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)))
                        out.paths.push_back(rel + "/");
                }
            }
            // Stops at the last record, or if the next offset would reach past the bytes the read
            // returned.
            if (info->NextEntryOffset == 0 || at + info->NextEntryOffset >= got) break;
            at += info->NextEntryOffset;
        }
    }

    std::filesystem::path vault_;
    ChangeSourceOptions options_;
    HANDLE dir_ = INVALID_HANDLE_VALUE;
    HANDLE wake_ = nullptr;
    OVERLAPPED ov_{};
    std::vector<char> buffer_;
    bool complete_ = true;
};

}  // namespace

// The source is returned even if the vault cannot be opened; start() reports that.
std::unique_ptr<ChangeSource> make_change_source(const std::filesystem::path& vault,
                                                 const ChangeSourceOptions& options) {
    return std::make_unique<DirectoryChangesSource>(vault, options);
}

}  // namespace lf::atlas

#endif  // _WIN32
