#pragma once
// Reading, saving and restoring notes for the page's note windows and editor. A save keeps the
// old text in the history first and never overwrites a change made elsewhere meanwhile.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "brain.hpp"
#include "json.hpp"

namespace lf::atlas {

class History;

// A refused note operation: the status for the route and a short reason ("no such note",
// "synced", "too long", "no history", "no such version", "bad path", "outside the vault") or
// the sentence of a file error.
struct NoteRefused : std::runtime_error {
    int status;
    NoteRefused(int s, const std::string& why) : std::runtime_error(why), status(s) {}
};

struct NoteFile {
    std::string rel;  // "/"-separated, with ".md"
    fs::path file;    // fully resolved, inside the vault
};

// The live note named by `p` (path without ".md", any case), if its file lies inside the vault.
std::optional<NoteFile> note_file(const Brain& brain, std::string_view p);
// Its text for reading: UTF-8 with bad bytes dropped, at most 1,000,000 characters.
std::optional<std::string> note_text(const Brain& brain, std::string_view p);
// Its text for editing: `text` (normalised), `mt` (modification time in ns, decimal) and `ro`.
std::optional<json> note_raw(const Brain& brain, std::string_view p);
// Notes the Canvas sync writes (a name "canvas tasks" or ending in "calendar", any case).
bool protected_note(std::string_view p);

struct SaveAnswer {
    int status = 200;  // 200 saved, 409 conflict
    json body;
};

// Saves `text` over the note unless `base` is given, stale and the file holds another text.
SaveAnswer save_note(Brain& brain, History* history, std::string_view p, std::string_view text,
                     const std::string& base = "", const std::string& by = "mind atlas");
// Puts a stored version back: over the note ("replace") or as a new note ("copy").
SaveAnswer restore(Brain& brain, History* history, std::string_view p, std::string_view h,
                   const std::string& mode = "copy", const std::string& base = "");

}  // namespace lf::atlas
