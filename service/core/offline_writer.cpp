/*
 * Turns markdown notes into study material using only the note text: summaries, flashcards,
 * quizzes, matching pairs, cross-note synthesis, gap lists and chat answers. read_note parses a
 * note into kept sentences, term/definition pairs and bold terms. read_all then adds word
 * frequencies and title words, and score and ranked order sentences from those counts. Each mode
 * builder starts from a Reading, and offline_result picks the builder by the request's mode
 * string. Sentence pointers and freq lookups are valid only while the Reading they came from is
 * alive and unchanged, and an empty builder result makes offline_result return no value.
 */
#include "offline_writer.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "text.hpp"

namespace lf::service {

namespace {

// Built once on first call as a function-local static. content_words drops any word found here, so
// entries with apostrophes only match words that still carry them at that point.
const std::unordered_set<std::string>& stop_words() {
    static const std::unordered_set<std::string> words = {
        "the",   "and",    "for",     "are",     "but",     "not",    "you",   "all",   "any",    "can",    "had",
        "her",   "was",    "one",     "our",     "out",     "has",    "his",   "how",   "its",    "may",    "new",
        "now",   "see",    "two",     "who",     "did",     "get",    "him",   "let",   "say",    "she",    "too",
        "use",   "way",    "this",    "that",    "with",    "from",   "have",  "they",  "their",  "there",  "which",
        "what",  "when",   "where",   "will",    "your",    "about",  "into",  "also",  "more",   "than",   "such",
        "these", "those",  "been",    "being",   "were",    "each",   "other", "some",  "most",   "many",   "much",
        "only",  "over",   "under",   "then",    "them",    "very",   "make",  "made",  "like",   "just",   "used",
        "uses",  "using",  "does",    "doing",   "because", "while",  "would", "could", "should", "here",   "well",
        "both",  "same",   "between", "through", "after",   "before", "again", "every", "often",  "called", "known",
        "means", "refers", "example", "there's", "it's",    "don't"};
    return words;
}

// Any byte at or above 0x80 counts as a letter, so the bytes of a UTF-8 character stay inside one
// word instead of splitting it.
bool letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }
bool word_char(unsigned char c) { return letter(c) || (c >= '0' && c <= '9'); }

std::size_t letters_in(std::string_view s) {
    std::size_t n = 0;
    // Counts ASCII letters plus only UTF-8 lead bytes (0xC0 and up), so each non-ASCII character
    // counts once. For example, "é" is the two bytes C3 A9 and adds 1.
    for (unsigned char c : s) n += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0xC0;
    return n;
}

// A word is a run of bytes other than space and tab, so newlines do not separate words; callers
// pass text whose whitespace was already collapsed.
std::size_t word_count(std::string_view s) {
    std::size_t n = 0;
    bool in = false;
    for (unsigned char c : s) {
        bool w = c != ' ' && c != '\t';
        if (w && !in) ++n;
        in = w;
    }
    return n;
}

// Leading and trailing whitespace vanish and each inner run becomes one space: the flag is only
// raised once out is non-empty, and a trailing flag is never consumed. For example, "  a \n b  "
// gives "a b".
std::string collapse_space(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// At most n bytes from `from`: searches for a closing mark look no further, so a line of
// unclosed marks costs linear time.
std::string_view window(std::string_view s, std::size_t from, std::size_t n) {
    // A start past the end yields an empty view, so substr is never asked for an out-of-range
    // position.
    return from >= s.size() ? std::string_view() : s.substr(from, n);
}

// Markdown to the words a reader sees: links keep their text, emphasis and code marks and HTML
// tags go.
std::string strip_markup(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        char c = in[i];
        // Wiki link: "[[target|shown]]" keeps "shown", "[[target#part]]" keeps "target", and
        // "[[target]]" keeps "target". With no "]]" within 600 bytes, the text falls through and
        // the brackets are treated as ordinary characters.
        if (in.compare(i, 2, "[[") == 0) {
            std::size_t end = window(in, i + 2, 600).find("]]");
            if (end != std::string_view::npos) {
                end += i + 2;
                std::string_view inner = in.substr(i + 2, end - i - 2);
                if (auto bar = inner.find('|'); bar != std::string_view::npos) inner = inner.substr(bar + 1);
                else if (auto hash = inner.find('#'); hash != std::string_view::npos) inner = inner.substr(0, hash);
                out += inner;
                i = end + 2;
                continue;
            }
        }
        // Markdown link or image: only the bracket text survives, itself stripped recursively, and
        // the URL in parentheses is dropped. If no "(" follows or no ")" comes within 2000 bytes,
        // the "[" is copied as plain text further down.
        if (c == '[' || (c == '!' && i + 1 < in.size() && in[i + 1] == '[')) {
            std::size_t open = c == '!' ? i + 1 : i;
            std::size_t close = window(in, open + 1, 600).find(']');
            if (close != std::string_view::npos) close += open + 1;
            if (close != std::string_view::npos && close + 1 < in.size() && in[close + 1] == '(') {
                std::size_t paren = window(in, close + 2, 2000).find(')');
                if (paren != std::string_view::npos) {
                    paren += close + 2;
                    out += strip_markup(in.substr(open + 1, close - open - 1));
                    i = paren + 1;
                    continue;
                }
            }
        }
        // A tag, closing tag or "<!" form becomes one space so the words on either side stay
        // apart; "<" followed by a space or digit, as in "a < b", is kept.
        if (c == '<' && i + 1 < in.size() &&
            (letter(static_cast<unsigned char>(in[i + 1])) || in[i + 1] == '/' || in[i + 1] == '!')) {
            std::size_t close = window(in, i + 1, 300).find('>');
            if (close != std::string_view::npos) {
                close += i + 1;
                out += ' ';
                i = close + 1;
                continue;
            }
        }
        // These two-byte marks are dropped wherever they appear, paired or not, before the
        // single-mark checks below can see them.
        if (in.compare(i, 2, "**") == 0 || in.compare(i, 2, "__") == 0 || in.compare(i, 2, "~~") == 0 ||
            in.compare(i, 2, "==") == 0) {
            i += 2;
            continue;
        }
        if (c == '`' || c == '*') {
            ++i;
            continue;
        }
        // A lone underscore survives only between two word characters, so "snake_case" stays while
        // "_emphasis_" loses its marks.
        if (c == '_') {
            bool inside = i > 0 && i + 1 < in.size() && word_char(static_cast<unsigned char>(in[i - 1])) &&
                          word_char(static_cast<unsigned char>(in[i + 1]));
            if (!inside) {
                ++i;
                continue;
            }
        }
        out += c;
        ++i;
    }
    // Removed tags leave spaces behind, so the output is collapsed once more at the end.
    return collapse_space(out);
}

// The line without its list marker, task box or quote marks; `item` tells whether it had one.
std::string_view without_marker(std::string_view line, bool& item) {
    item = false;
    line = trim_ascii(line);
    while (!line.empty() && line[0] == '>') {
        line = trim_ascii(line.substr(1));
    }
    auto drop = [&](std::size_t n) {
        line = trim_ascii(line.substr(n));
        item = true;
    };
    if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && line[1] == ' ') drop(2);
    else {
        std::size_t d = 0;
        while (d < line.size() && d < 4 && line[d] >= '0' && line[d] <= '9') ++d;
        if (d > 0 && d + 1 < line.size() && (line[d] == '.' || line[d] == ')') && line[d + 1] == ' ') drop(d + 2);
    }
    // A task box is removed only after a list marker; a line that merely begins with "[x] " keeps
    // it.
    if (item && line.size() >= 4 && line[0] == '[' && line[2] == ']' && line[3] == ' ')
        line = trim_ascii(line.substr(4));
    return line;
}

