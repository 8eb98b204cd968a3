/*
 * Answers three read-only queries over the vault's text: substring search with snippets, a health
 * report that flags notes and finds duplicates, and a ranked list of notes similar to one. Each
 * query copies node indices and paths out of the Brain under its recursive lock, then reads files
 * without that lock through the shared TextCache, using a descriptor opened on the vault
 * directory. The text-duplicate pairs are cached under dupes_mu_ with the (index, version)
 * signature of the notes they came from, so an unchanged set of notes reuses them. The JSON
 * helpers at the end turn the result structs into arrays.
 */
#include "note_services.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <set>
#include <unordered_set>

#include <unicode/uchar.h>

#include "text.hpp"

namespace lf::atlas::search {

namespace {

// The final cap on duplicate pairs in a report; the text finder keeps twice this many so that
// pairs dropped as same-name duplicates still leave enough.
constexpr std::size_t kMaxDupes = 40;
// Layer numbers compared against Node::l by the health checks and by excluded_note.
constexpr int kUnits = 2, kCanvas = 3, kConcepts = 0, kTasks = 4, kDiary = 6;

// Owns a read-only descriptor on the vault directory for fstatat and openat; fd is negative when
// the open failed, and callers test that before use. It is closed on scope exit.
struct VaultFd {
    int fd;
    explicit VaultFd(const fs::path& p) : fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~VaultFd() {
        if (fd >= 0) ::close(fd);
    }
};

// Counts code points by counting every byte that is not a UTF-8 continuation byte (10xxxxxx); "é"
// (two bytes) followed by "a" gives 2.
std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Steps `count` characters back (or forward) from a character boundary.
std::size_t back_chars(std::string_view s, std::size_t pos, std::size_t count) {
    // Each step moves one byte back, then past any continuation bytes, so pos lands on a lead
    // byte; it stops at 0, so 48 characters back from offset 10 gives 0.
    while (count > 0 && pos > 0) {
        --pos;
        while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
        --count;
    }
    return pos;
}
// Mirror of back_chars: steps over a lead byte and its continuation bytes, stopping at s.size(),
// so the result never passes the end.
std::size_t forward_chars(std::string_view s, std::size_t pos, std::size_t count) {
    while (count > 0 && pos < s.size()) {
        ++pos;
        while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
        --count;
    }
    return pos;
}

// Byte search with memmem from offset from; nullptr when there is no match or from is past the
// end.
const char* find(std::string_view hay, std::size_t from, std::string_view needle) {
    if (from > hay.size()) return nullptr;
    return static_cast<const char*>(::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size()));
}

// A sparse vector over word ids, sorted by id.
using Vec = std::vector<std::pair<uint32_t, double>>;

// Merge-walks two id-sorted sparse vectors, multiplying only ids present in both:
// {(1,.6),(4,.8)}·{(4,.5)} = 0.4. Both must be sorted by id.
double dot(const Vec& a, const Vec& b) {
    double s = 0;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].first < b[j].first) ++i;
        else if (a[i].first > b[j].first) ++j;
        else s += a[i++].second * b[j++].second;
    }
    return s;
}

// A note's node index with its cached text, which the shared pointer keeps alive while the
// duplicate finders read its health facts.
struct Analysed {
    int i;
    std::shared_ptr<const NoteText> text;
};

// Notes with exactly the same word counts: the same text whatever words it holds, even when
// every one of them is common (ten copies of one note make each of its words common).
std::vector<Dupe> same_words_of(const std::vector<Analysed>& analysed, std::set<std::pair<int, int>>& pairs) {
    // Equal (id, count) lists always hash alike; the exact comparison below throws out hash
    // collisions.
    std::unordered_map<uint64_t, std::vector<std::size_t>> by_hash;
    for (std::size_t k = 0; k < analysed.size(); ++k) {
        uint64_t h = 1469598103934665603ull;  // FNV-1a over (id, count)
        for (const auto& [id, c] : analysed[k].text->health().dup_words)
            for (uint64_t v : {uint64_t(id), uint64_t(c)}) h = (h ^ v) * 1099511628211ull;
        by_hash[h].push_back(k);
    }
    std::vector<Dupe> found;
    for (const auto& [h, group] : by_hash)
        for (std::size_t x = 0; x < group.size(); ++x)
            for (std::size_t y = x + 1; y < group.size(); ++y) {
                const Analysed &p = analysed[group[x]], &q = analysed[group[y]];
                // Notes with no counted words would all share one hash, so an empty list is never
                // paired.
                if (p.text->health().dup_words.empty() || p.text->health().dup_words != q.text->health().dup_words)
                    continue;
                // Pairs are stored smaller index first so the set catches a pair met twice.
                int a = std::min(p.i, q.i), b = std::max(p.i, q.i);
                if (pairs.insert({a, b}).second) found.push_back({a, b, 1.0, "almost the same text"});
            }
    return found;
}

