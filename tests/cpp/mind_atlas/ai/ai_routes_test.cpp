// POST /ai and /neuro against a live viewer and a local stand-in for the generation service:
// what is sent, the answers and status codes, result notes in the "Lumenfold" folder, and
// hostile or broken answers of the service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "engine_env.hpp"
#include "../../../support/fake_ai/fake_ai.hpp"
#include "free_ports.hpp"
#include "ai/neuro.hpp"
#include "server_fixture.hpp"
#include "text.hpp"

using namespace lf;
using namespace lf::atlas;
using test::FakeService;

namespace {

const std::string kCells =
    "# Cells\nCells are the smallest units of life. Every living thing is made of one or more cells, and every "
    "cell comes from another cell. The membrane keeps the inside apart from the outside, and the nucleus holds "
    "the cell's DNA. Mitochondria turn food into energy the cell can use.\nSee [[Mitosis]] and [[ATP]].\n";
const std::string kMitosis = "# Mitosis\n" + std::string(800, 'm') + "\nBack to [[Cells]].\n";
const std::string kAtp = "# ATP\nShort, links to [[Cells]].\n";

// A service that answers every request with the same raw status and bytes.
class RawService {
public:
    // Lets a test send exact bytes that a JSON answer can't express: broken JSON, very deep
    // nesting, oversized bodies or invalid UTF-8. The constructor returns only once the server is
    // running, so the viewer's first request can't arrive before anything listens.
    RawService(int status, std::string body) : status_(status), body_(std::move(body)) {
        // The pattern matches every path, so whatever path the viewer posts to gets this status
        // and body. status_ and body_ are already set in the initializer list before any request
        // can reach the handler.
        server_.Post(R"(.*)", [this](const httplib::Request&, httplib::Response& res) {
            res.status = status_;
            res.set_content(body_, "application/json");
        });
        // Binding to any free port on loopback keeps parallel tests from colliding on a fixed
        // port.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    // stop() must come before join(), because listen_after_bind only returns once the server is
    // stopped; otherwise the join would block forever.
    ~RawService() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int status_;
    std::string body_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// Builds a vault of four notes and starts the viewer. Each test then points the viewer at a
// service with use() before posting.
class AiRoutes : public test::LiveServer {
protected:
    void SetUp() override {
        // The notes are written before start(), so they are on disk when the viewer starts.
        v.put("Biology/Cells.md", kCells);
        v.put("Biology/Mitosis.md", kMitosis);
        v.put("Biology/ATP.md", kAtp);
        // Has no [[links]], but its 329 characters are enough to pass the length check. It is used
        // for the "not linked" reply and as a plain file that a link can point at.
        v.put("Lonely.md", "A note with no links at all. " + std::string(300, 'l'));
        start();
    }
    // Points the viewer at a service for the rest of the test.
    void use(const std::string& base) {
        env_.reset();  // the earlier setting goes back first, then this one is made
        env_ = std::make_unique<test::ScopedEnv>("LUMENFOLD_API", base);
    }

    // Returns nullptr when there is no response, so callers' comparisons fail instead of
    // dereferencing nothing. Parsing with exceptions off turns a non-JSON body into a failed
    // is_object check, not a thrown error.
    json post_ok(const std::string& path, const json& body, int status = 200) {
        auto r = post_json(path, body);
        EXPECT_TRUE(r);
        if (!r) return nullptr;
        EXPECT_EQ(r->status, status) << r->body;
        auto parsed = json::parse(r->body, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << r->body;
        return parsed;
    }
    fs::path folder() const { return v.root() / "Lumenfold"; }
    // Sorting makes comparisons independent of directory order. For example, "Cells (AI summary
    // 2).md" sorts before "Cells (AI summary).md" because a space (0x20) is below ')' (0x29). A
    // missing folder gives an empty list.
    std::vector<std::string> saved() const {
        std::vector<std::string> names;
        if (fs::exists(folder()))
            for (auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<test::ScopedEnv> env_;
};

}  // namespace

TEST_F(AiRoutes, SummaryIsAskedForAndSavedAsANote) {
    FakeService svc({FakeService::summary("  **Cells** are small.\n")});
    // The trailing slash on the base must not double up: the recorded path is still
    // "/api/generate".
    use(svc.base() + "/");
    // The lower-case path still finds Biology/Cells.md, so note lookup here ignores case.
    json a = post_ok("/ai", {{"mode", "summary"}, {"p", "biology/cells"}});
    EXPECT_EQ(a, json({{"ok", true}, {"name", "Cells (AI summary)"}}));

    auto posts = svc.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path, "/api/generate");
    json sent = posts[0].json();
    EXPECT_EQ(sent["mode"], "summary");
    EXPECT_EQ(sent["title"], "Cells");
    // The note goes to the service whole, not cut or trimmed.
    EXPECT_EQ(sent["content"], kCells);
    // The install's anonymous id, the same file the Canvas sync's summaries use.
    std::string id = sent["install_id"].get<std::string>();
    // The id is 32 characters long and is also stored in the data directory. The test checks the
    // stored copy against the one sent.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(test::read_file(engine::data_dir() / "ai_install_id"), id);

    // The answer "  **Cells** are small.\n" is trimmed to "**Cells** are small." and then ends
    // with exactly one newline.
    EXPECT_EQ(test::read_file(folder() / "Cells (AI summary).md"),
              "---\ntype: ai-summary\nsource: lumenfold\n---\n# Cells (AI summary)\n\n"
              "_Written by Claude from [[Cells]]. Check it against the original._\n\n**Cells** are small.\n");

    // The same again: a second note beside it; the first is never replaced.
    EXPECT_EQ(post_ok("/ai", {{"mode", "summary"}, {"p", "Biology/Cells"}})["name"], "Cells (AI summary 2)");
    EXPECT_EQ(saved(), (std::vector<std::string>{"Cells (AI summary 2).md", "Cells (AI summary).md"}));
    // The second request sends the same id, so it is made once and read back afterwards.
    EXPECT_EQ(svc.posts()[1].json()["install_id"], id);
}

// The second card has a front but no back, so it is left out of the note.
TEST_F(AiRoutes, FlashcardsKeepCardsWithBothSides) {
    FakeService svc(
        {{200, {{"result", {{"cards", {{{"front", "Cell"}, {"back", "Unit of life"}}, {{"front", "x"}}}}}}}}});
    use(svc.base());
    EXPECT_EQ(post_ok("/ai", {{"mode", "flashcards"}, {"p", "Biology/Cells"}})["name"], "Cells (AI flashcards)");
    std::string text = test::read_file(folder() / "Cells (AI flashcards).md");
    EXPECT_TRUE(starts_with(text, "---\ntype: ai-flashcards\n"));
    EXPECT_TRUE(ends_with(text, "._\n\n**Q:** Cell\n**A:** Unit of life\n"));
}

TEST_F(AiRoutes, RefusalsAndServiceFailuresWriteNothing) {
    FakeService svc({FakeService::summary("never used")});
    use(svc.base());
    struct Case {
        const char* name;
        json body;
        int status;
        const char* error;
    } refusals[] = {
        {"unknown mode", {{"mode", "quiz"}, {"p", "Biology/Cells"}}, 400, "Unknown request."},
        {"no mode", {{"p", "Biology/Cells"}}, 400, "Unknown request."},
        {"short note",
         {{"mode", "summary"}, {"p", "Biology/ATP"}},
         400,
         "Select a note with a few paragraphs in it first."},
        {"no such note",
         {{"mode", "summary"}, {"p", "Nowhere"}},
         400,
         "Select a note with a few paragraphs in it first."},
        {"no note", {{"mode", "summary"}}, 400, "Select a note with a few paragraphs in it first."},
    };
    // Each refusal comes back as a JSON error with its own status, before the service is asked.
    // The next line checks that no request reached it.
    for (const Case& c : refusals) EXPECT_EQ(post_ok("/ai", c.body, c.status), json({{"error", c.error}})) << c.name;
    EXPECT_TRUE(svc.posts().empty());
    // A path of the wrong type is refused as such.
    auto r = post_json("/ai", {{"mode", "summary"}, {"p", 5}});
    // Only the status is checked here; the error text for a non-string path isn't pinned down.
    EXPECT_EQ(r->status, 400);

    struct Failure {
        const char* name;
        FakeService::Answer answer;
        int status;
        std::string error;
    };
    // These cases map service answers to statuses. Allowance codes give 429 even when the service
    // said 200, and other service failures give 502. The service's message is passed on only when
    // it is a string; otherwise NO_MESSAGE is used.
    const std::vector<Failure> failures = {
        {"haiku allowance",
         {429, {{"error", "haiku_limit"}, {"message", "No more answers today."}}},
         429,
         "No more answers today."},
        {"sonnet allowance", {200, {{"error", "sonnet_limit"}}}, 429, ai::NO_MESSAGE},
        {"service error", {500, {{"error", "overloaded"}, {"message", "Busy, try later."}}}, 502, "Busy, try later."},
        {"no result", {200, json::object()}, 502, ai::NO_MESSAGE},
        {"empty summary", FakeService::summary("   "), 502, "Claude's answer came back empty. Try again."},
    };
    for (const Failure& f : failures) {
        // A fresh service per case, so each request sees only that case's answer.
        FakeService one({f.answer});
        use(one.base());
        EXPECT_EQ(post_ok("/ai", {{"mode", "summary"}, {"p", "Biology/Cells"}}, f.status), json({{"error", f.error}}))
            << f.name;
    }
    // Nothing listening: offline.
    use("http://127.0.0.1:" + std::to_string(test::free_port()));
    EXPECT_EQ(post_ok("/ai", {{"mode", "summary"}, {"p", "Biology/Cells"}}, 502),
              json({{"error", ai::OFFLINE_MESSAGE}}));
    // No address at all: offline too.
    use("");
    EXPECT_EQ(post_ok("/ai", {{"mode", "flashcards"}, {"p", "Biology/Cells"}}, 502),
              json({{"error", ai::OFFLINE_MESSAGE}}));
    // No failure or refusal above created the result folder or any note in it.
    EXPECT_TRUE(saved().empty());
}

TEST_F(AiRoutes, HostileAnswersAreSentencesNeverCrashes) {
    // 50,000 nested brackets, far past the JSON parser's depth limit; this must become a sentence,
    // not a crash.
    std::string deep = R"({"result":{"text":)" + std::string(50000, '[') + std::string(50000, ']') + "}}";
    // Ten bytes over MAX_ANSWER_BYTES, so the size limit rejects the answer before any text is
    // used.
    std::string huge = R"({"result":{"text":")" + std::string(ai::MAX_ANSWER_BYTES + 10, 'h') + "\"}}";
    struct Case {
        const char* name;
        int status;
        std::string body;
        int want_status;
        std::string error;
    } cases[] = {
        {"deep nesting", 200, deep, 502, ai::NO_MESSAGE},
        {"larger than the limit", 200, huge, 502, ai::NO_MESSAGE},
        {"not JSON", 200, "\x01\x02<html>", 502, ai::NO_MESSAGE},
        {"result of the wrong type", 200, R"({"result":["text"]})", 502, ai::NO_MESSAGE},
        {"text of the wrong type", 200, R"({"result":{"text":{"a":[1,2]}}})", 502,
         "Claude's answer came back empty. Try again."},
        {"message of the wrong type", 429, R"({"error":"haiku_limit","message":{"x":1}})", 429, ai::NO_MESSAGE},
    };
    for (const Case& c : cases) {
        // RawService is used because these bodies are not valid JSON objects that FakeService
        // could hold.
        RawService svc(c.status, c.body);
        use(svc.base());
        EXPECT_EQ(post_ok("/ai", {{"mode", "summary"}, {"p", "Biology/Cells"}}, c.want_status),
                  json({{"error", c.error}}))
            << c.name;
    }
    EXPECT_TRUE(saved().empty());

    // Invalid UTF-8 inside the answer: the note is written as valid UTF-8.
    RawService bytes(200, "{\"result\":{\"text\":\"Cells \xff\xc0 divide.\"}}");
    use(bytes.base());
    ASSERT_EQ(post_ok("/ai", {{"mode", "summary"}, {"p", "Biology/Cells"}})["ok"], true);
    EXPECT_TRUE(is_valid_utf8(test::read_file(folder() / "Cells (AI summary).md")));

    // Wrong types all through a quiz: the page gets only clean entries.
    RawService quiz(200, R"({"result":{"questions":[1,{"q":["x"]},{"q":"Q","options":[{"o":1},"b"],"answer":"1"}]},
                        "usage":{"haikuUsed":"lots","haikuLimit":5}})");
    use(quiz.base());
    // With an empty message the given tool field decides; routing the empty text would give chat.
    json a = post_ok("/neuro", {{"message", ""}, {"tool", "quiz"}, {"p", "Biology/Cells"}});
    EXPECT_EQ(a["result"],
              json({{"questions", {{{"q", "Q"}, {"options", {"", "b"}}, {"answer", nullptr}, {"why", ""}}}}}));
    EXPECT_EQ(a["usage"], json({{"haikuLimit", 5}}));
    EXPECT_EQ(a["markdown"], "**1. Q**\nA. \nB. b\n\n_Answer: ?_");
}

TEST_F(AiRoutes, ResultFolderMustBeAFolderInsideTheVault) {
    FakeService svc({FakeService::summary("Summary text.")});
    use(svc.base());
    // A directory outside the vault. At the end it must still be empty, proving nothing was
    // written through a link.
    test::TempDir outside;
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"a file", [&] { test::write_file(folder(), "not a folder"); }, "it isn't a folder"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(folder().c_str(), 0600), 0); }, "it isn't a folder"},
        {"a link out of the vault", [&] { fs::create_directory_symlink(outside.path(), folder()); },
         "it is a link that leads outside the vault"},
        {"a link to a file in the vault", [&] { fs::create_symlink(v.root() / "Lonely.md", folder()); },
         "it isn't a folder"},
    };
    for (const Case& c : cases) {
        // fs::remove deletes a link itself, not its target, so the outside directory and Lonely.md
        // survive between cases.
        fs::remove(folder());
        c.make();
        json a = post_ok("/ai", {{"mode", "summary"}, {"p", "Biology/Cells"}}, 400);
        std::string error = a.value("error", "");
        EXPECT_TRUE(starts_with(error, "Couldn't write ")) << c.name << ": " << error;
        EXPECT_TRUE(ends_with(error, std::string("Lumenfold: ") + c.reason)) << c.name << ": " << error;
    }
    EXPECT_TRUE(fs::is_empty(outside.path()));
    // The link to Lonely.md was refused, not written through: the note still starts with its own
    // text.
    EXPECT_EQ(test::read_file(v.root() / "Lonely.md").substr(0, 10), "A note wit");

    // A link to a folder inside the vault is used.
    fs::remove(folder());
    fs::create_directories(v.root() / "AI");
    // A link that resolves to a folder inside the vault is accepted, and the note lands in its
    // target.
    fs::create_directory_symlink(v.root() / "AI", folder());
    EXPECT_EQ(post_ok("/ai", {{"mode", "summary"}, {"p", "Biology/Cells"}})["name"], "Cells (AI summary)");
    EXPECT_TRUE(fs::exists(v.root() / "AI" / "Cells (AI summary).md"));
}

