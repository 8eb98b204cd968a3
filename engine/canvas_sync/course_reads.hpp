#pragma once
// What one course's content reads from Canvas, read before any of it is written: over the
// client's kept connections at once, and without fetching pages that have not changed.
#include <optional>
#include <string>
#include <vector>

#include "course.hpp"

namespace lf::canvas {

// The calendar list's parameters for one course and entry type ("event" or "assignment").
Params calendar_params(const Sync& s, const json& c, const std::string& type);

// A page that need not be fetched again: its list entry shows the version recorded for it
// and its note is where the state says. What later steps need from its body is kept in the
// state ("pages": key -> {"title", "links"}), Google-document links only.
struct KnownPage {
    std::string title;
    std::vector<Link> google_links;
};
std::optional<KnownPage> known_page(const Sync& s, const std::string& key, const json& list_entry);
void remember_page(Sync& s, const std::string& key, const std::string& title, const std::vector<Link>& links);

// Fetches, in three rounds of independent calls, every list and record course_content will
// ask for; they are then answered from memory until the course ends. Throws as the client's
// prefetch does, before anything of the course is written.
void read_course(Sync& s, const json& c);

}  // namespace lf::canvas