// Almost the same text: the cosine of the word-count vectors once the very common words are
// left out. Each vector is made unit length over the words that count, so two identical notes
// score 1 however many common words they also hold.
std::vector<Dupe> text_dupes_of(const std::vector<Analysed>& analysed) {
    // Seeding pairs with the identical-count matches keeps the cosine pass below from adding them
    // again.
    std::set<std::pair<int, int>> pairs;
    std::vector<Dupe> found = same_words_of(analysed, pairs);
    // Each vector, its words ordered rarest first, is indexed only up to where the words left
    // (its "suffix") have a length under 70 % of the threshold. A note is then probed with all its
    // words against the earlier notes' indexed words, adding up their part of the dot product:
    // the suffix adds at most its length (the probing vector has length 1), so a pair whose
    // indexed part plus the other's suffix length stays under the threshold can't reach it, and
    // only the few left are compared whole.
    constexpr double kSame = 0.85;
    constexpr double kSuffix = kSame * 0.7;
    const std::size_t vocab = word_count();
    // df[id] is how many analysed notes contain the word; sized to the whole dictionary because
    // ids come from the shared one.
    std::vector<uint32_t> df(vocab, 0);
    for (const Analysed& a : analysed)
        for (const auto& [id, c] : a.text->health().dup_words) ++df[id];
    // A word is common when more notes hold it than the larger of 8 and a quarter of the notes:
    // with 100 notes, more than 25.
    const uint32_t common = static_cast<uint32_t>(std::max<std::size_t>(8, analysed.size() / 4));
    std::vector<Vec> vecs(analysed.size());
    std::vector<double> suffix_len(analysed.size(), 0.0);
    std::vector<std::vector<std::pair<uint32_t, float>>> postings(vocab);
    std::vector<uint32_t> seen(analysed.size(), UINT32_MAX);  // last note a candidate was found for
    std::vector<double> partial(analysed.size(), 0.0);
    std::vector<uint32_t> candidates;
    Vec order;
    for (std::size_t k = 0; k < analysed.size(); ++k) {
        const WordCounts& wc = analysed[k].text->health().dup_words;
        double norm = 0;
        for (const auto& [id, c] : wc)
            if (df[id] <= common) norm += double(c) * double(c);
        norm = std::sqrt(norm);
        // A note whose words are all common gets no vector, is never indexed, and can only match
        // through same_words_of.
        if (norm == 0) continue;
        for (const auto& [id, c] : wc)
            if (df[id] <= common) vecs[k].emplace_back(id, double(c) / norm);

        // Note k probes before it is indexed, so it meets only earlier notes and each pair is
        // scored once.
        candidates.clear();
        for (const auto& [id, w] : vecs[k])
            for (const auto& [other, ow] : postings[id]) {
                // seen marks notes that already have a partial sum for this probe, so partial is
                // reset on the first hit only instead of clearing the whole array for every note.
                if (seen[other] != k)
                    seen[other] = static_cast<uint32_t>(k), partial[other] = 0, candidates.push_back(other);
                partial[other] += w * double(ow);
            }
        for (uint32_t other : candidates) {
            // An upper bound on the cosine: the indexed part found plus the other note's suffix
            // length; 0.5 + 0.3 = 0.8 is under 0.85 and skipped without a full dot product. The
            // slack keeps rounding from dropping a borderline pair.
            if (partial[other] + suffix_len[other] < kSame - 1e-4) continue;
            double score = dot(vecs[other], vecs[k]);
            if (score < kSame - 1e-9) continue;
            int a = std::min(analysed[other].i, analysed[k].i), b = std::max(analysed[other].i, analysed[k].i);
            // The reported score is rounded to two decimals; a pair already found with identical
            // counts is not added again.
            if (pairs.insert({a, b}).second)
                found.push_back({a, b, std::round(score * 100) / 100, "almost the same text"});
        }

        order = vecs[k];
        // Rarest first, ties by id, so the indexed prefix holds the rare words and the unindexed
        // suffix the most common ones.
        std::sort(order.begin(), order.end(), [&](const auto& x, const auto& y) {
            uint32_t dx = df[x.first], dy = df[y.first];
            return dx != dy ? dx < dy : x.first < y.first;
        });
        double suffix = 0;
        std::size_t cut = order.size();
        // Words are peeled off the common end while their squared weights sum under kSuffix
        // squared, so suffix_len stays below kSuffix.
        while (cut > 0 && suffix + order[cut - 1].second * order[cut - 1].second < kSuffix * kSuffix) {
            suffix += order[cut - 1].second * order[cut - 1].second;
            --cut;
        }
        suffix_len[k] = std::sqrt(suffix);
        for (std::size_t p = 0; p < cut; ++p)
            postings[order[p].first].emplace_back(static_cast<uint32_t>(k), static_cast<float>(order[p].second));
    }
    // Same-name pairs, at most kMaxDupes of them, are the only ones that can come before these.
    std::stable_sort(found.begin(), found.end(), [](const Dupe& x, const Dupe& y) {
        // Highest score first, then by pair, so ties come out in the same order on every run.
        return x.score != y.score ? x.score > y.score : std::pair(x.a, x.b) < std::pair(y.a, y.b);
    });
    if (found.size() > 2 * kMaxDupes) found.resize(2 * kMaxDupes);
    return found;
}

}  // namespace