TEST_F(AiRoutes, RidurAnswersWithToolShapes) {
    json quiz = {{"questions",
                  {{{"q", "Powerhouse?"}, {"options", {"Nucleus", "Mitochondria"}}, {"answer", 1}, {"why", "ATP"}}}}};
    json usage = {{"haikuUsed", 3}, {"haikuLimit", 20}};
    // Three answers for the three /neuro requests below, in the order they are sent.
    FakeService svc({{200, {{"result", quiz}, {"usage", usage}}},
                     {200, {{"result", {{"text", "A deep dive."}}}}},
                     {200, {{"result", {{"text", "Hello there."}}}}}});
    use(svc.base());

    // A typed message is routed; the note is sent whole.
    json a =
        post_ok("/neuro", {{"message", "  quiz\nme  please "}, {"p", "Biology/Cells"}, {"history", json::array()}});
    EXPECT_EQ(a["tool"], "quiz");
    EXPECT_EQ(a["label"], "Ridur quiz");
    EXPECT_EQ(a["source"], "Cells");
    EXPECT_EQ(a["usage"], usage);
    EXPECT_EQ(a["markdown"], "**1. Powerhouse?**\nA. Nucleus\nB. Mitochondria\n\n_Answer: B. Mitochondria. ATP_");
    EXPECT_EQ(a["reply"], a["markdown"]);
    // The page still gets the structured result next to the Markdown, with the answer as an index.
    EXPECT_EQ(a["result"]["questions"][0]["answer"], 1);
    json sent = svc.posts()[0].json();
    EXPECT_EQ(sent["mode"], "quiz");
    EXPECT_EQ(sent["title"], "Cells");
    EXPECT_EQ(sent["content"], kCells);

    // Linked notes: the note, then the linked notes of more than 500 characters.
    a = post_ok("/neuro", {{"message", "Connect notes"}, {"tool", "connect"}, {"p", "Biology/Cells"}});
    EXPECT_EQ(a["tool"], "connect");
    EXPECT_EQ(a["markdown"], "A deep dive.");
    EXPECT_FALSE(a.contains("result"));
    EXPECT_EQ(svc.posts()[1].json()["mode"], "synthesis");
    EXPECT_EQ(svc.posts()[1].json()["content"], "## [[Cells]]\n" + kCells + "\n\n## [[Mitosis]]\n" + kMitosis);

    // Chat without a note, with the conversation so far.
    a = post_ok("/neuro", {{"message", "hello"},
                           {"history", {{{"role", "you"}, {"text", "hi"}}, {{"role", "neuro"}, {"text", "Hey"}}}}});
    EXPECT_EQ(a["tool"], "chat");
    EXPECT_EQ(a["source"], "");
    sent = svc.posts()[2].json();
    EXPECT_EQ(sent["title"], "Chat");
    EXPECT_EQ(sent["content"],
              "(No note is selected.)\n\n<conversation>\nStudent: hi\n\nRidur: Hey\n\nStudent: hello\n</conversation>");
}

