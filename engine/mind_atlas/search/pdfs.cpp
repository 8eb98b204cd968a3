/*
 * Lists the vault's PDFs, resolves one requested PDF to a real file inside the vault, and keeps
 * the PDF reader's two script files in a local folder. `pdf_list` walks the vault through
 * directory descriptors and then sorts and caps the result; symlinked PDFs are only listed when
 * `pdf_path` accepts them. `PdfjsFiles::file` checks a cached size and modification time first,
 * then the file's SHA-256, and only then downloads from each base in turn. A download is written
 * to a ".tmp" file and renamed over the target, so a partly written file never replaces a good
 * one.
 */
#include "pdfs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "atlas_log.hpp"
#include "change_source.hpp"
#include "files.hpp"
#include "hash.hpp"
#include "http_client.hpp"
#include "text.hpp"

namespace lf::atlas::search {

namespace {

// Case-insensitive suffix test: "Notes.PDF" passes, and a name shorter than 4 bytes never does.
bool pdf_name(std::string_view name) { return name.size() >= 4 && ascii_lower(name.substr(name.size() - 4)) == ".pdf"; }

struct PdfFile {
    std::string rel;
    std::string name;
    int64_t size, mtime;
};

// Compares path components rather than characters, so "/vault" does not contain "/vault2/a.pdf"
// even though one string is a prefix of the other. `root` must be no longer than `p` in components
// for the loop to stop early.
bool inside(const fs::path& root, const fs::path& p) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *r != *q) return false;
    return true;
}

// `prefix` is shared across the recursion and restored after each subfolder. `top` is true only
// for the vault folder itself, where diary folders are dropped when `hide_diary` is set.
void walk(int dirfd, std::string& prefix, bool top, bool hide_diary, const fs::path& real_vault,
          std::vector<PdfFile>& out) {
    // `fdopendir` takes over `dirfd`, and `closedir` closes it; only when it fails must the
    // descriptor be closed here.
    DIR* d = ::fdopendir(dirfd);
    if (!d) {
        ::close(dirfd);
        return;
    }
    while (struct dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat lst {};
            if (::fstatat(::dirfd(d), e->d_name, &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // Anything that is not a folder, regular file or link is mapped to `DT_FIFO` so that
            // the checks below skip it.
            type = S_ISDIR(lst.st_mode)   ? DT_DIR
                   : S_ISREG(lst.st_mode) ? DT_REG
                   : S_ISLNK(lst.st_mode) ? DT_LNK
                                          : DT_FIFO;
        }
        if (type == DT_DIR) {
            if (skipped_folder_name(name)) continue;
            if (top && hide_diary && diary_top_folder(name)) continue;
            // `O_NOFOLLOW` and the `DT_DIR` test mean a symlinked folder is never descended into.
            int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (sub < 0) continue;
            std::size_t keep = prefix.size();
            prefix.append(name);
            prefix.push_back('/');
            walk(sub, prefix, false, hide_diary, real_vault, out);
            prefix.resize(keep);
            continue;
        }
        if (!pdf_name(name) || (type != DT_REG && type != DT_LNK)) continue;
        struct stat st {};
        // This `fstatat` follows links, so a link counts only if it ends at a regular file, and
        // the size and time reported are the target's.
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        std::string rel = prefix + std::string(name);
        // A link is listed only when it leads to a file inside the vault, as the file route asks.
        if (type != DT_REG && !pdf_path(real_vault, rel)) continue;
        if (::faccessat(::dirfd(d), e->d_name, R_OK, 0) != 0) continue;
        // The display name drops the 4-byte suffix: "Report.PDF" becomes "Report".
        out.push_back({std::move(rel), std::string(name.substr(0, name.size() - 4)), int64_t(st.st_size),
                       int64_t(st.st_mtim.tv_sec)});
    }
    ::closedir(d);
}

}  // namespace

json pdf_list(const Brain& brain) {
    std::vector<PdfFile> files;
    std::error_code ec;
    // The canonical vault path is needed to vet symlinked PDFs. If it can't be resolved, nothing
    // is walked and the list comes back empty.
    fs::path real = fs::canonical(brain.vault, ec);
    int fd = ::open(brain.vault.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && !ec) {
        std::string prefix;
        walk(fd, prefix, true, brain.hide_diary, real, files);
    } else if (fd >= 0) {
        ::close(fd);
    }
    // Newest first, with ties broken by path: mtimes 200 "b.pdf", 200 "a.pdf", 100 "c.pdf" come
    // out as a, b, c. The cap is applied after sorting, so the oldest are the ones dropped.
    std::stable_sort(files.begin(), files.end(), [](const PdfFile& a, const PdfFile& b) {
        return a.mtime != b.mtime ? a.mtime > b.mtime : a.rel < b.rel;
    });
    if (files.size() > kMaxPdfs) files.resize(kMaxPdfs);
    json out = json::array();
    for (const PdfFile& f : files) out.push_back(json{{"p", f.rel}, {"n", f.name}, {"s", f.size}, {"m", f.mtime}});
    return out;
}