// The kDiary layer is always excluded; otherwise the lower-cased name is compared with three fixed
// names and a "calendar" ending, so "Work Calendar" is excluded.
bool excluded_note(const std::string& name, int layer) {
    if (layer == kDiary) return true;
    std::string low = lower_key(name);
    return low == "reminders" || low == "canvas tasks" || low == "weekly tasks" || ends_with(low, "calendar");
}

// Traced: "Report (12)" lowers to "report (12)", loses "(12)" and the blank, and keeps only
// alphanumeric code points, giving "report", the same key as "Report". A name of only symbols
// gives an empty key, which health skips.
std::string dupe_name_key(const std::string& name) {
    std::string low = lower_key(name);
    auto strip_blanks = [&] {
        while (!low.empty() && (low.back() == ' ' || low.back() == '\t')) low.pop_back();
    };
    // "(12)" or "copy" at the end, with the blanks before it
    if (!low.empty() && low.back() == ')') {
        std::size_t open = low.rfind('(');
        // open + 2 < size asks for at least one digit between the parentheses, so "()" is kept.
        if (open != std::string::npos && open + 2 < low.size() &&
            std::all_of(low.begin() + static_cast<long>(open) + 1, low.end() - 1,
                        [](char c) { return c >= '0' && c <= '9'; })) {
            low.resize(open);
            strip_blanks();
        }
    } else if (ends_with(low, "copy")) {
        // The ending goes even with nothing before it, so "photocopy" keys as "photo".
        low.resize(low.size() - 4);
        strip_blanks();
    }
    std::string key;
    std::u32string cps = utf8_to_u32(low);
    for (char32_t cp : cps)
        if (u_isalnum(static_cast<UChar32>(cp))) append_utf8(key, cp);
    return key;
}

// Copies the index and path of every node not in brain.dead under the brain's lock, so callers can
// read files after it is released.
std::vector<NoteServices::Live> NoteServices::live_notes(Brain& brain) {
    std::vector<Live> out;
    std::lock_guard<std::recursive_mutex> g(brain.lock);
    out.reserve(brain.live_count());
    for (std::size_t i = 0; i < brain.nodes.size(); ++i)
        if (!brain.dead.count(static_cast<int>(i))) out.push_back({static_cast<int>(i), brain.relof[i]});
    return out;
}

// ---- search ----

