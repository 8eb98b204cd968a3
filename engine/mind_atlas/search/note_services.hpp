#pragma once
// Read-only services over the vault's text: full-text search with snippets, the note health
// report with its duplicate finder, and similar notes. They never change the vault.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brain.hpp"
#include "json.hpp"
#include "note_texts.hpp"

namespace lf::atlas::search {

struct Hit {
    int i = 0;      // node
    std::string s;  // snippet
    int n = 0;      // non-overlapping matches
};

struct Similar {
    int i = 0;
    double s = 0;                // score, 3 decimals
    std::vector<std::string> w;  // up to 4 shared words
};

struct Dupe {
    int a = 0, b = 0;
    double score = 0;
    std::string reason;
};

struct Health {
    std::vector<int> summary, orphans, nohead, tiny, stale, notype;
    std::vector<Dupe> dupes;
    json to_json() const;
};

// Notes left out of health and similar notes: the diary and the generated calendar and task
// lists.
bool excluded_note(const std::string& name, int layer);
// The duplicate-name key: lower-cased, "(2)" or "copy" at the end dropped, letters and digits.
std::string dupe_name_key(const std::string& name);

class NoteServices {
public:
    std::vector<Hit> search(Brain& brain, const std::string& query, std::size_t limit = 60);
    Health health(Brain& brain, int64_t now_seconds);
    std::vector<Similar> similar(Brain& brain, const std::string& path, std::size_t limit = 8);

    TextCache texts;

private:
    struct Live {
        int i;
        std::string rel;  // with ".md"
    };
    std::vector<Live> live_notes(Brain& brain);

    // The duplicate-text pairs of the last report and the notes (index, text version) they
    // came from: the same notes unchanged give the same pairs.
    std::mutex dupes_mu_;
    std::vector<std::pair<int, uint64_t>> dupes_of_;
    std::vector<Dupe> text_dupes_;
};

json hits_json(const std::vector<Hit>& hits);
json similar_json(const std::vector<Similar>& items);

}  // namespace lf::atlas::search