// At least three characters, all the first mark or spaces, so "- - -" and "***" qualify while "--"
// or "- item" do not.
bool is_rule(std::string_view t) {
    if (t.size() < 3) return false;
    char c = t[0];
    if (c != '-' && c != '*' && c != '_') return false;
    return std::all_of(t.begin(), t.end(), [c](char x) { return x == c || x == ' '; });
}

// The prefix backs up to its last space only when that space lies past half the limit, and the
// ellipsis is then appended, which can make the result exceed max_bytes. For example, with limit
// 10 and prefix "alpha beta", the space at 5 is not past 5, so the prefix stays whole.
std::string cut(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return std::string(s);
    std::string_view head = utf8_prefix(s, max_bytes);
    if (auto sp = head.rfind(' '); sp != std::string_view::npos && sp > max_bytes / 2) head = head.substr(0, sp);
    return std::string(head) + "…";
}

// Trims, removes trailing colons, commas and semicolons, then one pair of matching surrounding
// quotes. For example, "'osmosis':" gives "osmosis".
std::string clean_term(std::string t) {
    t = trim(t);
    while (!t.empty() && (t.back() == ':' || t.back() == ',' || t.back() == ';')) t.pop_back();
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
        t = t.substr(1, t.size() - 2);
    return trim(t);
}

// Rejects terms that look like sentences or labels: more than 80 bytes, more than six words, no
// letters, sentence punctuation, or one of the fixed names below compared after ASCII lowering.
bool usable_term(std::string_view t) {
    if (t.empty() || t.size() > 80 || word_count(t) > 6 || letters_in(t) == 0) return false;
    if (t.find_first_of(".?!;") != std::string_view::npos) return false;
    static const std::set<std::string> meta = {"student", "ridur", "concept notes", "http", "https", "source"};
    return !meta.count(ascii_lower(t));
}

// Capitalises an ASCII lowercase first letter of the definition. It rejects definitions with fewer
// than two letters or equal to the term ignoring ASCII case, and stores the definition cut to 400
// bytes.
std::optional<NotePair> note_pair(std::string term, std::string_view definition) {
    term = clean_term(std::move(term));
    std::string def = trim(definition);
    if (!def.empty() && def[0] >= 'a' && def[0] <= 'z') def[0] = static_cast<char>(def[0] - 'a' + 'A');
    if (!usable_term(term) || letters_in(def) < 2 || ascii_lower(def) == ascii_lower(term)) return std::nullopt;
    return NotePair{term, cut(def, 400)};
}