std::vector<Hit> NoteServices::search(Brain& brain, const std::string& query, std::size_t limit) {
    // The query goes through the same flattening and lower-casing as NoteText::lower, so line
    // breaks or capitals in it still match; fewer than two characters gives no hits.
    std::string q = lower_text(trim(flatten(drop_invalid_utf8(query))));
    if (count_chars(q) < 2) return {};
    std::vector<Live> notes = live_notes(brain);
    VaultFd vault(brain.vault);
    if (vault.fd < 0) return {};

    struct Found {
        int i;
        int n;
        std::size_t pos;
        std::shared_ptr<const NoteText> text;
    };
    std::vector<Found> found;
    for (const Live& note : notes) {
        auto t = texts.get(vault.fd, note.rel);
        if (!t) continue;
        std::string_view low = t->lower;
        const char* at = find(low, 0, q);
        if (!at) continue;
        std::size_t pos = static_cast<std::size_t>(at - low.data());
        int n = 0;
        // Each search resumes after the end of the last match, so "aa" in "aaaa" counts 2, not 3.
        for (const char* p = at; p; p = find(low, static_cast<std::size_t>(p - low.data()) + q.size(), q)) ++n;
        found.push_back({note.i, n, pos, std::move(t)});
    }
    // Stable sort keeps vault order among equal counts; the limit is applied before snippets, so
    // only kept hits pay for flat().
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.n > b.n; });
    if (found.size() > limit) found.resize(limit);

    std::vector<Hit> hits;
    hits.reserve(found.size());
    for (const Found& f : found) {
        std::string flat = f.text->flat();
        // pos is an offset into the lower-cased text; flat_offset maps it into flat(), whose
        // length can differ where lower-casing changed a character's byte count.
        std::size_t start = f.text->flat_offset(f.pos);
        std::size_t end = f.text->flat_offset(f.pos + q.size());
        // The snippet spans up to 48 characters before the match and 72 after it, cut on code
        // point boundaries; a leading ellipsis appears only when text was cut there, the trailing
        // one always.
        std::size_t from = back_chars(flat, start, 48);
        std::size_t to = forward_chars(flat, end, 72);
        std::string s = trim(std::string_view(flat).substr(from, to - from));
        hits.push_back({f.i, (from > 0 ? "\u2026" : "") + s + "\u2026", f.n});
    }
    return hits;
}

// ---- health ----

json Health::to_json() const {
    // Each dupe becomes a four-element array [a, b, score, reason]; the flag lists go out as plain
    // index arrays.
    json d = json::array();
    for (const Dupe& x : dupes) d.push_back(json::array({x.a, x.b, x.score, x.reason}));
    return json{{"summary", summary}, {"orphans", orphans}, {"nohead", nohead}, {"tiny", tiny},
                {"stale", stale},     {"notype", notype},   {"dupes", d}};
}

