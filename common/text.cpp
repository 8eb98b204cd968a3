/*
 * Text helpers centred on decode_one, a strict UTF-8 decoder that consumes only one byte on any
 * bad sequence so callers resynchronise byte by byte. Validation, repair to U+FFFD, decoding to
 * code points and Unicode trimming all walk the string through it. ICU supplies the White_Space
 * test and full lower-casing, with the pure-ASCII case kept off ICU. The remaining helpers work on
 * bytes: percent-encoding, splitting, cutting a prefix on a character boundary, substring
 * replacement and dropping invalid bytes.
 */
#include "text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace lf {

namespace {

// Decodes one UTF-8 sequence at s[i]; gives the code point and advances i, or -1 (advancing one
// byte) for an invalid sequence. Rejects overlong forms, surrogates and values past U+10FFFF.
long decode_one(std::string_view s, std::size_t& i) {
    // Requires i < s.size() on entry; later reads are bounds-checked against len first.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len;
    long cp;
    long min;
    // Example: "é" is C3 A9; the lead gives len 2 and cp 3, then cp becomes (3 << 6) | 0x29 =
    // 0xE9.
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        // min rejects overlong forms: C0 80 decodes to 0, below 0x80, and fails.
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return -1;
    }
    // A sequence cut off by the end of the string.
    if (i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        unsigned char cc = b(i + static_cast<std::size_t>(k));
        if ((cc & 0xC0) != 0x80) {
            // Only one byte is consumed, so for E9 41 the next call still decodes the 'A'.
            ++i;
            return -1;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

bool is_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

}  // namespace

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Fast path for ASCII runs.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        // decode_one is entered only at non-ASCII bytes; any failure makes the whole string
        // invalid.
        if (decode_one(s, i) < 0) return false;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Example: U+20AC gives E2, then 0x80 | 0x02 = 82, then 0x80 | 0x2C = AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Valid input is copied unchanged; otherwise each rejected byte becomes one EF BF BD, so E9 41
// turns into EF BF BD 41.
std::string to_valid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        long cp = decode_one(s, i);
        // Valid sequences are copied as their original bytes, not re-encoded.
        if (cp < 0) out += "\xEF\xBF\xBD";
        else out.append(s.substr(start, i - start));
    }
    return out;
}

std::u32string utf8_to_u32(std::string_view s) {
    std::u32string out;
    // Never more code points than bytes, so this reserve is enough.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        long cp = decode_one(s, i);
        out += cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
    }
    return out;
}

std::string u32_to_utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

// Stops at the first non-space code point or invalid byte, so invalid bytes are never trimmed.
std::string trim_left(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        long cp = decode_one(s, next);
        if (cp < 0 || !is_space(static_cast<char32_t>(cp))) break;
        i = next;
    }
    return std::string(s.substr(i));
}

std::string trim_right(std::string_view s) {
    // Walk forward remembering where the trailing run of white space begins.
    std::size_t i = 0, keep = 0;
    while (i < s.size()) {
        long cp = decode_one(s, i);
        // keep marks the end of the last code point that is not white space; all-space input gives
        // keep 0 and an empty string.
        if (cp < 0 || !is_space(static_cast<char32_t>(cp))) keep = i;
    }
    return std::string(s.substr(0, keep));
}

std::string trim(std::string_view s) { return trim_right(trim_left(s)); }

// Returns a view into the caller's string, and leaves non-ASCII space such as U+00A0 in place.
std::string_view trim_ascii(std::string_view s) {
    auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && sp(s.front())) s.remove_prefix(1);
    while (!s.empty() && sp(s.back())) s.remove_suffix(1);
    return s;
}

std::string to_lower(std::string_view s) {
    bool ascii = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Any byte at 0x80 or above sends the string through ICU.
    if (ascii) return ascii_lower(s);
    // Repairing first means ICU only ever sees valid UTF-8, with bad bytes already turned into
    // U+FFFD.
    const std::string valid = to_valid_utf8(s);
    UErrorCode st = U_ZERO_ERROR;
    int32_t n16 = 0;
    // Preflight call: no buffer, only the UTF-16 length into n16; it leaves an overflow status,
    // hence the reset below.
    u_strFromUTF8(nullptr, 0, &n16, valid.data(), static_cast<int32_t>(valid.size()), &st);
    std::vector<UChar> src(static_cast<std::size_t>(n16) + 1);
    st = U_ZERO_ERROR;
    u_strFromUTF8(src.data(), n16 + 1, nullptr, valid.data(), static_cast<int32_t>(valid.size()), &st);
    // Any ICU failure falls back to ASCII-only lower-casing of the repaired text.
    if (U_FAILURE(st)) return ascii_lower(valid);
    // Lower-casing can lengthen text, so three UTF-16 units per input unit plus slack are allowed.
    std::vector<UChar> low(static_cast<std::size_t>(n16) * 3 + 4);
    st = U_ZERO_ERROR;
    int32_t nl = u_strToLower(low.data(), static_cast<int32_t>(low.size()), src.data(), n16, "", &st);
    if (U_FAILURE(st)) return ascii_lower(valid);
    // One UTF-16 unit never needs more than three UTF-8 bytes; the string is shrunk to the real
    // length afterwards.
    std::string out(static_cast<std::size_t>(nl) * 3 + 4, '\0');
    int32_t n8 = 0;
    st = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &n8, low.data(), nl, &st);
    if (U_FAILURE(st)) return ascii_lower(valid);
    out.resize(static_cast<std::size_t>(n8));
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Example: a space becomes "%20" and "é" (C3 A9) becomes "%C3%A9".
std::string percent_encode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// n separators give n + 1 pieces: "a,,b" gives "a", "", "b", and an empty input gives one empty
// string.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t p = s.find(sep, start);
        if (p == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        out.emplace_back(s.substr(start, p - start));
        start = p + 1;
    }
}

// Example: for "aé" (61 C3 A9) and max_bytes 2, s[2] is a continuation byte and s[1] is not, so
// the result is "a".
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that was cut;
    // a longer run than any character has is not UTF-8, and is cut where asked.
    for (std::size_t cut = max_bytes; cut + 4 > max_bytes; --cut)
        if (cut == 0 || (static_cast<unsigned char>(s[cut]) & 0xC0) != 0x80) return s.substr(0, cut);
    return s.substr(0, max_bytes);
}

// substr clamps to the string, so a prefix longer than s compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    if (from.empty()) return s;
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Searching resumes after the inserted text, so "a" to "aa" in "aa" gives "aaaa" instead
        // of looping.
        pos += to.size();
    }
    return s;
}

std::string drop_invalid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Lead bytes C0, C1, F5 and above and stray continuation bytes get length 0 and are
        // dropped.
        std::size_t len = c < 0x80                   ? 1
                          : (c >= 0xC2 && c <= 0xDF) ? 2
                          : (c >= 0xE0 && c <= 0xEF) ? 3
                          : (c >= 0xF0 && c <= 0xF4) ? 4
                                                     : 0;
        // The candidate is checked again with is_valid_utf8 to catch overlong forms, surrogates
        // and bad continuations; on failure only one byte is skipped, so "a", E9, "b" gives "ab".
        if (len == 0 || i + len > s.size() || !is_valid_utf8(s.substr(i, len))) {
            ++i;
            continue;
        }
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace lf