TEST_F(AiRoutes, RidurExplainsWhatItNeeds) {
    // Only one answer is needed: every case before the last is answered by the viewer without
    // calling the service.
    FakeService svc(
        {{429, {{"error", "haiku_limit"}, {"message", "Out of answers."}, {"usage", {{"haikuUsed", 20}}}}}});
    use(svc.base());
    struct Case {
        const char* name;
        json body;
        json answer;
    } cases[] = {
        {"no note selected",
         {{"tool", "summary"}},
         {{"reply", "Click a note in the brain first, then ask me again. I'll work from that note."},
          {"tool", "chat"}}},
        {"a note that is gone",
         {{"tool", "gaps"}, {"p", "Nowhere"}},
         {{"reply", "Click a note in the brain first, then ask me again. I'll work from that note."},
          {"tool", "chat"}}},
        {"a short note",
         {{"message", "flashcards"}, {"p", "Biology/ATP"}},
         {{"reply",
           "[[ATP]] is quite short. Add a few paragraphs to it, or pick a longer note, and I can do more with it."},
          {"tool", "chat"}}},
        {"a note without links",
         {{"tool", "connect"}, {"p", "Lonely"}},
         {{"reply",
           "[[Lonely]] isn't linked to any other notes yet. Link it to related notes with [[ ]] and I can connect "
           "them."},
          {"tool", "chat"}}},
        {"the allowance used up",
         {{"tool", "summary"}, {"p", "Biology/Cells"}},
         {{"reply", "Out of answers."}, {"tool", "chat"}, {"failed", true}, {"usage", {{"haikuUsed", 20}}}}},
    };
    // These replies all come with status 200 as chat messages, not HTTP errors. The allowance case
    // adds failed and passes the service's usage through.
    for (const Case& c : cases) EXPECT_EQ(post_ok("/neuro", c.body), c.answer) << c.name;
    // An unknown tool is a real error, unlike the missing-note cases above.
    EXPECT_EQ(post_ok("/neuro", {{"tool", "poem"}}, 400), json({{"error", "Unknown request."}}));
    EXPECT_EQ(svc.posts().size(), 1u);  // only the last case reached the service
}

