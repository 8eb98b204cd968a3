// The note and history routes, and the store's life in the viewer: made at start, its baseline
// run beside the server, its index flushed on every way out.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "atlas_log.hpp"
#include "history_store.hpp"
#include "note_ops.hpp"
#include "paths.hpp"
#include "server.hpp"

namespace lf::atlas {

namespace {

constexpr std::size_t kSaveBody = 6000000;
constexpr std::size_t kSmallBody = 200000;
const char* const kGone = "That note or version isn't there anymore.";
const char* const kSynced =
    "This note is synced from Canvas or a calendar, so edits here would be undone by the next sync.";

// The viewer's store, or none when history is switched off (MIND_ATLAS_HISTORY=off, for
// measuring the viewer without it).
struct HistoryFeature {
    std::shared_ptr<History> store;
    std::atomic<bool> stop{false};
    std::thread baseline;

    ~HistoryFeature() {
        stop = true;
        if (baseline.joinable()) baseline.join();
        if (store) {
            store->settle();
            store->flush();
        }
    }
};

History* store_of(Call& c) { return c.viewer.features.get<HistoryFeature>().store.get(); }

std::string text_member(const json& body, const char* key, bool required) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        if (required) throw Refusal(400, std::string("\"") + key + "\" is missing.");
        return "";
    }
    if (!it->is_string()) throw Refusal(400, std::string("\"") + key + "\" must be text.");
    return it->get<std::string>();
}

void answer(Call& c, const SaveAnswer& a) { c.send_json(a.body, a.status, "application/json"); }

// The route's sentences for the refusals the page shows as they are.
[[noreturn]] void refuse(const NoteRefused& r) {
    if (r.status == 403) throw Refusal(403, kSynced);
    if (r.status == 404) throw Refusal(404, kGone);
    throw Refusal(r.status, r.what());
}

void note_get(Call& c) {
    auto text = note_text(c.viewer.brain, c.query("p"));
    if (!text) throw Refusal(404, kGone);
    c.send_json(json{{"text", *text}});
}

void noteraw_get(Call& c) {
    auto raw = note_raw(c.viewer.brain, c.query("p", 600));
    if (!raw) throw Refusal(404, kGone);
    c.send_json(*raw);
}

void history_get(Call& c) {
    History* store = store_of(c);
    if (!store) throw Refusal(404, "no history");
    if (!c.query("deleted", 600).empty()) return c.send_json(json{{"items", store->deleted_list()}});
    std::string h = c.query("h", 600);
    if (!h.empty()) {
        // Checked before it names a file: only an object of this store can be read.
        auto text = valid_hash(h) ? store->text(h) : std::nullopt;
        if (!text) throw Refusal(404, kGone);
        return c.send_json(json{{"text", *text}});
    }
    std::string p = c.query("p", 600);
    auto f = note_file(c.viewer.brain, p);
    json items = json::array();
    std::string rel = f ? f->rel : p + ".md";
    store->settle(rel);  // a save answered just before is listed
    for (const Version& v : store->versions(rel))
        items.push_back(json{{"t", v.t}, {"h", v.h}, {"s", v.s}, {"by", v.by}});
    c.send_json(json{{"items", std::move(items)}, {"live", f.has_value()}});
}

void savenote_post(Call& c) {
    std::string p = text_member(c.body, "p", true);
    std::string text = text_member(c.body, "text", true);
    std::string base = text_member(c.body, "base", false);
    try {
        SaveAnswer a = save_note(c.viewer.brain, store_of(c), p, text, base);
        if (a.status == 200) log_line("Saved: " + p);
        answer(c, a);
    } catch (const NoteRefused& r) {
        refuse(r);
    }
}

void restore_post(Call& c) {
    std::string p = text_member(c.body, "p", true);
    std::string h = text_member(c.body, "h", true);
    std::string mode = text_member(c.body, "mode", false);
    if (mode.empty()) mode = "copy";
    std::string base = text_member(c.body, "base", false);
    try {
        SaveAnswer a = restore(c.viewer.brain, store_of(c), p, h, mode, base);
        if (a.status == 200) log_line("Restored: " + p);
        answer(c, a);
    } catch (const NoteRefused& r) {
        refuse(r);
    }
}

bool history_off() {
    auto v = env_var("MIND_ATLAS_HISTORY");
    return v && *v == "off";
}

const ViewerExtension history_start("history", [](Viewer& v) {
    auto feature = std::make_shared<HistoryFeature>();
    if (!history_off()) {
        feature->store = std::make_shared<History>(history_folder(v.brain.vault));
        feature->store->set_vault(v.brain.vault);
        v.brain.history = feature->store;
        std::weak_ptr<History> weak = feature->store;
        add_shutdown_hook([weak] {
            if (auto s = weak.lock()) {
                s->settle();  // a save's copy queued just before the end is kept too
                s->flush();
            }
        });
        Brain& brain = v.brain;
        HistoryFeature& f = *feature;
        // Beside the server, at a lower priority: the first page is never kept waiting by it.
        f.baseline = std::thread([&brain, &f] {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
            try {
                f.store->baseline(brain, f.stop);
            } catch (const std::exception& e) {
                log_line(std::string("(history error: ") + e.what() + ")");
            }
        });
    }
    v.features.attach(std::move(feature));
});

const RouteModule history_routes("history", [](RouteTable& t) {
    t.get("/note", note_get);
    t.get("/noteraw", noteraw_get);
    t.get("/history", history_get);
    t.post_json("/savenote", kSaveBody, savenote_post);
    t.post_json("/restore", kSmallBody, restore_post);
});

}  // namespace

}  // namespace lf::atlas
