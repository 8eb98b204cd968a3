// The vault's PDFs, the PDF reader's verified downloads, and the routes of search, health and
// similar notes on a live viewer.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "hash.hpp"
#include "search/pdfs.hpp"
#include "server_fixture.hpp"

namespace lf::test {
namespace {

using atlas::search::PdfjsFiles;

// A stand-in package mirror: serves the given files under /build and counts requests.
class Mirror {
public:
    // Name-to-content map the handler looks up by the path after /build/. Tests fill it before the
    // code under test asks for anything, and any name absent from it gets 404.
    std::map<std::string, std::string> files;
    // Atomic because the handler bumps it on the server thread while the test thread reads it. It
    // counts every hit, 404s included, which is how tests show that a file was fetched only once.
    std::atomic<int> requests{0};

    Mirror() {
        // Each request is counted and its User-Agent kept before the lookup, so requests for
        // unknown names still show up in the count.
        srv_.Get(R"(/build/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            ua_ = req.get_header_value("User-Agent");
            auto it = files.find(req.matches[1]);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            // Not a compressible type: the test server would otherwise spend seconds compressing.
            res.set_content(it->second, "application/octet-stream");
        });
        // Turns off Nagle's delay so small replies go out at once instead of waiting to be
        // coalesced.
        srv_.set_tcp_nodelay(true);
        // Bound before the thread starts: requests made at once find the port listening.
        port_ = srv_.bind_to_any_port("127.0.0.1");
        // The accept loop runs on its own thread until the destructor's stop() makes
        // listen_after_bind return.
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        // stop() before the loop runs would be lost and leave the thread listening for ever.
        while (!srv_.is_running()) std::this_thread::yield();
    }
    // stop() comes first so that the listening thread can end; join() would otherwise wait for
    // ever.
    ~Mirror() {
        srv_.stop();
        thread_.join();
    }
    // The /build prefix is part of the source URL, so the code under test appends "/<name>" to it.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/build"; }
    std::string user_agent() const { return ua_; }

private:
    httplib::Server srv_;
    int port_ = 0;
    std::thread thread_;
    std::string ua_;
};

// Binary mode, so downloaded and served bytes are compared exactly, with no newline translation.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh cache folder and a fresh mirror; digests hold the SHA-256 hex of the
// expected contents, so any other bytes fail verification.
class PdfReaderFiles : public ::testing::Test {
protected:
    TempDir dir;
    Mirror mirror;
    std::string main_js = "export const reader = 1;\n", worker_js = "self.onmessage = () => {};\n";
    // Members initialise in declaration order, so main_js and worker_js already hold their text
    // when the digests are computed from them.
    std::map<std::string, std::string> digests{{"pdf.min.mjs", sha256_hex(main_js)},
                                               {"pdf.worker.min.mjs", sha256_hex(worker_js)}};
    // The same layout the viewer uses under its data folder, as the 503 route test checks through
    // home.data_folder().
    fs::path folder() const { return dir.path() / "mind_atlas_pdfjs" / "6.2.108"; }
};

TEST_F(PdfReaderFiles, DownloadsOnceVerifiesAndKeepsTheFile) {
    mirror.files = {{"pdf.min.mjs", main_js}, {"pdf.worker.min.mjs", worker_js}};
    PdfjsFiles files(folder(), {mirror.base()}, digests);
    // stdout is captured around the first call because the "ready" line naming the final path is
    // part of what is checked.
    testing::internal::CaptureStdout();
    auto got = files.file("pdf.min.mjs");
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, folder() / "pdf.min.mjs");
    EXPECT_EQ(slurp(*got), main_js);
    EXPECT_NE(log.find("PDF reader ready: " + got->string()), std::string::npos) << log;
    // The downloader names itself with the same version that /version answers ("23").
    EXPECT_EQ(mirror.user_agent(), "MindAtlas/23");
    EXPECT_FALSE(fs::exists(folder() / "pdf.min.mjs.tmp"));
    // One request: asking for pdf.min.mjs does not also fetch the worker.
    EXPECT_EQ(mirror.requests, 1);
    // Again, and in a later run: the file on disk is used.
    EXPECT_TRUE(files.file("pdf.min.mjs"));
    // A new object over the same folder finds the verified file on disk and makes no request.
    PdfjsFiles later(folder(), {mirror.base()}, digests);
    EXPECT_TRUE(later.file("pdf.min.mjs"));
    EXPECT_EQ(mirror.requests, 1);
    // Only the two known names, never a path.
    for (const char* name : {"evil.js", "../pdf.min.mjs", "pdf.min.mjs/", ""}) EXPECT_FALSE(files.file(name)) << name;
    EXPECT_EQ(mirror.requests, 1);
    // A file changed on disk after it was checked is checked again and fetched anew.
    write_file(folder() / "pdf.min.mjs", "alert('changed');");
    auto again = files.file("pdf.min.mjs");
    ASSERT_TRUE(again);
    EXPECT_EQ(slurp(*again), main_js);
    EXPECT_EQ(mirror.requests, 2);
}

