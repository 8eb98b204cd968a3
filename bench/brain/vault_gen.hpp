/*
 * Writes n linked notes under root across eight fixed folders and returns their paths relative to
 * root in index order, so note i sits at rels[i]. note_path alone maps an index to its file, so
 * generate and any caller rebuilding a path agree on it.
 */
#pragma once
// Generated vaults for the viewer's benchmarks: linked notes in school-like folders.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace lf::bench {

namespace fs = std::filesystem;

inline const char* kFolders[] = {"02 School/Grade 10/Fall/Biology/Units",
                                 "02 School/Grade 10/Fall/Chemistry",
                                 "02 School/Grade 10/Fall/History/Resources",
                                 "01 Daily",
                                 "Life/Ideas",
                                 "Projects/Robot",
                                 "00 Inbox",
                                 "03 Hobbies/Guitar"};

// The folder is i % 8: note 10 goes to "02 School/Grade 10/Fall/History/Resources/Note 10.md".
inline std::string note_path(int i) { return std::string(kFolders[i % 8]) + "/Note " + std::to_string(i) + ".md"; }

// About 1.5 KB per note: front matter, prose and five links (some to notes that don't exist).
inline std::vector<std::string> generate(const fs::path& root, int n) {
    // A fixed seed, so the same n yields the same links on every run.
    std::mt19937 rng(42);
    std::vector<std::string> rels;
    fs::create_directories(root / ".obsidian");
    std::string filler;
    for (int k = 0; k < 20; ++k) filler += "Photosynthesis turns light into chemical energy in the chloroplast. ";
    for (int i = 0; i < n; ++i) {
        std::string rel = note_path(i);
        fs::create_directories((root / rel).parent_path());
        std::string text = "---\ntype: " + std::string(i % 5 == 0 ? "unit-note" : "note") + "\n---\n# Note " +
                           std::to_string(i) + "\n\n" + filler.substr(0, 1200) + "\n\n";
        for (int l = 0; l < 5; ++l) {
            // Targets span 0 to n + n/20 - 1, so about one link in 21 names a note past the last;
            // with n = 10000, values 10000 to 10499 dangle.
            int t = static_cast<int>(rng() % static_cast<unsigned>(n + n / 20));
            text += "- [[Note " + std::to_string(t) + (l == 2 ? "#Section|alias" : "") + "]]\n";
        }
        std::ofstream(root / rel, std::ios::binary) << text;
        rels.push_back(rel);
    }
    return rels;
}

}  // namespace lf::bench
