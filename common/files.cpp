#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text.hpp"

namespace lf {

std::string os_error_text(int err) { return std::strerror(err); }
std::string os_error_text(const std::error_code& ec) { return ec.message(); }

std::string path_text(const fs::path& p) { return to_valid_utf8(p.string()); }
fs::path path_from_utf8(std::string_view text) { return fs::path(std::string(text)); }

namespace {

// Reads everything from an open descriptor.
bool read_all(int fd, std::string& out) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string write_message(const fs::path& path, int err) {
    return "Couldn't write " + path_text(path) + ": " + os_error_text(err);
}

fs::path sibling(const fs::path& path, std::string_view suffix) {
    fs::path tmp = path;
    tmp += std::string(suffix);
    return tmp;
}

void sync_folder_of(const fs::path& path) {
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

Result<std::string> read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(os_error_text(EISDIR));
    }
    std::string out;
    bool ok = read_all(fd, out);
    int err = errno;
    ::close(fd);
    if (!ok) return fail(os_error_text(err));
    return out;
}

Result<std::string> read_text_file(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return bytes;
    if (!is_valid_utf8(*bytes)) return fail("the file is not valid UTF-8 text");
    return bytes;
}

Status safe_write(const fs::path& path, std::string_view bytes, bool owner_only) {
    const fs::path tmp = sibling(path, ".lf-tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner_only ? 0600 : 0666);
    if (fd < 0) return fail(write_message(path, errno));
    // A leftover temporary file keeps its old mode through O_TRUNC, so set it explicitly.
    bool ok = !owner_only || ::fchmod(fd, 0600) == 0;
    int err = errno;
    if (ok) {
        ok = write_all(fd, bytes);
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) return fail(write_message(path, err));
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        return fail(write_message(path, err));
    }
    return {};
}

Status durable_replace(const fs::path& path, std::string_view bytes, std::string_view tmp_suffix,
                       bool keep_mode_of_target) {
    const fs::path tmp = sibling(path, tmp_suffix);
    mode_t mode = 0666 & ~0022;
    struct stat st {};
    bool had_target = ::stat(path.c_str(), &st) == 0;
    if (had_target && keep_mode_of_target) mode = st.st_mode & 07777;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(write_message(path, errno));
    bool ok = write_all(fd, bytes);
    int err = errno;
    if (ok && had_target && keep_mode_of_target && ::fchmod(fd, mode) != 0) {
        ok = false;
        err = errno;
    }
    if (ok && !had_target) {
        // A new file gets the usual permissions for the user's umask.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(write_message(path, err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        return fail(write_message(path, err));
    }
    sync_folder_of(path);
    return {};
}

Status create_exclusive(const fs::path& path, std::string_view bytes, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return fail(os_error_text(errno));
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(path.c_str());
        return fail(os_error_text(err));
    }
    sync_folder_of(path);
    return {};
}

Status create_folders(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail("Couldn't create " + path_text(path) + ": " + os_error_text(ec));
    if (!is_dir(path)) return fail("Couldn't create " + path_text(path) + ": " + os_error_text(ENOTDIR));
    return {};
}

bool is_dir(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists_no_follow(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace lf
