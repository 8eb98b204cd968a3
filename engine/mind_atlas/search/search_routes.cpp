// Routes of search, note health, similar notes and the vault's PDFs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "engine_env.hpp"
#include "note_services.hpp"
#include "pdfs.hpp"
#include "server.hpp"

namespace lf::atlas::search {

namespace {

// 1 MiB, the largest single read `send_file` makes.
constexpr std::size_t kBlock = 1u << 20;

// One per viewer: the note services and the reader's files live as long as the viewer does.
struct SearchState {
    NoteServices notes;
    PdfjsFiles pdfjs;
    explicit SearchState(fs::path pdfjs_folder) : pdfjs(std::move(pdfjs_folder), pdfjs_bases()) {}
};

// Owned through a `shared_ptr` captured by the content provider, so the descriptor stays open
// until the response's provider is released, not just until `send_file` returns.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Streams a regular file in 1 MiB blocks; a connection that breaks mid-way just ends.
bool send_file(Call& c, const fs::path& path, const char* type, const char* cache) {
    // Returns false only when the file can't be opened as a regular file; the callers turn that
    // into a refusal.
    struct stat st {};
    auto file = std::make_shared<OpenFile>();
    file->fd = open_regular_file(path, st);
    if (file->fd < 0) return false;
    // The length promised to the client is fixed here, at open time.
    auto size = static_cast<std::size_t>(st.st_size);
    c.res.status = 200;
    c.res.set_header("Cache-Control", cache);
    c.res.set_content_provider(size, type,
                               [file, size](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                   // Reads at most 1 MiB per call at the requested offset; the
                                   // provider is called again for the remainder.
                                   std::vector<char> buf(std::min(kBlock, length));
                                   ssize_t n;
                                   do n = ::pread(file->fd, buf.data(), buf.size(), static_cast<off_t>(offset));
                                   while (n < 0 && errno == EINTR);
                                   // The file shrank or failed under us: the promised length can't be kept, so the
                                   // connection is dropped rather than padded.
                                   if (n <= 0 || static_cast<std::size_t>(n) > size - offset) return false;
                                   return sink.write(buf.data(), static_cast<std::size_t>(n));
                               });
    return true;
}

void search_route(Call& c) {
    auto& s = c.viewer.features.get<SearchState>();
    // The query text is read from parameter `q`, and the hits are wrapped as `results`.
    c.send_json(json{{"results", hits_json(s.notes.search(c.viewer.brain, c.query("q", 200)))}});
}

void similar_route(Call& c) {
    auto& s = c.viewer.features.get<SearchState>();
    c.send_json(json{{"items", similar_json(s.notes.similar(c.viewer.brain, c.query("p", 400)))}});
}

void health_route(Call& c) {
    auto& s = c.viewer.features.get<SearchState>();
    // The current time in seconds is handed in, so the report is computed against the moment of
    // the request.
    c.send_json(s.notes.health(c.viewer.brain, static_cast<int64_t>(std::time(nullptr))).to_json(), 200,
                "application/json");
}

void pdfs_route(Call& c) { c.send_json(json{{"items", pdf_list(c.viewer.brain)}}); }

void pdf_route(Call& c) {
    // An unacceptable path and an unreadable file both give the same 404.
    auto path = pdf_path(c.viewer.brain.vault, c.query("p", 2000));
    if (!path || !send_file(c, *path, "application/pdf", "private, max-age=60"))
        throw Refusal(404, "That PDF isn't in the vault.");
}

void pdfjs_route(Call& c) {
    auto& s = c.viewer.features.get<SearchState>();
    // The rest of the path after "/pdfjs/" is used as the file name. `file` rejects any name
    // without a digest, so this also ends in the 503 below.
    std::string name = c.req.path.substr(std::string("/pdfjs/").size());
    auto path = s.pdfjs.file(name);
    if (!path)
        throw Refusal(503, "The PDF reader couldn't be downloaded. Check the internet connection and try again.");
    if (!send_file(c, *path, "text/javascript; charset=utf-8", "max-age=86400"))
        throw Refusal(503, "The PDF reader couldn't be read from its folder.");
}

const ViewerExtension search_state("search", [](Viewer& v) {
    // The folder includes `kPdfjsVersion`, so each reader version gets its own folder and its own
    // verified files.
    auto& state =
        v.features.attach(std::make_shared<SearchState>(engine::data_dir() / "mind_atlas_pdfjs" / kPdfjsVersion));
    // A deleted note's text leaves the cache with it.
    Brain& brain = v.brain;
    v.watcher_hooks.on_event("search", [&state, &brain](const json& ev) {
        // Only delete events with an integer index `i` matter; all other events are ignored.
        if (ev.value("kind", "") != "delete" || !ev.contains("i") || !ev["i"].is_number_integer()) return;
        int i = ev["i"].get<int>();
        std::string rel;
        {
            // The index is mapped to its path under the brain lock and bounds-checked there. The
            // cache entry is then dropped after the lock is released.
            std::lock_guard<std::recursive_mutex> g(brain.lock);
            if (i < 0 || i >= static_cast<int>(brain.relof.size())) return;
            rel = brain.relof[static_cast<std::size_t>(i)];
        }
        state.notes.texts.forget(rel);
    });
});

const RouteModule search_routes("search", [](RouteTable& t) {
    // All six routes answer GET. The reader's files share one prefix route and are told apart by
    // the name after it.
    t.get("/search", search_route);
    t.get("/similar", similar_route);
    t.get("/health", health_route);
    t.get("/pdfs", pdfs_route);
    t.get("/pdf", pdf_route);
    t.get_prefix("/pdfjs/", pdfjs_route);
});

}  // namespace

}  // namespace lf::atlas::search