std::optional<fs::path> pdf_path(const fs::path& vault, std::string rel) {
    // Backslashes become slashes and outer slashes are trimmed: "\docs\a.pdf/" becomes
    // "docs/a.pdf". An empty or all-slash path is refused.
    std::replace(rel.begin(), rel.end(), '\\', '/');
    std::size_t a = rel.find_first_not_of('/');
    if (a == std::string::npos) return std::nullopt;
    std::size_t b = rel.find_last_not_of('/');
    rel = rel.substr(a, b - a + 1);
    if (!pdf_name(rel) || rel.find('\0') != std::string::npos) return std::nullopt;
    // Empty segments from "a//b.pdf" pass. Any segment starting with a dot, ".." included, refuses
    // the whole path.
    for (const std::string& seg : split(rel, '/'))
        if (seg == ".." || (!seg.empty() && seg[0] == '.')) return std::nullopt;
    std::error_code ec;
    fs::path root = fs::canonical(vault, ec);
    if (ec) return std::nullopt;
    // `canonical` resolves every link, so a link that leads out of the vault fails the `inside`
    // test that follows.
    fs::path file = fs::canonical(vault / rel, ec);
    if (ec || !inside(root, file) || file == root) return std::nullopt;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return file;
}

// ---- the PDF reader's files ----

const std::map<std::string, std::string>& pdfjs_digests() {
    static const std::map<std::string, std::string> digests = {
        {"pdf.min.mjs", "9fab0c910bf1484835c5c2aeb68f7eb3dfce7f9eb435a004526c5af86d70890c"},
        {"pdf.worker.min.mjs", "bc0d1b88ea0b66196b1d36a58ac243c6d92adfe725624e2a9fdd381bdf8ef434"},
    };
    return digests;
}

std::vector<std::string> pdfjs_bases() {
    // A set but empty variable counts as unset. Trailing slashes are stripped so that the "/"
    // added in `file` isn't doubled.
    const char* env = std::getenv("MA_PDFJS_BASE");
    if (env && *env) {
        std::string base = env;
        while (!base.empty() && base.back() == '/') base.pop_back();
        return {base};
    }
    std::string v = kPdfjsVersion;
    return {"https://cdn.jsdelivr.net/npm/pdfjs-dist@" + v + "/legacy/build",
            "https://unpkg.com/pdfjs-dist@" + v + "/legacy/build"};
}

PdfjsFiles::PdfjsFiles(fs::path folder, std::vector<std::string> bases, std::map<std::string, std::string> digests)
    : folder_(std::move(folder)), bases_(std::move(bases)), digests_(std::move(digests)) {}

// The descriptor is only used to fill `st`; the bytes are read again by path. `seen` is written
// only on a match.
bool PdfjsFiles::matches(const fs::path& path, const std::string& digest, Verified& seen) const {
    std::string bytes;
    struct stat st {};
    int fd = open_regular_file(path, st);
    if (fd < 0) return false;
    ::close(fd);
    if (!read_regular_file(path, bytes) || sha256_hex(bytes) != digest) return false;
    seen = {int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec)};
    return true;
}

std::optional<fs::path> PdfjsFiles::file(const std::string& name) {
    // Names without a digest are turned away before any lock or network use, so only the listed
    // files can ever be fetched or served.
    auto known = digests_.find(name);
    if (known == digests_.end()) return std::nullopt;
    const std::string& digest = known->second;
    // The lock is held across any download, so concurrent callers wait and then find the file
    // already verified.
    std::lock_guard<std::mutex> g(mu_);
    fs::path target = folder_ / name;

    // Verified in this run and unchanged since: no need to read it again.
    auto v = verified_.find(name);
    if (v != verified_.end()) {
        struct stat st {};
        // The modification time is compared in nanoseconds: any rewrite that changes size or time
        // forces the file to be hashed again.
        if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == v->second.size &&
            int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec) == v->second.mtime_ns)
            return target;
        verified_.erase(v);
    }
    Verified seen;
    if (matches(target, digest, seen)) {
        verified_[name] = seen;
        return target;
    }

    HttpClient http;
    http.user_agent = std::string("MindAtlas/") + VERSION;
    for (const std::string& base : bases_) {
        HttpRequest req;
        req.url = base + "/" + name;
        req.timeout = std::chrono::seconds(40);
        req.max_body = 10000000;
        auto answer = http.send(req);
        std::string error;
        if (auto* e = std::get_if<HttpError>(&answer)) error = e->text;
        else if (auto& r = std::get<HttpResponse>(answer); r.status != 200) error = "HTTP " + std::to_string(r.status);
        if (!error.empty()) {
            log_line("(PDF reader download failed from " + base + ": " + error + ")");
            continue;
        }
        const std::string& body = std::get<HttpResponse>(answer).body;
        // The body is checked before anything touches the disk, so a mismatching download never
        // overwrites the current file.
        if (sha256_hex(body) != digest) {
            log_line("(PDF reader download from " + base + " didn't match its fingerprint, so it wasn't used)");
            continue;
        }
        std::error_code ec;
        fs::create_directories(folder_, ec);
        fs::path tmp = target;
        tmp += ".tmp";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        bool ok = fd >= 0;
        // The loop retries after `EINTR` and resumes after short writes. A zero or failed write
        // ends it with `ok` false.
        for (std::size_t off = 0; ok && off < body.size();) {
            ssize_t n = ::write(fd, body.data() + off, body.size() - off);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) off += static_cast<std::size_t>(n);
        }
        if (ok) ok = ::fsync(fd) == 0;
        int err = errno;
        if (fd >= 0) ::close(fd);
        // The rename replaces the target in one step. `err` keeps whichever errno came from the
        // failing step for the log line.
        if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false, err = errno;
        if (!ok) {
            std::string why = os_error_text(err);
            fs::remove(tmp, ec);
            log_line("(PDF reader download failed from " + base + ": couldn't write " + target.string() + ": " + why +
                     ")");
            continue;
        }
        // The file is hashed once more so that `verified_` records the stat of the file as it now
        // sits on disk.
        if (!matches(target, digest, seen)) continue;
        verified_[name] = seen;
        log_line("PDF reader ready: " + target.string());
        return target;
    }
    return std::nullopt;
}

}  // namespace lf::atlas::search
