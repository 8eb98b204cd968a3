// Result notes in the vault's "Lumenfold" folder. A note is written whole beside its place and
// linked to the first free name, so an existing note is never replaced and the watcher never
// sees half a note; everything happens relative to the opened folder, so the folder can't be
// swapped for a link out of the vault between the check and the write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "atlas_log.hpp"
#include "files.hpp"
#include "neuro.hpp"
#include "server.hpp"
#include "text.hpp"

namespace lf::atlas::ai {

namespace {

constexpr const char* kFolder = "Lumenfold";
constexpr std::size_t kNameChars = 80;
constexpr int kMostCopies = 999999;

bool bad_name_char(char32_t c) {
    return c < 32 || c == 127 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
           c == '>' || c == '|' || c == '#' || c == '^' || c == '[' || c == ']';
}

std::string suffix_of(std::string_view label, int copy) {
    return " (" + std::string(label) + (copy > 1 ? " " + std::to_string(copy) : "") + ").md";
}

// Closes a descriptor on every way out.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

[[noreturn]] void cant_write(const fs::path& where, const std::string& reason) {
    throw Refusal(400, "Couldn't write " + path_text(where) + ": " + reason);
}

bool write_all(int fd, std::string_view bytes) {
    if (::ftruncate(fd, 0) != 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return ::fsync(fd) == 0;
}

// The "Lumenfold" folder, opened; made when missing. A file, a FIFO or a link leading out of
// the vault in its place is refused with the reason.
int open_folder(const fs::path& vault, int vault_fd) {
    const fs::path where = vault / kFolder;
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st {};
        if (::fstatat(vault_fd, kFolder, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) cant_write(where, os_error_text(errno));
            if (::mkdirat(vault_fd, kFolder, 0777) != 0 && errno != EEXIST)
                throw Refusal(400, "Couldn't create " + path_text(where) + ": " + os_error_text(errno));
            continue;  // made (or made by someone else meanwhile): look again
        }
        if (S_ISDIR(st.st_mode)) {
            int fd = ::openat(vault_fd, kFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) return fd;
            if (errno == ELOOP || errno == ENOTDIR) continue;  // swapped meanwhile
            cant_write(where, os_error_text(errno));
        }
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            fs::path target = fs::canonical(where, ec);
            auto rel = ec ? fs::path() : target.lexically_relative(vault);
            if (ec || rel.empty() || *rel.begin() == ".." || rel.is_absolute() || rel == ".")
                cant_write(where, "it is a link that leads outside the vault");
            int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) return fd;
            cant_write(where, errno == ENOTDIR ? "it isn't a folder" : os_error_text(errno));
        }
        cant_write(where, "it isn't a folder");
    }
    cant_write(where, "it keeps changing");
}

std::string random_suffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string s;
    std::uint64_t v = rng();
    for (int k = 0; k < 8; ++k, v >>= 4) s += hex[v & 15];
    return s;
}

}  // namespace

std::string result_file_name(std::string_view note, std::string_view label, int copy) {
    std::u32string u = utf8_to_u32(drop_invalid_utf8(note));
    for (auto& c : u)
        if (bad_name_char(c)) c = U' ';
    std::string stem = cut_chars(trim(u32_to_utf8(u)), kNameChars);
    // A leading dot would hide the note from the vault.
    while (!stem.empty() && stem.front() == '.') stem.erase(0, 1);
    stem = trim(stem);
    // Room for the longest suffix and a temporary sibling's, so an editor's save of this note
    // still fits the file system's name limit.
    std::size_t room = max_name_bytes - max_temp_suffix_bytes - suffix_of(label, kMostCopies).size();
    stem = trim(utf8_prefix(stem, room));
    if (stem.empty()) stem = "Note";
    return stem + suffix_of(label, copy);
}

std::string save_ai_note(Brain& brain, const std::string& note_name, const std::string& label, const std::string& mode,
                         const std::string& body, const std::string& credit) {
    std::error_code ec;
    fs::path vault = fs::canonical(brain.vault, ec);
    if (ec) cant_write(brain.vault / kFolder, ec.message());
    Fd vault_fd(::open(vault.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (vault_fd.fd < 0) cant_write(vault / kFolder, os_error_text(errno));
    Fd dir(open_folder(vault, vault_fd.fd));
    const fs::path folder = vault / kFolder;

    // The temporary file is not a note (no ".md"), so the watcher never shows it.
    std::string tmp;
    int tmp_fd = -1;
    for (int attempt = 0; attempt < 8 && tmp_fd < 0; ++attempt) {
        tmp = ".lf-ai-" + random_suffix() + ".tmp";
        tmp_fd = ::openat(dir.fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (tmp_fd < 0 && errno != EEXIST) cant_write(folder, os_error_text(errno));
    }
    if (tmp_fd < 0) cant_write(folder, os_error_text(EEXIST));
    Fd tmp_file(tmp_fd);
    struct Cleanup {
        int dir;
        const std::string& name;
        ~Cleanup() { ::unlinkat(dir, name.c_str(), 0); }
    } cleanup{dir.fd, tmp};

    for (int copy = 1; copy <= kMostCopies; ++copy) {
        std::string name = result_file_name(note_name, label, copy);
        std::string title = name.substr(0, name.size() - 3);
        std::string text =
            "---\ntype: ai-" + mode + "\nsource: lumenfold\n---\n# " + title + "\n\n" + credit + "\n\n" + body + "\n";
        if (!write_all(tmp_file.fd, text)) cant_write(folder / path_from_utf8(name), os_error_text(errno));
        int placed = ::linkat(dir.fd, tmp.c_str(), dir.fd, name.c_str(), 0);
        if (placed != 0 && errno == EEXIST) continue;
        if (placed != 0 && (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EXDEV)) {
            // A file system without hard links: an exclusive create is the next best.
            Fd out(::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (out.fd < 0 && errno == EEXIST) continue;
            if (out.fd < 0 || !write_all(out.fd, text)) {
                int err = errno;
                if (out.fd >= 0) ::unlinkat(dir.fd, name.c_str(), 0);
                cant_write(folder / path_from_utf8(name), os_error_text(err));
            }
        } else if (placed != 0) {
            cant_write(folder / path_from_utf8(name), os_error_text(errno));
        }
        ::fsync(dir.fd);
        log_line("AI " + mode + ": " + name);
        return std::string(kFolder) + "/" + name;
    }
    cant_write(folder, "every name for this note is taken");
}

}  // namespace lf::atlas::ai
