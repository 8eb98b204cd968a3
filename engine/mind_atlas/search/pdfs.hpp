#pragma once
// The vault's PDFs (the list and the files themselves) and the PDF reader's two script files,
// downloaded once, checked against fixed digests and kept in the engine data folder.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brain.hpp"
#include "json.hpp"

namespace lf::atlas::search {

namespace fs = std::filesystem;

inline constexpr const char* kPdfjsVersion = "6.2.108";
inline constexpr std::size_t kMaxPdfs = 3000;

// Every PDF of the vault (walked like the notes), newest first: `p`, `n`, `s`, `m`.
json pdf_list(const Brain& brain);

// The vault file a page may open, or nothing: only a ".pdf" that resolves to a regular file
// inside the vault, with no ".." or dot-folder on the way.
std::optional<fs::path> pdf_path(const fs::path& vault, std::string rel);

// The reader's files and their SHA-256 digests (lower-case hex).
const std::map<std::string, std::string>& pdfjs_digests();
// Where they are fetched from: MA_PDFJS_BASE alone when set, else two public package mirrors.
std::vector<std::string> pdfjs_bases();

class PdfjsFiles {
public:
    PdfjsFiles(fs::path folder, std::vector<std::string> bases,
               std::map<std::string, std::string> digests = pdfjs_digests());

    // The verified local file, downloading it when needed; nothing for an unknown name or when
    // no source gave a file that matches its digest. One at a time.
    std::optional<fs::path> file(const std::string& name);

private:
    struct Verified {
        int64_t size = 0;
        int64_t mtime_ns = 0;
    };
    bool matches(const fs::path& path, const std::string& digest, Verified& seen) const;

    std::mutex mu_;
    fs::path folder_;
    std::vector<std::string> bases_;
    std::map<std::string, std::string> digests_;
    std::map<std::string, Verified> verified_;
};

}  // namespace lf::atlas::search