TEST_F(PdfReaderFiles, ATamperedDownloadIsNeverUsedAndTheNextSourceIsTried) {
    Mirror good;
    // One extra comment changes the hash, so this mirror's worker never verifies.
    mirror.files = {{"pdf.worker.min.mjs", worker_js + "/* added */"}};
    good.files = {{"pdf.worker.min.mjs", worker_js}};
    // A port from free_port that nothing in this test listens on, so the connection itself fails.
    std::string dead = "http://127.0.0.1:" + std::to_string(free_port()) + "/build";

    // Sources are tried in order: the dead one fails to connect, the mirror fails the digest, and
    // with none left file() returns empty. Each failure is logged.
    PdfjsFiles only_bad(folder(), {dead, mirror.base()}, digests);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(only_bad.file("pdf.worker.min.mjs"));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("(PDF reader download failed from " + dead + ": "), std::string::npos) << log;
    EXPECT_NE(
        log.find("(PDF reader download from " + mirror.base() + " didn't match its fingerprint, so it wasn't used)"),
        std::string::npos)
        << log;
    // Neither the final file nor its .tmp is left behind after a mismatch.
    EXPECT_FALSE(fs::exists(folder() / "pdf.worker.min.mjs"));
    EXPECT_FALSE(fs::exists(folder() / "pdf.worker.min.mjs.tmp"));

    // A tampered file already on disk is not served either.
    write_file(folder() / "pdf.worker.min.mjs", worker_js + "evil()");
    PdfjsFiles both(folder(), {mirror.base(), good.base()}, digests);
    auto got = both.file("pdf.worker.min.mjs");
    ASSERT_TRUE(got);
    EXPECT_EQ(slurp(*got), worker_js);
    EXPECT_EQ(good.requests, 1);
}

TEST(PdfReaderSources, TheEnvironmentNamesTheOnlySource) {
    {
        // A trailing slash on the override is dropped, and the override becomes the only source.
        ScopedEnv env("MA_PDFJS_BASE", "http://127.0.0.1:9/x/");
        EXPECT_EQ(atlas::search::pdfjs_bases(), std::vector<std::string>{"http://127.0.0.1:9/x"});
    }
    // nullopt leaves the variable unset, so the built-in defaults apply.
    ScopedEnv env("MA_PDFJS_BASE", std::nullopt);
    auto bases = atlas::search::pdfjs_bases();
    ASSERT_EQ(bases.size(), 2u);
    for (const auto& b : bases) {
        // rfind at position 0 is a starts-with test: every default must be https.
        EXPECT_EQ(b.rfind("https://", 0), 0u) << b;
        EXPECT_NE(b.find("pdfjs-dist@6.2.108/legacy/build"), std::string::npos) << b;
    }
}

