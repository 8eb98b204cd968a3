#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "text.hpp"

namespace lf {

std::string os_error_text(int err) { return std::strerror(err); }
std::string os_error_text(const std::error_code& ec) { return ec.message(); }

std::string path_text(const fs::path& p) { return to_valid_utf8(p.string()); }
fs::path path_from_utf8(std::string_view text) { return fs::path(std::string(text)); }

namespace {

// Reads everything from an open descriptor, failing with EFBIG past max_bytes (a file that grows
// while it is read is caught here, not only by its size at the start).
bool read_all(int fd, std::size_t size_hint, std::size_t max_bytes, std::string& out) {
    if (size_hint > 0) out.reserve(std::min(size_hint, max_bytes));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (static_cast<std::size_t>(n) > max_bytes - out.size()) {
            errno = EFBIG;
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

std::string write_message(const fs::path& path, const std::string& reason) {
    return "Couldn't write " + path_text(path) + ": " + reason;
}
std::string write_message(const fs::path& path, int err) { return write_message(path, os_error_text(err)); }

// The system takes paths as C strings, which end at the first NUL: such a path would name
// another file, so it names none.
bool holds_nul(const fs::path& p) { return p.native().find('\0') != fs::path::string_type::npos; }

// Creates a new temporary sibling of path for writing, never through anything already there (a
// planted file or link of the same name only makes us pick another name). Gives the descriptor
// and sets tmp, or -1 with errno set.
int create_temp_sibling(const fs::path& path, mode_t mode, fs::path& tmp) {
    const std::string name = path.filename().string();
    for (int attempt = 0; attempt < 16; ++attempt) {
        tmp = path.parent_path() / temp_sibling_name(name);
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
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

Result<std::string> read_file(const fs::path& path, std::size_t max_bytes) {
    if (holds_nul(path)) return fail(std::string(nul_in_path));
    // Never blocking: a FIFO or a device opens at once here and is then refused by its type.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return fail(os_error_text(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? os_error_text(EISDIR) : std::string(not_a_regular_file));
    }
    std::string out;
    bool ok = static_cast<std::uintmax_t>(st.st_size) <= max_bytes;
    int err = EFBIG;
    if (ok) {
        ok = read_all(fd, static_cast<std::size_t>(st.st_size), max_bytes, out);
        err = errno;
    }
    ::close(fd);
    if (!ok && err == EFBIG) return fail("the file is larger than " + std::to_string(max_bytes) + " bytes");
    if (!ok) return fail(os_error_text(err));
    return out;
}

Result<std::string> read_text_file(const fs::path& path, std::size_t max_bytes) {
    auto bytes = read_file(path, max_bytes);
    if (!bytes) return bytes;
    if (!is_valid_utf8(*bytes)) return fail("the file is not valid UTF-8 text");
    return bytes;
}

std::string temp_sibling_name(std::string_view name) {
    // Eight letters or digits from a per-thread generator: with the exclusive create, a name
    // no other writer (thread, process, another launcher) is using.
    static constexpr std::string_view alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 random{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::string suffix = ".";
    for (int i = 0; i < 8; ++i) suffix += alphabet[random() % alphabet.size()];
    suffix += ".lf-tmp";
    static_assert(1 + 8 + 7 <= max_temp_suffix_bytes);
    std::string out(utf8_prefix(name, max_name_bytes - suffix.size()));
    return out + suffix;
}

Status safe_write(const fs::path& path, std::string_view bytes, bool owner_only) {
    if (holds_nul(path)) return fail(write_message(path, std::string(nul_in_path)));
    fs::path tmp;
    int fd = create_temp_sibling(path, owner_only ? 0600 : 0666, tmp);
    if (fd < 0) return fail(write_message(path, errno));
    bool ok = write_all(fd, bytes);
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // The temporary name is ours alone, so nothing would ever reuse a failed one: remove it.
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return {};
    if (ok) err = errno;
    ::unlink(tmp.c_str());
    return fail(write_message(path, err));
}

Status durable_replace(const fs::path& path, std::string_view bytes, bool keep_mode_of_target) {
    if (holds_nul(path)) return fail(write_message(path, std::string(nul_in_path)));
    struct stat st {};
    const bool keep_mode = keep_mode_of_target && ::stat(path.c_str(), &st) == 0;
    // A new file gets the usual permissions for the user's umask from the create itself; one
    // that takes over a target's bits stays private until they are set.
    fs::path tmp;
    int fd = create_temp_sibling(path, keep_mode ? 0600 : 0666, tmp);
    if (fd < 0) return fail(write_message(path, errno));
    bool ok = write_all(fd, bytes);
    int err = errno;
    if (ok && keep_mode && ::fchmod(fd, st.st_mode & 07777) != 0) {
        ok = false;
        err = errno;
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
    if (holds_nul(path)) return fail(std::string(nul_in_path));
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
    if (holds_nul(path)) return fail("Couldn't create " + path_text(path) + ": " + std::string(nul_in_path));
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail("Couldn't create " + path_text(path) + ": " + os_error_text(ec));
    if (!is_dir(path)) return fail("Couldn't create " + path_text(path) + ": " + os_error_text(ENOTDIR));
    return {};
}

bool is_dir(const fs::path& p) {
    struct stat st {};
    return !holds_nul(p) && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const fs::path& p) {
    struct stat st {};
    return !holds_nul(p) && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists_no_follow(const fs::path& p) {
    struct stat st {};
    return !holds_nul(p) && ::lstat(p.c_str(), &st) == 0;
}

}  // namespace lf