// "**term**: meaning", "**term** is meaning", "term: meaning", "term - meaning".
std::optional<NotePair> pair_in_line(std::string_view raw) {
    for (std::string_view mark : {"**", "__"}) {
        if (raw.substr(0, 2) != mark) continue;
        std::size_t close = raw.find(mark, 2);
        if (close == std::string_view::npos) break;
        std::string term = strip_markup(raw.substr(2, close - 2));
        std::string rest = trim(strip_markup(raw.substr(close + 2)));
        // "**Term:** meaning" puts the colon inside the bold, so the rest is already the
        // definition; otherwise the rest must start with a dash-like separator or a defining verb.
        bool colon_inside = !term.empty() && term.back() == ':';
        if (colon_inside) return note_pair(term, rest);
        if (rest.empty()) break;
        for (std::string_view sep : {":", "-", "–", "—"})
            if (starts_with(rest, sep)) return note_pair(term, std::string_view(rest).substr(sep.size()));
        for (std::string_view verb : {"is ", "are ", "means ", "refers to ", "describes "})
            if (starts_with(rest, verb)) return note_pair(term, std::string_view(rest).substr(verb.size()));
        break;
    }
    // The plain scan takes the earliest of ": " and a spaced dash, and only within the first 80
    // bytes, so a colon deep in prose is not read as a definition. For example, "Mitosis: cell
    // division" gives term "Mitosis" and definition "Cell division".
    std::string plain = strip_markup(raw);
    std::size_t colon = plain.find(": ");
    std::size_t dash = std::string::npos, dash_len = 0;
    for (std::string_view sep : {" - ", " – ", " — "}) {
        std::size_t at = plain.find(sep);
        if (at < dash) dash = at, dash_len = sep.size();
    }
    if (colon != std::string::npos && colon <= 80 && (dash == std::string::npos || colon < dash))
        return note_pair(plain.substr(0, colon), std::string_view(plain).substr(colon + 2));
    if (dash != std::string::npos && dash <= 80)
        return note_pair(plain.substr(0, dash), std::string_view(plain).substr(dash + dash_len));
    return std::nullopt;
}

// Pairs each "**" or "__" with the next identical mark and keeps the cleaned text if usable; an
// unclosed mark ends the scan. Duplicates are kept here, and callers remove them.
std::vector<std::string> bold_spans(std::string_view raw) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < raw.size();) {
        std::string_view mark = raw.substr(i, 2);
        if (mark != "**" && mark != "__") {
            ++i;
            continue;
        }
        std::size_t close = raw.find(mark, i + 2);
        if (close == std::string_view::npos) break;
        std::string t = clean_term(strip_markup(raw.substr(i + 2, close - i - 2)));
        if (usable_term(t)) out.push_back(t);
        i = close + 2;
    }
    return out;
}

// "!" and "?" always end a sentence. For ".", the code walks back over letters and dots to find
// the word before it; a single letter, an empty word (as after a digit in "version 2.") or a
// listed abbreviation such as "e.g" does not end the sentence.
bool ends_sentence_at(std::string_view s, std::size_t dot) {
    if (s[dot] != '.') return true;
    std::size_t b = dot;
    while (b > 0 && (letter(static_cast<unsigned char>(s[b - 1])) || s[b - 1] == '.')) --b;
    std::string word = ascii_lower(s.substr(b, dot - b));
    static const std::set<std::string> abbrev = {"e.g", "i.e", "mr",  "mrs", "ms",     "dr", "st",
                                                 "vs",  "etc", "fig", "no",  "approx", "ca"};
    return word.size() > 1 && !abbrev.count(word);
}

// A break needs end punctuation, optional closing quotes or ")", then a space or the end of text.
// The next non-space byte must also be a capital, digit, quote, "(", "*" or non-ASCII byte, so
// "approx. value" stays one sentence.
std::vector<std::string> split_sentences(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '.' && c != '!' && c != '?') continue;
        std::size_t j = i + 1;
        while (j < text.size() && (text[j] == '"' || text[j] == '\'' || text[j] == ')')) ++j;
        if (j < text.size() && text[j] != ' ') continue;
        std::size_t k = j;
        while (k < text.size() && text[k] == ' ') ++k;
        if (k < text.size()) {
            unsigned char n = static_cast<unsigned char>(text[k]);
            bool starts =
                (n >= 'A' && n <= 'Z') || (n >= '0' && n <= '9') || n == '"' || n == '(' || n == '*' || n >= 0x80;
            if (!starts) continue;
        }
        if (!ends_sentence_at(text, i)) continue;
        out.push_back(trim(text.substr(start, j - start)));
        start = k;
        // Restarting at k - 1 lets the loop increment land on the first byte of the next sentence.
        i = k > 0 ? k - 1 : k;
    }
    if (start < text.size()) out.push_back(trim(text.substr(start)));
    out.erase(std::remove_if(out.begin(), out.end(), [](const std::string& s) { return s.empty(); }), out.end());
    return out;
}

