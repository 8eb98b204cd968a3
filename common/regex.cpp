/*
 * Wraps PCRE2 behind a private Impl that owns the compiled pattern, a JIT flag and a match context
 * carrying match and depth limits. compile builds that Impl, and the throwing constructor reuses
 * compile. search_rc is the one matching core: search ignores its return code, and search_checked
 * turns limit errors into RegexLimitError. find_all repeats search from advancing positions, and
 * both replace overloads build on find_all. Each match call creates and frees its own match data,
 * so no per-match state is kept between calls.
 */
#include "regex.hpp"

#include <pcre2.h>

#include <stdexcept>

namespace lf {

namespace {
// Caps the work PCRE2 may spend in one match call; hitting it ends the call with an error code
// instead of a result.
constexpr uint32_t kMatchLimit = 5'000'000;
// Caps how deep PCRE2 may nest backtracking in one match call, again turning runaway patterns into
// an error code.
constexpr uint32_t kDepthLimit = 100'000;
}  // namespace

// pcre2_*_free return at once on NULL, so an Impl whose compilation failed (code still null, mctx
// never made) can be destroyed on the failure return.
struct Regex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* mctx = nullptr;
    // True only when pcre2_jit_compile returned 0; otherwise every search takes the interpreter
    // path.
    bool jit = false;
    ~Impl() {
        pcre2_match_context_free(mctx);
        pcre2_code_free(code);
    }
};

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

std::optional<Regex> Regex::compile(std::string_view pattern, unsigned flags, std::string* reason) {
    // UTF reads pattern and subject as UTF-8, UCP makes \w, \d and the POSIX classes use Unicode
    // properties, and MATCH_INVALID_UTF lets a subject with bad bytes still be searched rather
    // than rejected.
    uint32_t opts = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (flags & icase) opts |= PCRE2_CASELESS;
    if (flags & multiline) opts |= PCRE2_MULTILINE;
    if (flags & dotall) opts |= PCRE2_DOTALL;
    if (flags & extended) opts |= PCRE2_EXTENDED;
    int err = 0;
    PCRE2_SIZE off = 0;
    auto impl = std::make_unique<Impl>();
    // The length is passed explicitly, so the pattern needs no terminating NUL and may contain NUL
    // bytes.
    impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), opts, &err, &off, nullptr);
    if (!impl->code) {
        if (reason) {
            PCRE2_UCHAR buf[256];
            // The reason is PCRE2's message followed by " at offset N", where N is the position in
            // the pattern where compilation stopped.
            pcre2_get_error_message(err, buf, sizeof buf);
            *reason = std::string(reinterpret_cast<char*>(buf)) + " at offset " + std::to_string(off);
        }
        return std::nullopt;
    }
    // A JIT failure is not an error; the Regex still works through pcre2_match.
    impl->jit = pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE) == 0;
    // The same context, and so the same limits, is passed to both the JIT and the interpreter
    // calls.
    impl->mctx = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(impl->mctx, kMatchLimit);
    pcre2_set_depth_limit(impl->mctx, kDepthLimit);
    return Regex(std::move(impl));
}

// Delegates to compile and takes over its Impl; a bad pattern throws with both the pattern text
// and PCRE2's reason in the message.
Regex::Regex(std::string_view pattern, unsigned flags) {
    std::string reason;
    auto r = compile(pattern, flags, &reason);
    if (!r) throw std::invalid_argument("bad pattern " + std::string(pattern) + ": " + reason);
    impl_ = std::move(r->impl_);
}

// The return code is dropped, so a search stopped by a limit looks the same as no match.
std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t start) const {
    int rc = 0;
    return search_rc(subject, start, &rc);
}

std::optional<RegexMatch> Regex::search_checked(std::string_view subject, std::size_t start) const {
    int rc = 0;
    auto m = search_rc(subject, start, &rc);
    // NOMATCH and PARTIAL are ordinary misses; any other negative code, such as a hit limit,
    // throws with PCRE2's own message.
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH && rc != PCRE2_ERROR_PARTIAL) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(rc, buf, sizeof buf);
        throw RegexLimitError(reinterpret_cast<char*>(buf));
    }
    return m;
}

