/*
 * Splits an HTML fragment into start-tag, end-tag and text events for an HtmlHandler, and decodes
 * character references. Tokenizer::run looks for each "<" and lets markup read a construct there;
 * text between constructs is held back, with pending_text_ marking where it starts, and flushed by
 * flush_text just before the next reported construct, so text and tags reach the handler in
 * document order. After a script or style start tag, raw_text passes everything up to its end tag
 * on as one undecoded text event. decode_entities reads numeric references itself and finds named
 * ones in the sorted kHtmlEntities table through longest_entity.
 */
#include "html_tokenizer.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "html_entities.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace {

// ASCII-only tests, so results do not depend on the locale or on bytes above 0x7F.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Code points 0x80-0x9F in a numeric reference mean their windows-1252 characters.
constexpr char32_t kC1[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Longest name in the table that the text starts with.
const HtmlEntity* longest_entity(std::string_view s) {
    const HtmlEntity* best = nullptr;
    // Names are at most 32 characters; try the longest candidate prefixes first.
    std::size_t max = std::min<std::size_t>(s.size(), 33);
    // Orders entries by name as the table is sorted, so lower_bound lands on an exact name when
    // one exists.
    auto less = [](const HtmlEntity& e, std::string_view key) { return std::string_view(e.name) < key; };
    // Tries each prefix from the longest down to two characters and stops at the first exact hit,
    // so with names "ab" and "abc;" in the table, text "abc;d" matches "abc;".
    for (std::size_t len = max; len >= 2; --len) {
        std::string_view key = s.substr(0, len);
        const HtmlEntity* end = kHtmlEntities + kHtmlEntityCount;
        const HtmlEntity* it = std::lower_bound(kHtmlEntities, end, key, less);
        if (it != end && std::string_view(it->name) == key) {
            best = it;
            break;
        }
    }
    return best;
}

}  // namespace

std::string decode_entities(std::string_view s, bool in_attribute) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, amp - i));
        i = amp + 1;
        if (i < s.size() && s[i] == '#') {
            std::size_t j = i + 1;
            // Hex digits are read only after "x" or "X": "&#x41;" reads 0x41 while "&#41;" reads
            // decimal 41.
            bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
            if (hex) ++j;
            std::size_t digits_start = j;
            unsigned long long value = 0;
            bool overflow = false;
            while (j < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[j])) != 0 : is_digit(s[j]))) {
                int d = is_digit(s[j]) ? s[j] - '0' : lower(s[j]) - 'a' + 10;
                value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
                // Once past 0x10FFFF the value is pinned at 0x110000, so long digit runs cannot
                // wrap the count; the remaining digits are still consumed.
                if (value > 0x10FFFF) overflow = true, value = 0x110000;
                ++j;
            }
            if (j == digits_start) {  // "&#" without digits stays as written
                // Only the "&" is written; the loop resumes at "#", which then goes out as
                // ordinary text.
                out.push_back('&');
                continue;
            }
            if (j < s.size() && s[j] == ';') ++j;
            char32_t cp = static_cast<char32_t>(value);
            // Zero, out-of-range and surrogate values become U+FFFD; 0x80 to 0x9F are looked up in
            // kC1, so 0x80 becomes kC1[0].
            if (overflow || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
            else if (cp >= 0x80 && cp <= 0x9F) cp = kC1[cp - 0x80];
            append_utf8(out, cp);
            i = j;
            continue;
        }
        // Named references must start with a letter or digit; "& " or "&;" fall through and keep
        // the "&".
        if (i < s.size() && is_alnum(s[i])) {
            const HtmlEntity* e = longest_entity(s.substr(i));
            if (e) {
                std::size_t len = std::strlen(e->name);
                // A name ending in ";" was matched with its semicolon; one without it is a legacy
                // form matched bare.
                bool has_semicolon = e->name[len - 1] == ';';
                char next = i + len < s.size() ? s[i + len] : '\0';
                // A bare legacy name followed by "=" or a letter or digit, as in a query string,
                // stays literal inside an attribute but is decoded in text.
                if (!has_semicolon && in_attribute && (is_alnum(next) || next == '=')) {
                    out.push_back('&');
                    continue;
                }
                out.append(e->text);
                i += len;
                continue;
            }
        }
        out.push_back('&');
    }
    return out;
}

// Linear scan in attribute order; the tokenizer keeps only the first of a repeated name, so there
// is at most one match.
const std::string* find_attr(const HtmlAttributes& attrs, std::string_view name) {
    for (auto& [k, v] : attrs)
        if (k == name) return &v;
    return nullptr;
}

namespace {

class Tokenizer {
public:
    Tokenizer(std::string_view s, HtmlHandler& h) : s_(s), h_(h) {}

    void run() {
        while (pos_ < s_.size()) {
            std::size_t lt = s_.find('<', pos_);
            if (lt == std::string_view::npos) break;
            pos_ = lt;
            // Moving one past the "<" leaves it in the pending text, which is flushed with what
            // follows.
            if (!markup()) pos_ = lt + 1;  // a "<" that starts nothing is text
        }
        flush_text(pending_text_, s_.size());
    }

private:
    std::string_view s_;
    HtmlHandler& h_;
    std::size_t pos_ = 0;
    std::size_t pending_text_ = 0;  // where unreported text begins

    void flush_text(std::size_t from, std::size_t to) {
        from = std::max(from, pending_text_);
        if (to > from) h_.text(decode_entities(s_.substr(from, to - from)));
        pending_text_ = to;
    }