TEST_F(AiRoutes, SavingAnswersNumbersTheCopies) {
    // Saving needs no service: the given Markdown is trimmed and written. Each further save gets
    // the next copy number instead of replacing a note.
    json body = {{"save", true}, {"tool", "summary"}, {"markdown", "  Cells are small.  "}, {"source", "Cells"}};
    EXPECT_EQ(post_ok("/neuro", body), json({{"ok", true}, {"name", "Cells (Ridur summary)"}}));
    EXPECT_EQ(post_ok("/neuro", body), json({{"ok", true}, {"name", "Cells (Ridur summary 2)"}}));
    EXPECT_EQ(saved(), (std::vector<std::string>{"Cells (Ridur summary 2).md", "Cells (Ridur summary).md"}));
    EXPECT_EQ(test::read_file(folder() / "Cells (Ridur summary 2).md"),
              "---\ntype: ai-summary\nsource: lumenfold\n---\n# Cells (Ridur summary 2)\n\n"
              "_Written by Ridur from [[Cells]]. Check it against your notes._\n\nCells are small.\n");

    // Without a source: named after Ridur, credited plainly; the tool's mode and label.
    EXPECT_EQ(post_ok("/neuro", {{"save", true}, {"tool", "terms"}, {"markdown", "- **a**: b"}})["name"],
              "Ridur (Ridur key terms)");
    EXPECT_TRUE(
        starts_with(test::read_file(folder() / "Ridur (Ridur key terms).md"),
                    "---\ntype: ai-match\nsource: lumenfold\n---\n# Ridur (Ridur key terms)\n\n_Written by Ridur._\n"));

    // A long name of four-byte characters fits the file system with room for an editor's save.
    std::string emoji;
    // 70 characters of four bytes each make 280 bytes, more than a 255-byte file name, so the name
    // must be cut.
    for (int k = 0; k < 70; ++k) emoji += "\xF0\x9F\xA7\xAC";
    json long_one = post_ok("/neuro", {{"save", true}, {"tool", "anki"}, {"markdown", "x"}, {"source", emoji}});
    ASSERT_EQ(long_one["ok"], true);
    EXPECT_TRUE(fs::exists(folder() / (long_one["name"].get<std::string>() + ".md")));

    // Blank Markdown, an unknown tool and a missing tool all get the same error, and none writes a
    // file.
    for (json bad :
         {json{{"save", true}, {"tool", "summary"}, {"markdown", "   "}},
          json{{"save", true}, {"tool", "nope"}, {"markdown", "x"}}, json{{"save", true}, {"markdown", "x"}}})
        EXPECT_EQ(post_ok("/neuro", bad, 400), json({{"error", "There's nothing to save."}})) << bad.dump();
    // Two summaries, the key terms and the long-named anki note: the three refused saves added
    // nothing.
    EXPECT_EQ(saved().size(), 4u);
}
