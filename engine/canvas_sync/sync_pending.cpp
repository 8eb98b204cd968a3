// Steps of a sync that land with course content and the study extras. Each definition here
// is replaced (and this file shrinks) as those parts arrive; until then they say plainly
// what they do not do yet.
#include "sync.hpp"
#include "text.hpp"

namespace lf::canvas {

void Sync::summarize_existing() { out("Summaries of existing notes aren't available in this version yet."); }

void Sync::link_existing() { out("Linking existing notes isn't available in this version yet."); }

}  // namespace lf::canvas