// Replaces the first whole-word match of `word` (any case) with a blank.
std::optional<std::string> blank_out(const std::string& sentence, const std::string& word) {
    // Both strings are lowered with ASCII rules, which keep byte lengths, so a match index in low
    // is also valid in sentence.
    const std::string low = ascii_lower(sentence), w = ascii_lower(word);
    // Searching resumes one byte after each rejected hit. For example, word "cat" in "Concat the
    // cat" is rejected inside "concat" (an "n" on its left) and accepted at the end, giving
    // "Concat the _____".
    for (std::size_t at = low.find(w); at != std::string::npos; at = low.find(w, at + 1)) {
        bool left = at == 0 || !word_char(static_cast<unsigned char>(low[at - 1]));
        bool right = at + w.size() >= low.size() || !word_char(static_cast<unsigned char>(low[at + w.size()]));
        if (left && right) return sentence.substr(0, at) + "_____" + sentence.substr(at + w.size());
    }
    return std::nullopt;
}

// Returns the first case-insensitive occurrence, whole word or not, in the sentence's own casing,
// or the word itself if absent.
std::string original_word(const std::string& sentence, const std::string& word) {
    const std::string low = ascii_lower(sentence);
    std::size_t at = low.find(ascii_lower(word));
    return at == std::string::npos ? word : sentence.substr(at, word.size());
}