    // At s_[pos_] == '<'. Reports the construct and moves past it; false when it is text.
    bool markup() {
        std::size_t lt = pos_;
        std::string_view rest = s_.substr(lt);
        if (rest.substr(0, 4) == "<!--") {
            flush_text(pending_text_, lt);
            std::size_t end = s_.find("-->", lt + 4);
            // "<!-->" and "<!--->" are complete (empty) comments.
            if (rest.substr(0, 5) == "<!-->") end = lt + 2;
            else if (rest.substr(0, 6) == "<!--->") end = lt + 3;
            // An unclosed comment swallows the rest of the fragment.
            pos_ = end == std::string_view::npos ? s_.size() : end + 3;
            pending_text_ = pos_;
            return true;
        }
        if (rest.size() >= 2 && (rest[1] == '!' || rest[1] == '?' ||
                                 (rest[1] == '/' && rest.size() >= 3 && !is_alpha(rest[2]) && rest[2] != '>'))) {
            // Declarations, processing instructions and bogus end tags: dropped up to ">".
            flush_text(pending_text_, lt);
            std::size_t end = s_.find('>', lt + 2);
            pos_ = end == std::string_view::npos ? s_.size() : end + 1;
            pending_text_ = pos_;
            return true;
        }
        if (rest.substr(0, 3) == "</>") {  // dropped entirely
            flush_text(pending_text_, lt);
            pos_ = lt + 3;
            pending_text_ = pos_;
            return true;
        }
        bool end_tag = rest.size() >= 2 && rest[1] == '/';
        std::size_t name_at = lt + (end_tag ? 2 : 1);
        // A "<" not followed by a letter is text, as in "a < b".
        if (name_at >= s_.size() || !is_alpha(s_[name_at])) return false;
        flush_text(pending_text_, lt);
        std::size_t i = name_at;
        std::string name;
        while (i < s_.size() && !is_space(s_[i]) && s_[i] != '/' && s_[i] != '>') name.push_back(lower(s_[i++]));
        HtmlAttributes attrs;
        bool self_closing = false, closed = false;
        // Attributes (read for end tags too, then thrown away, as browsers do).
        while (i < s_.size()) {
            char c = s_[i];
            if (is_space(c)) {
                ++i;
                continue;
            }
            if (c == '>') {
                ++i;
                closed = true;
                break;
            }
            if (c == '/') {
                ++i;
                if (i < s_.size() && s_[i] == '>') {
                    self_closing = closed = true;
                    ++i;
                    break;
                }
                continue;
            }
            std::string an;
            an.push_back(lower(c));
            ++i;
            while (i < s_.size() && !is_space(s_[i]) && s_[i] != '/' && s_[i] != '>' && s_[i] != '=')
                an.push_back(lower(s_[i++]));
            while (i < s_.size() && is_space(s_[i])) ++i;
            std::string value;
            if (i < s_.size() && s_[i] == '=') {
                ++i;
                while (i < s_.size() && is_space(s_[i])) ++i;
                if (i < s_.size() && (s_[i] == '"' || s_[i] == '\'')) {
                    char q = s_[i++];
                    std::size_t close = s_.find(q, i);
                    if (close == std::string_view::npos) close = s_.size();
                    // An unclosed quote takes the value to the end of the fragment, and the tag is
                    // then dropped as unclosed.
                    value = decode_entities(s_.substr(i, close - i), true);
                    i = close < s_.size() ? close + 1 : close;
                } else {
                    std::size_t start = i;
                    while (i < s_.size() && !is_space(s_[i]) && s_[i] != '>') ++i;
                    value = decode_entities(s_.substr(start, i - start), true);
                }
            }
            if (!find_attr(attrs, an)) attrs.emplace_back(std::move(an), std::move(value));
        }
        pos_ = i;
        pending_text_ = pos_;
        if (!closed) return true;  // a tag cut off by the end of the fragment is dropped
        if (end_tag) {
            h_.end_tag(name);
            return true;
        }
        h_.start_tag(name, attrs);
        // Self-closing tags get an immediate end tag, so "<br/>" reports a start and an end "br";
        // a self-closing script skips the raw-text scan.
        if (self_closing) {
            h_.end_tag(name);
        } else if (name == "script" || name == "style") {
            raw_text(name);
        }
        return true;
    }

    // Everything up to the matching end tag is one text event.
    void raw_text(const std::string& name) {
        std::size_t i = pos_;
        for (;;) {
            std::size_t lt = s_.find("</", i);
            if (lt == std::string_view::npos) {
                // Without a matching end tag the rest of the fragment is one text event.
                if (pos_ < s_.size()) h_.text(std::string(s_.substr(pos_)));
                pos_ = pending_text_ = s_.size();
                return;
            }
            std::size_t j = lt + 2, k = 0;
            while (k < name.size() && j + k < s_.size() && lower(s_[j + k]) == name[k]) ++k;
            char after = j + k < s_.size() ? s_[j + k] : '>';
            if (k == name.size() && (is_space(after) || after == '/' || after == '>')) {
                if (lt > pos_) h_.text(std::string(s_.substr(pos_, lt - pos_)));
                pos_ = pending_text_ = lt;
                return;  // the end tag itself is read by the main loop
            }
            // Searching resumes after this "</", so "</b>" inside a script is part of its text.
            i = lt + 2;
        }
    }
};

}  // namespace

void tokenize_html(std::string_view html, HtmlHandler& handler) { Tokenizer(html, handler).run(); }

}  // namespace lf::canvas