// The package's own files pass the fixed digests. The package comes from npm (a development
// dependency); LF_PDFJS_DIST may name its folder.
TEST(PdfReaderSources, TheReleasedFilesMatchTheFixedDigests) {
    // Without the variable, the package is looked for four folders up from this source file.
    fs::path dist = std::getenv("LF_PDFJS_DIST")
                        ? fs::path(std::getenv("LF_PDFJS_DIST"))
                        : fs::path(__FILE__).parent_path() / "../../../../node_modules/pdfjs-dist";
    // Skips rather than fails when the package files are absent.
    if (!fs::exists(dist / "legacy/build/pdf.min.mjs")) GTEST_SKIP() << "pdfjs-dist is not installed (npm ci)";
    TempDir dir;
    Mirror mirror;
    for (const char* name : {"pdf.min.mjs", "pdf.worker.min.mjs"})
        mirror.files[name] = slurp(dist / "legacy/build" / name);
    // No digest map is passed, so file() checks against the defaults the constructor uses; each
    // released file must come back byte-equal.
    PdfjsFiles files(dir.path(), {mirror.base()});
    for (const char* name : {"pdf.min.mjs", "pdf.worker.min.mjs"}) {
        auto got = files.file(name);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(slurp(*got), mirror.files[name]);
    }
}

// ---------------- routes on a live viewer ----------------

class PdfRoutes : public LiveServer {
protected:
    // Declared before base: members initialise in order, so mirror.base() has its port when the
    // variable is set, before the viewer starts.
    Mirror mirror;
    ScopedEnv base{"MA_PDFJS_BASE", mirror.base()};
};

TEST_F(PdfRoutes, PdfFilesAreStreamedWholeAndOnlyFromTheVault) {
    // 2.5 MB, so the route must send a large body whole; the byte at k is k*131 mod 251 (k=2 gives
    // 11), so misplaced chunks would not match.
    std::string big(2'500'000, '\0');
    for (std::size_t k = 0; k < big.size(); ++k) big[k] = static_cast<char>((k * 131) % 251);
    big.replace(0, 5, "%PDF-");
    v.put("Bio/Book.pdf", big);
    v.put("Upper.PDF", "%PDF-1.4 upper");
    v.put("note.md", "text");
    // The entries after this one are what the route must refuse: a hidden folder, a link out of
    // the vault, a FIFO and a folder named like a PDF.
    v.put(".hidden/secret.pdf", "%PDF hidden");
    TempDir outside;
    write_file(outside / "out.pdf", "%PDF outside");
    fs::create_symlink(outside / "out.pdf", v.root() / "link-out.pdf");
    fs::create_symlink(v.root() / "Upper.PDF", v.root() / "link-in.pdf");
    // A FIFO would block anyone opening it for reading; the route must answer 404 instead.
    ASSERT_EQ(::mkfifo((v.root() / "fifo.pdf").c_str(), 0600), 0);
    fs::create_directory(v.root() / "folder.pdf");

    auto cli = client();
    auto r = cli.Get("/pdf?p=Bio%2FBook.pdf");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "private, max-age=60");
    EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(big.size()));
    // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print megabytes.
    EXPECT_TRUE(r->body == big);

    // Each p is put into the query as written, so %5C reaches the server as a backslash.
    struct Case {
        std::string p;
        int status;
    } cases[] = {
        {"%5CBio%5CBook.pdf", 200},  // backslashes are folder separators
        {"/Upper.PDF/", 200},        // outer slashes dropped; any case of ".pdf"
        {"link-in.pdf", 200},        // a link that stays inside the vault
        {"note.md", 404},
        {"../v/Bio/Book.pdf", 404},
        {"Bio/../Bio/Book.pdf", 404},
        {".hidden/secret.pdf", 404},
        {"link-out.pdf", 404},
        {"fifo.pdf", 404},
        {"folder.pdf", 404},
        {"missing.pdf", 404},
        {"", 404},
    };
    for (const Case& c : cases) {
        auto res = cli.Get("/pdf?p=" + c.p);
        ASSERT_TRUE(res) << c.p;
        EXPECT_EQ(res->status, c.status) << c.p;
        // Every refusal still has a JSON body with an "error" key.
        if (c.status == 404) {
            EXPECT_TRUE(json::parse(res->body).contains("error")) << c.p;
        }
    }
}