// When start is past the end, rc_out is never written, which is why both callers set rc to 0
// first.
std::optional<RegexMatch> Regex::search_rc(std::string_view subject, std::size_t start, int* rc_out) const {
    if (start > subject.size()) return std::nullopt;
    // Sized from the pattern: one offset pair for group 0 plus one per capture group.
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
    int rc = impl_->jit ? pcre2_jit_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                                          start, 0, md, impl_->mctx)
                        : pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                                      0, md, impl_->mctx);
    *rc_out = rc;
    std::optional<RegexMatch> out;
    if (rc > 0) {
        uint32_t n = pcre2_get_ovector_count(md);
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        RegexMatch m;
        // Only a view is stored, so the caller's subject string must outlive the match.
        m.subject = subject;
        m.groups.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            // Unset groups become (npos, 0) so RegexMatch::has rejects them; for "(a)|(b)" matched
            // on "b", group 1 is (npos, 0) and group 2 is (0, 1).
            if (ov[2 * i] == PCRE2_UNSET) m.groups.emplace_back(std::string_view::npos, 0);
            else m.groups.emplace_back(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
        }
        out = std::move(m);
    }
    // Errors (match limit hit and the like) count as no match.
    pcre2_match_data_free(md);
    return out;
}

// Start and end are both pinned, so "ab" fails on "abc"; the return code is not examined, so a
// limit hit also gives false.
bool Regex::full_match(std::string_view subject) const {
    // Anchored at both ends at match time (the interpreter handles these options).
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                         PCRE2_ANCHORED | PCRE2_ENDANCHORED, md, impl_->mctx);
    pcre2_match_data_free(md);
    return rc > 0;
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
    std::vector<RegexMatch> out;
    std::size_t pos = 0;
    // The bound is <= so an empty match at the very end is still found: "x*" on "ab" yields empty
    // matches at 0, 1 and 2.
    while (pos <= subject.size()) {
        auto m = search(subject, pos);
        if (!m) break;
        std::size_t b = m->begin(), e = m->end();
        out.push_back(std::move(*m));
        // For "é" (bytes C3 A9) an empty match at 0 moves pos to 1, a continuation byte, and the
        // loop below carries it on to 2.
        if (e > b) pos = e;
        else {
            // Empty match: step past one whole UTF-8 character.
            pos = e + 1;
            while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) ++pos;
        }
    }
    return out;
}

// find_all gives matches in increasing, non-overlapping order, so m.begin() is never before last;
// "o" replaced by "0" in "foo" gives "f00".
std::string Regex::replace(std::string_view subject, const std::function<std::string(const RegexMatch&)>& with) const {
    std::string out;
    std::size_t last = 0;
    for (const auto& m : find_all(subject)) {
        out.append(subject.substr(last, m.begin() - last));
        out += with(m);
        last = m.end();
    }
    // Appends the text after the last match, or the whole subject when nothing matched.
    out.append(subject.substr(last));
    return out;
}

// For pattern "(a)b" on "xab" with template "[$1]" the result is "x[a]"; "$10" expands group 1
// followed by a literal 0.
std::string Regex::replace(std::string_view subject, std::string_view templ) const {
    return replace(subject, [&](const RegexMatch& m) {
        std::string r;
        for (std::size_t i = 0; i < templ.size(); ++i) {
            char c = templ[i];
            // A lone trailing '$', or '$' before anything but '$' or a digit, is copied literally.
            if (c == '$' && i + 1 < templ.size()) {
                char d = templ[i + 1];
                if (d == '$') {
                    r += '$';
                    ++i;
                    continue;
                }
                if (d >= '0' && d <= '9') {
                    // str gives an empty view for an unset group or a number past the pattern's
                    // groups, so those expand to nothing.
                    r.append(m.str(static_cast<std::size_t>(d - '0')));
                    ++i;
                    continue;
                }
            }
            r += c;
        }
        return r;
    });
}

}  // namespace lf
