// The extras in their slots after a full sync, and the two commands that run them over the
// notes already in the vault.
#include "course.hpp"
#include "extras.hpp"

namespace lf::canvas {

AfterSyncExtras default_extras() {
    AfterSyncExtras e;
    e.concept_links = [](Sync& s) { link_concepts(s, s.new_paths); };
    e.unit_matching = [](Sync& s) { match_units(s); };
    e.tasks_note = [](Sync& s) { write_tasks_note(s); };
    e.daily_note = [](Sync& s) { update_daily(s); };
    e.weekly_review = [](Sync& s) { weekly_review(s); };
    e.alerts = [](Sync& s) {
        Notifier n(s.cfg, [&s] { return s.now; });
        send_alerts(s, n);
    };
    e.summarize = [](Sync& s) { summarize_paths(s, s.new_paths); };
    return e;
}

void Sync::link_existing() {
    out("Linked " + std::to_string(link_concepts(*this, term_notes(*this))) + " note(s) to concept notes.");
    safe(*this, "unit matching", [this] { match_units(*this); });
    out("Matched Canvas pages to study-guide units.");
}

void Sync::summarize_existing() { summarize_paths(*this, term_notes(*this)); }

}  // namespace lf::canvas