TEST_F(PdfRoutes, PdfListWalksLikeTheNoteScanNewestFirst) {
    v.put("Old.pdf", "12345");
    v.put("Sub/New.Pdf", "1234567");
    v.put(".trash/Gone.pdf", "x");
    v.put("Templates/Form.pdf", "x");
    v.put("readme.pdf.md", "x");
    TempDir outside;
    write_file(outside / "out.pdf", "x");
    fs::create_symlink(outside / "out.pdf", v.root() / "link-out.pdf");
    ASSERT_EQ(::mkfifo((v.root() / "fifo.pdf").c_str(), 0600), 0);
    // Dating Old.pdf 48 hours back makes newest-first order fixed: New first.
    fs::last_write_time(v.root() / "Old.pdf", fs::file_time_type::clock::now() - std::chrono::hours(48));
    auto r = client().Get("/pdfs");
    ASSERT_TRUE(r);
    json items = json::parse(r->body)["items"];
    ASSERT_EQ(items.size(), 2u) << items.dump();
    EXPECT_EQ(items[0]["p"], "Sub/New.Pdf");
    // n is the name without its extension; s is the size in bytes (7 for "1234567"); m is the
    // modification time.
    EXPECT_EQ(items[0]["n"], "New");
    EXPECT_EQ(items[0]["s"], 7);
    EXPECT_EQ(items[1]["p"], "Old.pdf");
    EXPECT_GT(items[0]["m"].get<int64_t>(), items[1]["m"].get<int64_t>());
}

TEST_F(PdfRoutes, PdfReaderScriptsAreServedOnlyWhenVerified) {
    // The mirror serves the wrong bytes, so verification fails through the route.
    mirror.files = {{"pdf.min.mjs", "not the release"}};
    testing::internal::CaptureStdout();
    auto r = client().Get("/pdfjs/pdf.min.mjs");
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_TRUE(json::parse(r->body).contains("error"));
    EXPECT_NE(log.find("didn't match its fingerprint, so it wasn't used"), std::string::npos) << log;
    // Nothing unverified is stored in the viewer's cache folder.
    EXPECT_FALSE(fs::exists(home.data_folder() / "engine-data/mind_atlas_pdfjs/6.2.108/pdf.min.mjs"));
    auto unknown = client().Get("/pdfjs/other.js");
    ASSERT_TRUE(unknown);
    // An unknown script name is also 503, not 404.
    EXPECT_EQ(unknown->status, 503);
}

TEST_F(PdfRoutes, SearchSimilarAndHealthAnswerTheirShapes) {
    v.put("c.md", "Osmosis moves water. OSMOSIS again.");
    // The brain was scanned at SetUp; poll picks up the new note before searching.
    brain->poll();
    auto cli = client();
    auto s = cli.Get("/search?q=osmosis");
    ASSERT_TRUE(s);
    json results = json::parse(s->body)["results"];
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["i"], node_of(*brain, "c"));
    // n counts matches regardless of case: "Osmosis" and "OSMOSIS" give 2.
    EXPECT_EQ(results[0]["n"], 2);
    EXPECT_EQ(results[0]["s"], "Osmosis moves water. OSMOSIS again.\u2026");
    // A one-letter query finds nothing.
    EXPECT_EQ(json::parse(cli.Get("/search?q=o")->body)["results"], json::array());

    auto sim = cli.Get("/similar?p=a");
    ASSERT_TRUE(sim);
    // Note a has no similar notes, so items is an empty array.
    EXPECT_EQ(json::parse(sim->body), json({{"items", json::array()}}));

    auto h = cli.Get("/health");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->get_header_value("Content-Type"), "application/json");
    json report = json::parse(h->body);
    for (const char* k : {"summary", "orphans", "nohead", "tiny", "stale", "notype", "dupes"})
        EXPECT_TRUE(report[k].is_array()) << k;
    // Note c links nowhere and nothing links to it, so it is listed among the orphans.
    EXPECT_NE(std::find(report["orphans"].begin(), report["orphans"].end(), node_of(*brain, "c")),
              report["orphans"].end());
}

}  // namespace
}  // namespace lf::test