// Row facts are copied under the lock; the file checks run after it is released.
Health NoteServices::health(Brain& brain, int64_t now) {
    struct Row {
        int i;
        std::string rel, name;
        int layer;
        int64_t m;
        std::size_t edges;
    };
    std::vector<Row> rows;
    {
        std::lock_guard<std::recursive_mutex> g(brain.lock);
        for (std::size_t k = 0; k < brain.nodes.size(); ++k) {
            int i = static_cast<int>(k);
            if (brain.dead.count(i)) continue;
            const Node& n = brain.nodes[k];
            // edges is the neighbour count, which decides the orphan flag.
            rows.push_back({i, brain.relof[k], n.n, n.l, n.m, brain.nbrs(i).size()});
        }
    }
    VaultFd vault(brain.vault);
    Health h;
    std::unordered_map<std::string, std::vector<int>> by_key;
    std::vector<std::string> key_order;
    std::vector<Analysed> analysed;
    for (const Row& r : rows) {
        // Excluded notes and anything under "07 templates/" are left out of every check, including
        // duplicates.
        if (excluded_note(r.name, r.layer) || lower_key(r.rel).rfind("07 templates/", 0) == 0) continue;
        // If the vault can't be opened every note lacks text, so the report comes back empty.
        auto t = vault.fd >= 0 ? texts.get(vault.fd, r.rel) : nullptr;
        if (!t) continue;
        const HealthFacts& f = t->health();
        bool units = r.layer == kUnits, canvas = r.layer == kCanvas;
        // words counts letter runs of two or more in the body. Summary: unit or canvas notes of
        // 60+ words without a Summary heading; nohead: over 400 words and no heading; tiny: under
        // 15 words outside canvas and task layers.
        if ((units || canvas) && f.words >= 60 && !f.summary_heading) h.summary.push_back(r.i);
        if (r.edges == 0) h.orphans.push_back(r.i);
        if (f.words > 400 && !f.heading) h.nohead.push_back(r.i);
        if (f.words < 15 && !canvas && r.layer != kTasks) h.tiny.push_back(r.i);
        // Stale: a unit note whose m is more than 5184000 behind now.
        if (units && now - r.m > 5184000) h.stale.push_back(r.i);
        if ((units || canvas || r.layer == kConcepts) && !f.typed) h.notype.push_back(r.i);
        std::string key = dupe_name_key(r.name);
        if (!key.empty()) {
            // key_order keeps keys in first-seen order so same-name pairs come out in a fixed
            // order rather than the hash map's.
            auto [it, fresh] = by_key.try_emplace(key);
            if (fresh) key_order.push_back(key);
            it->second.push_back(r.i);
        }
        // Only notes of 40 words or more go to the text duplicate finder.
        if (f.words >= 40) analysed.push_back({r.i, std::move(t)});
    }

    std::set<std::pair<int, int>> same_name;
    // Same-name pairs come first among equal scores, so more than the list holds would only
    // be cut (a folder of a thousand "Untitled" notes would otherwise make half a million).
    for (const std::string& key : key_order) {
        const auto& group = by_key[key];
        // Both loops stop once kMaxDupes pairs exist, so one huge group of equal names costs
        // bounded work.
        for (std::size_t a = 0; a < group.size() && same_name.size() < kMaxDupes; ++a)
            for (std::size_t b = a + 1; b < group.size() && same_name.size() < kMaxDupes; ++b) {
                same_name.insert({group[a], group[b]});
                h.dupes.push_back({group[a], group[b], 1.0, "same name"});
            }
    }

    std::vector<std::pair<int, uint64_t>> sig;
    sig.reserve(analysed.size());
    // TextCache gives each reread a new version, so an equal signature means the same notes with
    // the same texts, and the cached pairs can be reused.
    for (const Analysed& a : analysed) sig.emplace_back(a.i, a.text->version);
    std::vector<Dupe> text_dupes;
    {
        std::lock_guard<std::mutex> g(dupes_mu_);
        // dupes_mu_ is held through the computation, so concurrent reports wait for one result
        // instead of both computing it.
        if (sig == dupes_of_) text_dupes = text_dupes_;
        else {
            text_dupes = text_dupes_of(analysed);
            dupes_of_ = std::move(sig);
            text_dupes_ = text_dupes;
        }
    }
    // A text pair that is also a same-name pair is dropped, leaving it once, as "same name".
    for (const Dupe& d : text_dupes)
        if (!same_name.count({d.a, d.b})) h.dupes.push_back(d);
    std::stable_sort(h.dupes.begin(), h.dupes.end(), [](const Dupe& x, const Dupe& y) {
        if (x.score != y.score) return x.score > y.score;
        if (x.reason != y.reason) return x.reason == "same name";
        return std::pair(x.a, x.b) < std::pair(y.a, y.b);
    });
    if (h.dupes.size() > kMaxDupes) h.dupes.resize(kMaxDupes);
    // Every flag list is cut to its first 80 notes, in node order.
    for (auto* list : {&h.summary, &h.orphans, &h.nohead, &h.tiny, &h.stale, &h.notype})
        if (list->size() > 80) list->resize(80);
    return h;
}

// ---- similar notes ----

