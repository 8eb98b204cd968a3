/*
 * Turns note files into cached, analysed text. TextCache::get stats a path under the vault
 * descriptor, returns the entry whose mtime and size still match, and otherwise reads up to
 * kMaxNoteBytes, drops invalid UTF-8 and closed HTML comments, and stores the text plus a
 * flattened, lower-cased copy with the shifts that map offsets between the two. Each NoteText
 * builds its health facts and its similar-words counts once, on first request. Words become ids
 * through one process-wide dictionary under a mutex; words are only ever added, so ids stay valid
 * for the life of the process.
 */
#include "note_texts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <unordered_set>

#include <unicode/uchar.h>

#include "text.hpp"

namespace lf::atlas::search {

namespace {

// Decodes one code point of valid UTF-8 at s[i]; gives its length.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    // Length comes from the lead byte; continuation bits are masked in, without reading past the
    // end of s. "é" (C3 A9) gives 0x03 << 6 | 0x29 = 0xE9, length 2.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return len;
}

// Non-ASCII code points that flatten treats as blanks.
bool unicode_space(char32_t cp) {
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The six ASCII blanks of C's isspace in the default locale.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Reads at most kMaxNoteBytes of an open regular file.
bool read_bounded(int fd, std::size_t size_hint, std::string& out) {
    // Reads in 64 KiB chunks until end of file or kMaxNoteBytes, whichever comes first, so a
    // longer file is cut at the limit. EINTR retries; any other read error fails the whole read.
    out.clear();
    out.reserve(std::min(size_hint, kMaxNoteBytes));
    char chunk[65536];
    while (out.size() < kMaxNoteBytes) {
        std::size_t want = std::min(sizeof chunk, kMaxNoteBytes - out.size());
        ssize_t n = ::read(fd, chunk, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

// Strips apostrophes and hyphens from both ends: "-don't-" becomes "don't"; a run of only marks
// becomes empty.
std::string_view trim_marks(std::string_view w) {
    while (!w.empty() && (w.front() == '\'' || w.front() == '-')) w.remove_prefix(1);
    while (!w.empty() && (w.back() == '\'' || w.back() == '-')) w.remove_suffix(1);
    return w;
}

// Counted first, then each distinct word looked up in the shared dictionary under one lock.
WordCounts count_words(const std::vector<std::string>& words) {
    // The map's keys view into words, which must outlive this call. Ids come from one word_ids
    // call, so the dictionary lock is taken once. The result is sorted by id, which the sparse
    // vectors built from it rely on.
    std::unordered_map<std::string_view, uint32_t> counts;
    for (const auto& w : words) ++counts[w];
    std::vector<std::string_view> distinct;
    distinct.reserve(counts.size());
    for (const auto& [w, c] : counts) distinct.push_back(w);
    std::vector<uint32_t> ids = word_ids(distinct);
    WordCounts out;
    out.reserve(counts.size());
    for (std::size_t k = 0; k < distinct.size(); ++k) out.emplace_back(ids[k], counts[distinct[k]]);
    std::sort(out.begin(), out.end());
    return out;
}

// Each line of a text, without its line ending.
template <class F>
void each_line(std::string_view text, F f) {
    // A final newline yields no empty last line; blank lines in between are passed on as empty
    // views.
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        f(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// Blanks every match of [[...]] and of http(s)://non-blanks.
std::string blank_links(std::string_view s) {
    // Matches are overwritten with spaces, not removed, so the length is kept. "[[a]b]]" is left
    // as written because its first "]" does not start "]]".
    std::string out(s);
    std::size_t i = 0;
    while (i < out.size()) {
        if (out.compare(i, 2, "[[") == 0) {
            std::size_t close = out.find("]]", i + 2);
            std::size_t bracket = out.find(']', i + 2);
            // [^\]]* then "]]": the first "]" must start the closing pair.
            if (close != std::string::npos && bracket == close) {
                std::fill(out.begin() + static_cast<long>(i), out.begin() + static_cast<long>(close + 2), ' ');
                i = close + 2;
                continue;
            }
        } else if ((out[i] == 'h' || out[i] == 'H')) {
            std::size_t k = i;
            std::string_view rest(out.data() + i, out.size() - i);
            std::size_t pre = 0;
            // Scheme test on up to the next 8 bytes, in any case.
            std::string low = ascii_lower(rest.substr(0, 8));
            if (low.rfind("https://", 0) == 0) pre = 8;
            else if (low.rfind("http://", 0) == 0) pre = 7;
            if (pre) {
                k = i + pre;
                while (k < out.size() && !ascii_space(out[k])) ++k;
                if (k > i + pre) {
                    std::fill(out.begin() + static_cast<long>(i), out.begin() + static_cast<long>(k), ' ');
                    i = k;
                    continue;
                }
            }
        }
        ++i;
    }
    return out;
}

// Built once on first use; lookups must be lower-case, as both callers produce.
const std::unordered_set<std::string_view>& stop_words() {
    static const std::unordered_set<std::string_view> words = {
        "about",     "above",    "after",   "again",     "against",    "also",      "although", "among",     "another",
        "anything",  "around",   "because", "been",      "before",     "being",     "below",    "between",   "both",
        "cannot",    "could",    "does",    "doing",     "done",       "down",      "during",   "each",      "either",
        "else",      "enough",   "even",    "every",     "from",       "further",   "have",     "having",    "here",
        "hers",      "herself",  "himself", "however",   "into",       "itself",    "just",     "like",      "made",
        "make",      "many",     "more",    "most",      "much",       "must",      "myself",   "near",      "need",
        "neither",   "never",    "next",    "none",      "only",       "other",     "others",   "ought",     "ours",
        "over",      "own",      "same",    "shall",     "should",     "since",     "some",     "such",      "than",
        "that",      "their",    "theirs",  "them",      "themselves", "then",      "there",    "these",     "they",
        "this",      "those",    "though",  "through",   "thus",       "together",  "too",      "under",     "until",
        "upon",      "very",     "want",    "were",      "what",       "when",      "where",    "whether",   "which",
        "while",     "whom",     "whose",   "will",      "with",       "within",    "without",  "would",     "your",
        "yours",     "yourself", "note",    "notes",     "page",       "class",     "unit",     "units",     "week",
        "what's",    "it's",     "don't",   "that's",    "using",      "used",      "uses",     "example",   "examples",
        "important", "type",     "types",   "called",    "part",       "parts",     "first",    "second",    "third",
        "really",    "thing",    "things",  "something", "there's",    "different", "diary",    "entries",   "entry",
        "related",   "ideas",    "idea",    "summary",   "overview",   "written",   "claude",   "check",     "original",
        "sources",   "likely",   "picture", "points",    "terms",      "key",       "big",      "questions", "question",
        "answer"};
    return words;
}

// words is a deque so appending never moves earlier strings, which keeps the string_view keys in
// ids valid; a word's index in words is its id.
struct Dictionary {
    std::mutex mu;
    std::deque<std::string> words;
    std::unordered_map<std::string_view, uint32_t> ids;
};

Dictionary& dictionary() {
    static Dictionary d;
    return d;
}

}  // namespace

// ---- helpers ----

std::string blank_comments(std::string_view text) {
    // Each closed comment becomes one space, so the result can be shorter: "a<!--x-->b" gives "a
    // b". An opening with no closer after it, and everything after that, is copied unchanged.
    std::size_t open = text.find("<!--");
    if (open == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (open != std::string_view::npos) {
        std::size_t close = text.find("-->", open + 4);
        if (close == std::string_view::npos) break;  // an open comment stays as written
        out.append(text.substr(from, open - from));
        out.push_back(' ');
        from = close + 3;
        open = text.find("<!--", from);
    }
    out.append(text.substr(from));
    return out;
}

std::string flatten(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_space = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        std::size_t len = 1;
        bool space = ascii_space(c);
        if (!space && static_cast<unsigned char>(c) >= 0x80) {
            char32_t cp;
            len = decode(text, i, cp);
            space = unicode_space(cp);
        }
        if (space) {
            if (!in_space) out.push_back(' ');
            in_space = true;
        } else {
            out.append(text.substr(i, len));
            in_space = false;
        }
        i += len;
    }
    return out;
}

// Lower-cases per code point. When the lower form's UTF-8 length differs, (output offset, input
// offset) just after it is recorded: a two-byte character at the start that lowers to one byte
// gives (1, 2).
std::string lower_text(std::string_view text, std::vector<std::pair<uint32_t, uint32_t>>* shifts) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(lower_ascii(static_cast<char>(c)));
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t len = decode(text, i, cp);
        char32_t lo = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
        std::size_t before = out.size();
        append_utf8(out, lo);
        i += len;
        if (shifts && out.size() - before != len)
            shifts->emplace_back(static_cast<uint32_t>(out.size()), static_cast<uint32_t>(i));
    }
    return out;
}

std::pair<std::string_view, std::string_view> split_front_matter(std::string_view text) {
    // Front matter needs "---" at the very start; the closing fence is the next line starting with
    // "---". Returns (body, block); without a closing fence the whole text is the body and the
    // block is empty.
    if (text.substr(0, 3) != "---") return {text, {}};
    std::size_t first_nl = text.find('\n');
    if (first_nl == std::string_view::npos) return {text, {}};
    // The closing fence: the next line that starts with "---".
    std::size_t pos = first_nl + 1;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (text.substr(pos, 3) == "---") {
            std::string_view block = text.substr(first_nl + 1, pos - first_nl - 1);
            // A closing fence on the last line, with no newline, leaves an empty body.
            std::string_view body = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
            return {body, block};
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return {text, {}};
}

bool is_stop_word(std::string_view w) { return stop_words().count(w) != 0; }

// Words are lower-case ASCII letter runs with inner apostrophes or hyphens, taken after front
// matter and links are blanked. Runs under 4 bytes and stop words, checked before trimming, are
// skipped. A final "s" goes from words over 4 bytes unless they end in "ss", "is" or "us":
// "projects" gives "project", "glass" stays.
std::vector<std::string> similar_word_list(std::string_view text) {
    std::vector<std::string> out;
    std::string clean = blank_links(split_front_matter(text).first);
    std::string low = lower_text(clean);
    std::size_t i = 0, n = low.size();
    while (i < n) {
        char c = low[i];
        if (!(c >= 'a' && c <= 'z')) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && ((low[j] >= 'a' && low[j] <= 'z') || low[j] == '\'' || low[j] == '-')) ++j;
        std::string_view run(low.data() + i, j - i);
        i = j;
        if (run.size() < 4 || is_stop_word(run)) continue;
        std::string w(trim_marks(run));
        if (w.size() > 4 && w.back() == 's' && !ends_with(w, "ss") && !ends_with(w, "is") && !ends_with(w, "us"))
            w.pop_back();
        out.push_back(std::move(w));
    }
    return out;
}

namespace {

// The caller must hold d.mu. A new word is appended and its index becomes its id; the map key
// views the deque's copy, not the caller's string.
uint32_t lookup(Dictionary& d, std::string_view w) {
    auto it = d.ids.find(w);
    if (it != d.ids.end()) return it->second;
    d.words.emplace_back(w);
    uint32_t id = static_cast<uint32_t>(d.words.size() - 1);
    d.ids.emplace(d.words.back(), id);
    return id;
}

}  // namespace

uint32_t word_id(std::string_view w) {
    Dictionary& d = dictionary();
    std::lock_guard<std::mutex> g(d.mu);
    return lookup(d, w);
}

std::vector<uint32_t> word_ids(const std::vector<std::string_view>& words) {
    Dictionary& d = dictionary();
    std::vector<uint32_t> out;
    out.reserve(words.size());
    std::lock_guard<std::mutex> g(d.mu);
    for (std::string_view w : words) out.push_back(lookup(d, w));
    return out;
}

// An id never handed out gives an empty string.
std::string word_of(uint32_t id) {
    Dictionary& d = dictionary();
    std::lock_guard<std::mutex> g(d.mu);
    return id < d.words.size() ? d.words[id] : std::string();
}

// One past the largest id so far; per-id arrays sized with it cover only ids assigned before the
// call.
std::size_t word_count() {
    Dictionary& d = dictionary();
    std::lock_guard<std::mutex> g(d.mu);
    return d.words.size();
}

// ---- NoteText ----

std::string NoteText::flat() const { return flatten(text); }

// shifts is sorted by output offset because lower_text appends in order. Before the first shift
// the two texts agree byte for byte; after shift (o, f), offset x maps to x − o + f, so with (1,
// 2) offset 1 maps to 2.
std::size_t NoteText::flat_offset(std::size_t lower_offset) const {
    // The last shift at or before the offset says how far the two texts have drifted apart.
    auto it = std::upper_bound(shifts.begin(), shifts.end(), lower_offset,
                               [](std::size_t off, const auto& s) { return off < s.first; });
    if (it == shifts.begin()) return lower_offset;
    --it;
    return lower_offset - it->first + it->second;
}

const HealthFacts& NoteText::health() const {
    // call_once builds the facts once even with concurrent callers; the reference lives as long as
    // the NoteText.
    std::call_once(health_once_, [this] {
        auto [body, front] = split_front_matter(text);
        each_line(front, [this](std::string_view line) {
            // A front-matter line "type:" with a non-blank value marks the note typed; "type:"
            // alone does not.
            if (line.substr(0, 5) != "type:") return;
            std::string_view v = line.substr(5);
            while (!v.empty() && ascii_space(v.front())) v.remove_prefix(1);
            if (!v.empty()) health_.typed = true;
        });
        each_line(body, [this](std::string_view line) {
            std::size_t k = 0;
            while (k < line.size() && line[k] == '#') ++k;
            // A heading is 1 to 6 '#' then a space or tab, so "#tag" and "#######" don't count;
            // only levels 2 and 3 can be a Summary heading.
            if (k < 1 || k > 6 || k >= line.size() || (line[k] != ' ' && line[k] != '\t')) return;
            health_.heading = true;
            if (k < 2 || k > 3) return;
            std::string_view rest = line.substr(k);
            while (!rest.empty() && ascii_space(rest.front())) rest.remove_prefix(1);
            // The text must begin with "summary" in any case, followed by nothing or a byte that
            // is no letter, digit, underscore or non-ASCII: "## Summary:" counts, "## Summaryx"
            // doesn't.
            if (rest.size() >= 7 && ascii_lower(rest.substr(0, 7)) == "summary" &&
                (rest.size() == 7 || !(ascii_letter(rest[7]) || (rest[7] >= '0' && rest[7] <= '9') || rest[7] == '_' ||
                                       static_cast<unsigned char>(rest[7]) >= 0x80)))
                health_.summary_heading = true;
        });
        std::vector<std::string> dup;
        std::size_t i = 0, n = body.size();
        // words counts every ASCII-letter run of two bytes or more; the duplicate list keeps only
        // those of five or more bytes after trimming and lower-casing that are not stop words.
        while (i < n) {
            if (!ascii_letter(body[i])) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < n && (ascii_letter(body[j]) || body[j] == '\'' || body[j] == '-')) ++j;
            std::string_view run = body.substr(i, j - i);
            i = j;
            if (run.size() < 2) continue;
            ++health_.words;
            std::string w = ascii_lower(trim_marks(run));
            if (w.size() >= 5 && !is_stop_word(w)) dup.push_back(std::move(w));
        }
        health_.dup_words = count_words(dup);
    });
    return health_;
}

const WordCounts& NoteText::similar_words() const {
    // Built once, from the whole text; similar_word_list itself leaves out the front matter.
    std::call_once(words_once_, [this] { words_ = count_words(similar_word_list(text)); });
    return words_;
}

// ---- TextCache ----

std::shared_ptr<const NoteText> TextCache::get(int vault_fd, const std::string& rel) {
    // A path that can't be stat'ed or isn't a regular file gives nullptr. A cached entry is reused
    // only when both its nanosecond mtime and its size match.
    struct stat st {};
    if (::fstatat(vault_fd, rel.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
    {
        std::lock_guard<std::mutex> g(mu_);
        auto it = entries_.find(rel);
        if (it != entries_.end() && it->second->mtime_ns == mtime && it->second->size == st.st_size) return it->second;
    }
    // Non-blocking, and checked again once open: a FIFO put in the note's place can't hold us.
    int fd = ::openat(vault_fd, rel.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::string raw;
    bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read_bounded(fd, static_cast<std::size_t>(st.st_size), raw);
    ::close(fd);
    if (!ok) return nullptr;
    static std::atomic<uint64_t> versions{0};
    auto e = std::make_shared<NoteText>();
    // One process-wide counter, so each reread gets a new version even with unchanged content;
    // health's duplicate cache compares these.
    e->version = ++versions;
    // The version read is the one the key names: the times of the open file.
    e->mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
    e->size = st.st_size;
    // text keeps its case but loses invalid UTF-8 and closed HTML comments; lower is flattened and
    // lower-cased, with shifts mapping it back to flat().
    e->text = blank_comments(drop_invalid_utf8(raw));
    e->lower = lower_text(flatten(e->text), &e->shifts);
    std::lock_guard<std::mutex> g(mu_);
    // No lock is held while reading, so two callers may read the same file; the later store
    // replaces the earlier, and both returned pointers stay usable.
    entries_[rel] = e;
    return e;
}

// Drops the cached entry, so the next get rereads the file.
void TextCache::forget(const std::string& rel) {
    std::lock_guard<std::mutex> g(mu_);
    entries_.erase(rel);
}

// The number of cached entries.
std::size_t TextCache::size() const {
    std::lock_guard<std::mutex> g(mu_);
    return entries_.size();
}

}  // namespace lf::atlas::search
