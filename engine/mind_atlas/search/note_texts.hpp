#pragma once
// Note texts as search, the health report and similar notes read them, cached per file by its
// modification time and size: a repeated search reads only the notes that changed since.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lf::atlas::search {

namespace fs = std::filesystem;

// Only this much of a note is read: a huge file can't hold the viewer's memory hostage.
inline constexpr std::size_t kMaxNoteBytes = 8u << 20;

// Words are held as ids of one shared dictionary, so vectors are small and compare fast.
using WordCounts = std::vector<std::pair<uint32_t, uint32_t>>;  // (word id, count), by id

// What the health report needs of one note, worked out once per version of the note.
struct HealthFacts {
    uint32_t words = 0;            // [A-Za-z][A-Za-z'-]+ runs in the body
    bool heading = false;          // a "#".."######" heading line
    bool summary_heading = false;  // "## Summary" or "### Summary"
    bool typed = false;            // front matter with a non-empty type: line
    WordCounts dup_words;          // for the duplicate-text finder
};

struct NoteText {
    uint64_t version = 0;  // unique to this reading of the file, never reused
    int64_t mtime_ns = 0;
    int64_t size = 0;
    std::string text;   // HTML comments blanked
    std::string lower;  // `text` with whitespace runs made one blank, lower-cased
    // Where `lower` and the same flattened text in its own case part ways (a few characters
    // change their length when lower-cased): (offset in lower, offset in flat) from there on.
    std::vector<std::pair<uint32_t, uint32_t>> shifts;

    // Worked out on first use, once, by whichever thread comes first.
    const HealthFacts& health() const;
    const WordCounts& similar_words() const;

    // The flattened text in its own case, and an offset of `lower` mapped into it.
    std::string flat() const;
    std::size_t flat_offset(std::size_t lower_offset) const;

private:
    mutable std::once_flag health_once_, words_once_;
    mutable HealthFacts health_;
    mutable WordCounts words_;
};

class TextCache {
public:
    // The note at `rel` below the open vault folder `vault_fd`; nullptr when it isn't a
    // readable regular file. Rebuilt when its modification time or size changed.
    std::shared_ptr<const NoteText> get(int vault_fd, const std::string& rel);
    void forget(const std::string& rel);
    std::size_t size() const;

private:
    mutable std::mutex mu_;
    std::unordered_map<std::string, std::shared_ptr<const NoteText>> entries_;
};

// --- text helpers, pure ---

// HTML comments become one blank each.
std::string blank_comments(std::string_view text);
// Whitespace runs (Unicode spaces included) made one blank.
std::string flatten(std::string_view text);
// Per-character lower-casing; `shifts` gets where byte offsets part (see NoteText).
std::string lower_text(std::string_view text, std::vector<std::pair<uint32_t, uint32_t>>* shifts = nullptr);
// The body after a leading "---" ... "---" block, and that block's lines (without fences).
std::pair<std::string_view, std::string_view> split_front_matter(std::string_view text);
bool is_stop_word(std::string_view w);
// Similar-note words of a text (front matter, wiki links and web addresses left out).
std::vector<std::string> similar_word_list(std::string_view text);

// The shared word dictionary.
uint32_t word_id(std::string_view w);
std::vector<uint32_t> word_ids(const std::vector<std::string_view>& words);
std::string word_of(uint32_t id);
std::size_t word_count();

}  // namespace lf::atlas::search