std::vector<Similar> NoteServices::similar(Brain& brain, const std::string& path, std::size_t limit) {
    int target = -1;
    std::set<int> near;
    struct Row {
        int i;
        std::string rel;
    };
    std::vector<Row> rows;
    {
        std::lock_guard<std::recursive_mutex> g(brain.lock);
        // The path is looked up lower-cased; an unknown or dead note gives no results. The
        // target's neighbours are taken now so linked notes can be left out.
        auto it = brain.index.find(lower_key(path));
        if (it == brain.index.end() || !brain.is_live(it->second)) return {};
        target = it->second;
        near = brain.nbrs(target);
        for (std::size_t k = 0; k < brain.nodes.size(); ++k) {
            int i = static_cast<int>(k);
            if (brain.dead.count(i)) continue;
            // The target is kept even when its name or layer would exclude it, so it can be scored
            // against.
            if (i != target && excluded_note(brain.nodes[k].n, brain.nodes[k].l)) continue;
            rows.push_back({i, brain.relof[k]});
        }
    }
    VaultFd vault(brain.vault);
    if (vault.fd < 0) return {};
    struct Doc {
        int i;
        std::shared_ptr<const NoteText> text;
    };
    std::vector<Doc> docs;
    const WordCounts* mine = nullptr;
    std::shared_ptr<const NoteText> target_text;
    for (const Row& r : rows) {
        auto t = texts.get(vault.fd, r.rel);
        if (!t) continue;
        // Builds each note's word counts before any df counting reads them.
        t->similar_words();
        if (r.i == target) target_text = t;
        docs.push_back({r.i, std::move(t)});
    }
    if (!target_text) return {};
    mine = &target_text->similar_words();
    if (mine->empty()) return {};

    const std::size_t vocab = word_count();
    const double n_docs = double(docs.size());
    std::vector<uint32_t> df(vocab, 0);
    for (const Doc& d : docs)
        for (const auto& [id, c] : d.text->similar_words()) ++df[id];
    // Words in more than max(2, a quarter of the notes) notes weigh zero; the rest weigh
    // log(N/df). With 40 notes, a word in 4 weighs log 10 ≈ 2.30 and one in 11 or more weighs 0.
    const double most = std::max(2.0, 0.25 * n_docs);
    std::vector<double> weight(vocab, 0.0);
    for (std::size_t id = 0; id < vocab; ++id)
        if (df[id] > 0 && double(df[id]) <= most) weight[id] = std::log(n_docs / double(df[id]));

    std::vector<double> tv(vocab, 0.0);
    double tnorm = 0;
    for (const auto& [id, c] : *mine) {
        // Term value is (1 + log count) × weight: a word seen 3 times with weight 2 gives (1 +
        // 1.10) × 2 ≈ 4.20.
        tv[id] = (1 + std::log(double(c))) * weight[id];
        tnorm += tv[id] * tv[id];
    }
    tnorm = std::sqrt(tnorm);
    // A zero norm means every target word weighs zero; setting it to 1 avoids dividing by zero,
    // and every dp is then 0, so nothing is returned.
    if (tnorm == 0) tnorm = 1;

    std::vector<Similar> out;
    for (const Doc& d : docs) {
        // The target and notes linked to it are never suggested.
        if (d.i == target || near.count(d.i)) continue;
        double dp = 0, norm = 0;
        for (const auto& [id, c] : d.text->similar_words()) {
            double v = (1 + std::log(double(c))) * weight[id];
            norm += v * v;
            dp += v * tv[id];
        }
        if (dp <= 0) continue;
        norm = std::sqrt(norm);
        if (norm == 0) norm = 1;
        double score = dp / (tnorm * norm);
        // Cosines under 0.08 are dropped.
        if (score < 0.08) continue;
        out.push_back({d.i, score, {}});
    }
    std::stable_sort(out.begin(), out.end(), [](const Similar& a, const Similar& b) { return a.s > b.s; });
    if (out.size() > limit) out.resize(limit);
    std::unordered_map<int, const NoteText*> text_of;
    for (const Doc& d : docs) text_of[d.i] = d.text.get();
    for (Similar& s : out) {
        std::vector<std::pair<double, uint32_t>> shared;
        // For each kept note the shared words are ranked by the product of both term values and
        // the top four named.
        for (const auto& [id, c] : text_of[s.i]->similar_words()) {
            double v = (1 + std::log(double(c))) * weight[id];
            if (v > 0 && tv[id] > 0) shared.emplace_back(v * tv[id], id);
        }
        std::stable_sort(shared.begin(), shared.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t k = 0; k < shared.size() && k < 4; ++k) s.w.push_back(word_of(shared[k].second));
        // Rounded to three decimals only after sorting and cutting, so rounding can't change the
        // order.
        s.s = std::round(s.s * 1000) / 1000;
    }
    return out;
}

// One object per hit, with keys i, s and n.
json hits_json(const std::vector<Hit>& hits) {
    json out = json::array();
    for (const Hit& h : hits) out.push_back(json{{"i", h.i}, {"s", h.s}, {"n", h.n}});
    return out;
}

// One object per similar note, with keys i, s and w.
json similar_json(const std::vector<Similar>& items) {
    json out = json::array();
    for (const Similar& s : items) out.push_back(json{{"i", s.i}, {"s", s.s}, {"w", s.w}});
    return out;
}

}  // namespace lf::atlas::search