// 32-bit FNV-1a over the bytes; it gives a value fixed by the text, so the same note always puts a
// quiz answer in the same slot.
std::uint32_t fnv1a(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// freq counts every occurrence, not distinct sentences, of each content word across kept sentences
// and pair text; title_words holds the title's content words.
struct Reading {
    NoteReading note;
    std::unordered_map<std::string, int> freq;
    std::set<std::string> title_words;
};

Reading read_all(std::string_view content, std::string_view title) {
    Reading r{read_note(content), {}, {}};
    for (const auto& s : r.note.sentences)
        for (auto& w : content_words(s.text)) ++r.freq[w];
    for (const auto& p : r.note.pairs)
        for (auto& w : content_words(p.term + " " + p.definition)) ++r.freq[w];
    for (auto& w : content_words(title)) r.title_words.insert(w);
    return r;
}

// Each distinct word adds its frequency if above 1, else 0.5, plus 2 if it is in the title. The
// sum is divided by the square root of the word count so length alone does not win; a sentence
// containing any pair term gets +1 once, and the first sentence is multiplied by 1.15. For
// example, enzyme (f=3, in title) plus speed (f=1) gives 5.5 / √2 ≈ 3.89.
double score(const Reading& r, const NoteSentence& s) {
    std::set<std::string> words;
    for (auto& w : content_words(s.text)) words.insert(w);
    if (words.empty()) return 0;
    double sum = 0;
    for (const auto& w : words) {
        auto it = r.freq.find(w);
        int f = it == r.freq.end() ? 0 : it->second;
        sum += f > 1 ? f : 0.5;
        if (r.title_words.count(w)) sum += 2;
    }
    double v = sum / std::sqrt(static_cast<double>(words.size()));
    const std::string low = ascii_lower(s.text);
    for (const auto& p : r.note.pairs)
        if (low.find(ascii_lower(p.term)) != std::string::npos) {
            v += 1;
            break;
        }
    if (s.order == 0) v *= 1.15;
    return v;
}

// The best sentences, most important first.
std::vector<const NoteSentence*> ranked(const Reading& r) {
    std::vector<std::pair<double, const NoteSentence*>> scored;
    for (const auto& s : r.note.sentences) scored.push_back({score(r, s), &s});
    std::stable_sort(scored.begin(), scored.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<const NoteSentence*> out;
    for (auto& [v, s] : scored) out.push_back(s);
    return out;
}

// answer keeps the casing found in the sentence; sentence is the full text, used as the quiz
// explanation.
struct Cloze {
    std::string prompt, answer, sentence;
};

// Sentences with their most telling word left out.
std::vector<Cloze> clozes(const Reading& r, std::size_t max) {
    std::vector<Cloze> out;
    std::set<std::string> used;
    for (const NoteSentence* s : ranked(r)) {
        if (out.size() >= max) break;
        std::string best;
        int best_f = 0;
        for (const auto& w : content_words(s->text)) {
            if (w.size() < 5 || used.count(w)) continue;
            // at() finds every word, because read_all counted every content word of every kept
            // sentence.
            int f = r.freq.at(w);
            if (f > best_f || (f == best_f && w.size() > best.size())) best = w, best_f = f;
        }
        if (best.empty()) continue;
        auto prompt = blank_out(s->text, best);
        if (!prompt) continue;
        used.insert(best);
        out.push_back({*prompt, original_word(s->text, best), s->text});
    }
    return out;
}

std::string summary_text(const Reading& r) {
    auto order = ranked(r);
    const std::size_t n = order.size();
    // Shows about 30% of the sentences, rounded, clamped to 3..7 and never more than exist. For
    // example, n=10 gives (30+5)/10 = 3, n=20 gives 6, and n=2 gives 2.
    std::size_t k = std::min<std::size_t>(n, std::clamp<std::size_t>((n * 3 + 5) / 10, 3, 7));
    std::string text;
    if (k > 0) {
        text += "**Overview:** " + cut(order[0]->text, 600) + "\n\n";
        // The top sentence is the overview; the next k-1 are put back in document order so the
        // points read in sequence.
        std::vector<const NoteSentence*> points(order.begin() + 1, order.begin() + k);
        std::sort(points.begin(), points.end(), [](auto* a, auto* b) { return a->order < b->order; });
        if (!points.empty()) {
            text += "**Key points:**\n";
            for (auto* p : points) text += "- " + cut(p->text, 600) + "\n";
            text += "\n";
        }
    }
    if (!r.note.pairs.empty()) {
        text += "**Key terms:**\n";
        for (std::size_t i = 0; i < r.note.pairs.size() && i < 8; ++i)
            text += "- **" + r.note.pairs[i].term + "**: " + r.note.pairs[i].definition + "\n";
    }
    return trim(text);
}

// Up to 20 pair cards; cloze cards are added only when fewer than 5 pair cards exist, filling up
// to 20 in all.
json cards_result(const Reading& r) {
    json cards = json::array();
    for (const auto& p : r.note.pairs) {
        if (cards.size() >= 20) break;
        cards.push_back(json{{"front", p.term}, {"back", p.definition}});
    }
    if (cards.size() < 5)
        for (const auto& c : clozes(r, 20 - cards.size()))
            cards.push_back(json{{"front", c.prompt}, {"back", c.answer}});
    return cards;
}

json quiz_result(const Reading& r) {
    json questions = json::array();
    const auto& pairs = r.note.pairs;
    const std::size_t n = pairs.size();
    if (n >= 2) {
        for (std::size_t i = 0; i < n && questions.size() < 10; ++i) {
            // Even pairs ask for a term's meaning (definitions as options), odd pairs ask for the
            // term of a definition (terms as options).
            const bool by_term = i % 2 == 0;
            std::vector<std::string> options = {by_term ? pairs[i].definition : pairs[i].term};
            // Distractors come from the following pairs, wrapping around, with exact duplicates
            // skipped, up to 4 options.
            for (std::size_t step = 1; step < n && options.size() < 4; ++step) {
                const NotePair& o = pairs[(i + step) % n];
                std::string opt = by_term ? o.definition : o.term;
                if (std::find(options.begin(), options.end(), opt) == options.end()) options.push_back(opt);
            }
            if (options.size() < 2) continue;
            // The right option starts at index 0 and is swapped to a slot fixed by the term's
            // hash. For example, with options [d0,d1,d2] and hash % 3 = 2, the list becomes
            // [d2,d1,d0] and answer is 2.
            std::size_t right = fnv1a(pairs[i].term) % options.size();
            std::swap(options[0], options[right]);
            std::string q =
                by_term ? "What does \"" + pairs[i].term + "\" mean?" : "Which term fits this: " + pairs[i].definition;
            questions.push_back(json{{"q", q},
                                     {"options", options},
                                     {"answer", right},
                                     {"why", pairs[i].term + ": " + pairs[i].definition}});
        }
    }
    // Fill-in-the-blank questions are added only when pairs gave fewer than 3 questions; their
    // duplicates are compared ignoring ASCII case, and the total stays at 10 or fewer.
    if (questions.size() < 3) {
        auto cl = clozes(r, 10);
        for (std::size_t i = 0; i < cl.size() && questions.size() < 10; ++i) {
            std::vector<std::string> options = {cl[i].answer};
            for (std::size_t step = 1; step < cl.size() && options.size() < 4; ++step) {
                const std::string& o = cl[(i + step) % cl.size()].answer;
                bool dup = false;
                for (auto& x : options) dup |= ascii_lower(x) == ascii_lower(o);
                if (!dup) options.push_back(o);
            }
            if (options.size() < 2) continue;
            std::size_t right = fnv1a(cl[i].answer) % options.size();
            std::swap(options[0], options[right]);
            questions.push_back(json{{"q", "Fill in the blank: " + cl[i].prompt},
                                     {"options", options},
                                     {"answer", right},
                                     {"why", cl[i].sentence}});
        }
    }
    return questions;
}

// Up to 12 pairs; when fewer than 4 exist, clozes fill in with the blanked sentence as the
// definition. offline_result needs at least 2 to answer.
json match_result(const Reading& r) {
    json pairs = json::array();
    for (const auto& p : r.note.pairs) {
        if (pairs.size() >= 12) break;
        pairs.push_back(json{{"term", p.term}, {"definition", p.definition}});
    }
    if (pairs.size() < 4)
        for (const auto& c : clozes(r, 8 - pairs.size()))
            pairs.push_back(json{{"term", c.answer}, {"definition", c.prompt}});
    return pairs;
}

struct Section {
    std::string name, text;
};

// "## name" headings split a request made of several notes; text before the first belongs to
// the first note, named by the title.
std::vector<Section> sections_of(std::string_view content, std::string_view title) {
    std::vector<Section> out;
    Section cur{std::string(title), ""};
    for (std::string_view line : split(content, '\n')) {
        if (starts_with(line, "## ")) {
            if (!trim(cur.text).empty()) out.push_back(cur);
            cur = {trim(line.substr(3)), ""};
            continue;
        }
        cur.text += line;
        cur.text += '\n';
    }
    if (!trim(cur.text).empty()) out.push_back(cur);
    return out;
}

// The map iterates alphabetically and the sort is stable, so ties by count stay alphabetical. For
// example, {b:2, a:2, c:5} gives c, a, b.
std::vector<std::string> top_words(const std::map<std::string, int>& counts, std::size_t max) {
    std::vector<std::pair<std::string, int>> v(counts.begin(), counts.end());
    std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    for (auto& [w, c] : v)
        if (out.size() < max) out.push_back(w);
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
    return out;
}

// For each section, its two best sentences appear in document order. Words found in at least two
// sections are listed by total count, and up to 10 distinct pair terms are listed in the order
// met.
std::string synthesis_text(const std::vector<Section>& sections) {
    std::string text = "**How these notes fit together**\n\n";
    std::map<std::string, int> in_sections, total;
    std::vector<std::string> terms;
    bool any = false;
    for (const auto& s : sections) {
        Reading r = read_all(s.text, s.name);
        auto order = ranked(r);
        std::vector<const NoteSentence*> top(order.begin(), order.begin() + std::min<std::size_t>(2, order.size()));
        std::sort(top.begin(), top.end(), [](auto* a, auto* b) { return a->order < b->order; });
        std::vector<std::string> said;
        for (auto* t : top) said.push_back(cut(t->text, 500));
        if (!said.empty()) {
            text += "**" + s.name + ":** " + join(said, " ") + "\n\n";
            any = true;
        }
        for (auto& [w, c] : r.freq) {
            ++in_sections[w];
            total[w] += c;
        }
        for (const auto& p : r.note.pairs)
            if (terms.size() < 10 && std::find(terms.begin(), terms.end(), p.term) == terms.end())
                terms.push_back(p.term);
    }
    std::map<std::string, int> shared;
    for (auto& [w, n] : in_sections)
        if (n >= 2) shared[w] = total[w];
    if (!shared.empty()) text += "**Ideas they share:** " + join(top_words(shared, 8), ", ") + "\n\n";
    if (!terms.empty()) text += "**Terms across the notes:** " + join(terms, ", ") + "\n";
    // Returns empty, and so no answer, when no section had a kept sentence, no word is shared and
    // no term was found.
    return any || !shared.empty() || !terms.empty() ? trim(text) : "";
}

// The first section is the main note and the rest are linked notes. Terms count as defined only if
// they come from explicit definitions, not bold-in-context pairs, in any section.
std::string gaps_text(const std::vector<Section>& sections) {
    if (sections.empty()) return "";
    Reading main = read_all(sections[0].text, sections[0].name);
    std::map<std::string, int> others;
    std::set<std::string> defined;
    for (const auto& p : main.note.pairs)
        if (!p.in_context) defined.insert(ascii_lower(p.term));
    for (std::size_t i = 1; i < sections.size(); ++i) {
        Reading r = read_all(sections[i].text, sections[i].name);
        for (auto& [w, c] : r.freq) others[w] += c;
        for (const auto& p : r.note.pairs)
            if (!p.in_context) defined.insert(ascii_lower(p.term));
    }
    std::map<std::string, int> missing;
    for (auto& [w, c] : others)
        if (c >= 2 && !main.freq.count(w)) missing[w] = c;
    std::vector<std::string> undefined;
    for (const auto& b : main.note.bold_terms)
        if (!defined.count(ascii_lower(b)) && std::find(undefined.begin(), undefined.end(), b) == undefined.end())
            undefined.push_back(b);
    std::map<std::string, int> once;
    for (auto& [w, c] : main.freq)
        if (c == 1 && w.size() >= 6) once[w] = others.count(w) ? others[w] + 1 : 1;
    const std::string& name = sections[0].name;
    std::string text;
    auto gaps = top_words(missing, 8);
    if (!gaps.empty())
        text += "**Ideas in the linked notes that " + name + " doesn't mention:** " + join(gaps, ", ") + "\n\n";
    if (!undefined.empty())
        text += "**Terms " + name + " uses without saying what they mean:** " +
                join(std::vector<std::string>(undefined.begin(),
                                              undefined.begin() + std::min<std::size_t>(8, undefined.size())),
                     ", ") +
                "\n\n";
    auto thin = top_words(once, 6);
    if (!thin.empty()) text += "**Mentioned only once in " + name + ":** " + join(thin, ", ") + "\n\n";
    // The reassurance line needs at least one linked note; a lone note with nothing to report
    // yields empty text and so no answer.
    if (text.empty() && sections.size() > 1)
        return "Every idea the linked notes come back to also appears in " + name + ".";
    if (!gaps.empty()) {
        text += "**Check yourself:**\n";
        for (std::size_t i = 0; i < gaps.size() && i < 3; ++i)
            text += "- How does \"" + gaps[i] + "\" connect to " + name + "?\n";
    }
    return trim(text);
}

// Everything before the first "<conversation>" marker is the note. The last "Student: " line after
// it is the question, and the title is used when there is none.
std::string chat_text(std::string_view content, std::string_view title) {
    std::string_view note = content, conversation;
    if (auto at = content.find("<conversation>"); at != std::string_view::npos) {
        note = content.substr(0, at);
        conversation = content.substr(at);
    }
    std::string question;
    for (std::string_view line : split(conversation, '\n'))
        if (starts_with(line, "Student: ")) question = std::string(line.substr(9));
    if (question.empty()) question = std::string(title);
    if (trim(note) == "(No note is selected.)" || trim(note).empty())
        return "I'm working from your notes alone right now, so I need a note to answer from. Click a note in the "
               "brain and ask me again.";
    auto sections = sections_of(note, title);
    std::string name = sections.empty() ? std::string(title) : sections[0].name;
    // An empty title gives no title bonus in ranking, and freq covers the whole note across all
    // its sections.
    Reading r = read_all(note, "");
    std::set<std::string> asked;
    for (auto& w : content_words(question)) asked.insert(w);
    std::vector<std::pair<double, const NoteSentence*>> hits;
    for (const auto& s : r.note.sentences) {
        double v = 0;
        std::set<std::string> seen;
        for (auto& w : content_words(s.text))
            if (asked.count(w) && seen.insert(w).second) v += 1.0 / r.freq[w];
        if (v > 0) hits.push_back({v, &s});
    }
    std::stable_sort(hits.begin(), hits.end(), [](auto& a, auto& b) { return a.first > b.first; });
    if (hits.empty()) {
        auto order = ranked(r);
        if (order.empty()) return "";
        return name + " doesn't seem to say anything about that. What it does say: " + cut(order[0]->text, 600);
    }
    // The three best hits are shown in document order.
    hits.resize(std::min<std::size_t>(3, hits.size()));
    std::sort(hits.begin(), hits.end(), [](auto& a, auto& b) { return a.second->order < b.second->order; });
    std::string text = "Here is what " + name + " says about that:\n\n";
    for (auto& [v, s] : hits) text += "- " + cut(s->text, 600) + "\n";
    return trim(text);
}

}  // namespace

// Words are runs of letters (ASCII or bytes of 0x80 and up), with apostrophes allowed after the
// first letter; digits and other bytes split words and ASCII capitals are lowered. For example,
// "Cells' DNA-2" gives "cells" and "dna".
std::vector<std::string> content_words(std::string_view text) {
    std::vector<std::string> out;
    std::string w;
    auto flush = [&] {
        // The stop-word test runs before trailing apostrophes are cut below, so it sees "the'"
        // rather than "the". Repeats are kept because frequency counts depend on them.
        if (w.size() >= 3 && !stop_words().count(w)) out.push_back(w);
        w.clear();
    };
    for (unsigned char c : text) {
        if (letter(c) || (c == '\'' && !w.empty())) w += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        else flush();
    }
    flush();
    for (auto& x : out)
        while (!x.empty() && x.back() == '\'') x.pop_back();
    return out;
}

// Far more than any answer uses; they bound the work a huge note can cause.
constexpr std::size_t kMaxPairs = 200;
constexpr std::size_t kMaxSentences = 3000;

// Front matter opened by "---" on the first line is skipped up to a closing "---" or "..." within
// 400 lines; without a closing line nothing is skipped.
NoteReading read_note(std::string_view markdown) {
    NoteReading r;
    std::set<std::string> terms;
    // The first pair for each term (ignoring ASCII case) wins, and pairs stop at kMaxPairs.
    auto add_pair = [&](std::optional<NotePair> p) {
        if (p && r.pairs.size() < kMaxPairs && terms.insert(ascii_lower(p->term)).second)
            r.pairs.push_back(std::move(*p));
    };
    const std::vector<std::string> lines = split(markdown, '\n');
    std::size_t i = 0;
    if (!lines.empty() && trim_ascii(lines[0]) == "---")
        for (std::size_t j = 1; j < lines.size() && j < 400; ++j)
            if (trim_ascii(lines[j]) == "---" || trim_ascii(lines[j]) == "...") {
                i = j + 1;
                break;
            }
    std::string paragraph;
    std::vector<std::string> bold_later;
    // Each sentence kept (at least 4 words and 10 letters) records its position among kept
    // sentences as its order.
    auto flush = [&] {
        if (paragraph.empty()) return;
        for (const std::string& raw : split_sentences(paragraph)) {
            std::string plain = strip_markup(raw);
            if (word_count(plain) >= 4 && letters_in(plain) >= 10 && r.sentences.size() < kMaxSentences)
                r.sentences.push_back({cut(plain, 1500), r.sentences.size()});
            // "**Term** is ..." opening a sentence defines it; elsewhere a bold term is shown in
            // the sentence that uses it.
            if (starts_with(raw, "**") || starts_with(raw, "__"))
                if (auto p = pair_in_line(raw)) add_pair(std::move(p));
            // Each bold term not yet defined becomes an in-context pair whose definition is its
            // own sentence with the term blanked out.
            for (const std::string& b : bold_spans(raw)) {
                if (terms.count(ascii_lower(b))) continue;
                auto blanked = blank_out(plain, b);
                if (!blanked || word_count(plain) < 4) continue;
                auto p = note_pair(b, *blanked);
                if (p) p->in_context = true;
                add_pair(std::move(p));
            }
        }
        paragraph.clear();
    };
    bool fence = false;
    bool last_was_table_row = false;
    for (; i < lines.size(); ++i) {
        std::string_view t = trim_ascii(lines[i]);
        // Any line starting with a fence mark toggles fence state, and everything inside a fence
        // is ignored.
        if (starts_with(t, "```") || starts_with(t, "~~~")) {
            flush();
            fence = !fence;
            continue;
        }
        if (fence) continue;
        bool table_row = !t.empty() && t[0] == '|';
        if (table_row) {
            flush();
            std::vector<std::string> cells;
            for (auto& c : split(t.substr(1), '|')) cells.push_back(trim(c));
            // A row ending in "|" leaves an empty last cell, which is dropped.
            if (!cells.empty() && cells.back().empty()) cells.pop_back();
            bool separator = !cells.empty() && std::all_of(cells.begin(), cells.end(), [](const std::string& c) {
                return !c.empty() && c.find_first_not_of("-: ") == std::string::npos;
            });
            // For example, "| Term | Meaning |" first adds the pair Term/Meaning; the "|---|---|"
            // row after it takes that pair back and frees the term.
            if (separator) {
                // The row above was the table's head.
                if (last_was_table_row && !r.pairs.empty()) {
                    terms.erase(ascii_lower(r.pairs.back().term));
                    r.pairs.pop_back();
                }
            } else if (cells.size() >= 2) {
                std::vector<std::string> rest;
                for (std::size_t c = 1; c < cells.size(); ++c)
                    if (auto p = strip_markup(cells[c]); !p.empty()) rest.push_back(p);
                std::size_t before = r.pairs.size();
                add_pair(note_pair(strip_markup(cells[0]), join(rest, "; ")));
                // A head row that gave no pair has nothing to take back.
                last_was_table_row = r.pairs.size() > before;
                continue;
            }
            last_was_table_row = false;
            continue;
        }
        last_was_table_row = false;
        // Blank lines, HTML comments, headings and rules end the current paragraph.
        if (t.empty() || starts_with(t, "<!--") || t[0] == '#' || is_rule(t)) {
            flush();
            continue;
        }
        bool item = false;
        std::string_view body = without_marker(t, item);
        // Bold terms are collected from every line outside fences and tables, in first-seen order
        // without repeats, for gaps_text.
        for (const std::string& b : bold_spans(body))
            if (std::find(r.bold_terms.begin(), r.bold_terms.end(), b) == r.bold_terms.end()) r.bold_terms.push_back(b);
        // A line that is itself a definition ends the paragraph and never becomes a sentence.
        if (auto p = pair_in_line(body)) {
            flush();
            add_pair(std::move(p));
            continue;
        }
        // Flushing before and after makes each list item its own paragraph.
        if (item) flush();
        if (!paragraph.empty()) paragraph += ' ';
        paragraph += body;
        if (item) flush();
    }
    flush();
    return r;
}

// Returns no value for an unknown mode or when the chosen builder produced nothing usable;
// "experimental" runs the gap report and "anki" the flashcards.
std::optional<json> offline_result(const GenerateRequest& req) {
    const std::string& mode = req.mode;
    std::string content = req.content;
    if (mode == "canvas_summary") {
        // The sync lists the student's concept notes after the material; they aren't part of it.
        if (auto at = content.rfind("\n\nConcept notes: "); at != std::string::npos) content.resize(at);
    }
    json result = json::object();
    if (mode == "summary" || mode == "canvas_summary") {
        std::string text = summary_text(read_all(content, req.title));
        if (text.empty()) return std::nullopt;
        result["text"] = text;
    } else if (mode == "flashcards" || mode == "anki") {
        json cards = cards_result(read_all(content, req.title));
        if (cards.empty()) return std::nullopt;
        result["cards"] = std::move(cards);
    } else if (mode == "quiz") {
        json qs = quiz_result(read_all(content, req.title));
        if (qs.empty()) return std::nullopt;
        result["questions"] = std::move(qs);
    } else if (mode == "match") {
        json pairs = match_result(read_all(content, req.title));
        if (pairs.size() < 2) return std::nullopt;
        result["pairs"] = std::move(pairs);
    } else if (mode == "synthesis" || mode == "experimental") {
        auto sections = sections_of(content, req.title);
        std::string text = mode == "synthesis" ? synthesis_text(sections) : gaps_text(sections);
        if (text.empty()) return std::nullopt;
        result["text"] = text;
    } else if (mode == "chat") {
        std::string text = chat_text(content, req.title);
        if (text.empty()) return std::nullopt;
        result["text"] = text;
    } else {
        return std::nullopt;
    }
    return result;
}

}  // namespace lf::service
