#pragma once
// The offline writer: answers every mode from the note text alone, with no model and no
// network. Summaries are the note's own best sentences; cards, quizzes and match pairs come from
// the note's own pairs ("term: meaning", "term - meaning", bold terms, table rows) and, when a
// note has too few, from its sentences with a key word left out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generate.hpp"

namespace lf::service {

struct NotePair {
    std::string term, definition;
    // The definition is the sentence the bold term stands in, with the term left out: the note
    // uses the term there but doesn't say what it means.
    bool in_context = false;
};

struct NoteSentence {
    std::string text;
    std::size_t order = 0;
};

// What the writer reads out of one note's Markdown.
struct NoteReading {
    std::vector<NoteSentence> sentences;
    std::vector<NotePair> pairs;
    // Bold terms the note uses, defined or not, in order.
    std::vector<std::string> bold_terms;
};

NoteReading read_note(std::string_view markdown);

// Lower-case words of three or more letters, without common words.
std::vector<std::string> content_words(std::string_view text);

// The mode's result, or nothing when the note gives nothing to work from for that mode.
std::optional<json> offline_result(const GenerateRequest& req);

}  // namespace lf::service
